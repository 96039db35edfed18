/*
 * Sorts arrays of pairs in place, by integer key, float key or text. The templates take a key
 * reader as K, so each algorithm is written once and the public functions choose which union
 * member is compared. The integer quicksort hands small or badly split ranges to the insertion
 * sort, and both text sorts rely on the same comparison. A null array is left alone by every
 * public sort.
 */
#include "system/Sort.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// Reads one member of the union; the pairs must have been filled through that same member.
struct IntKey {
  static std::int32_t Get(const SortPair& p) { return p.IntKey; }
};
struct FloatKey {
  static float Get(const SortPair& p) { return p.FloatKey; }
};

template <typename K>
void InsertionSort(SortPair* items, int count) {
  for (int i = 1; i < count; ++i) {
    SortPair cur = items[i];
    int j = i - 1;
    // Strictly greater stops the shift at an equal key, which is what keeps repeated keys in
    // order.
    while (j >= 0 && K::Get(items[j]) > K::Get(cur)) {
      items[j + 1] = items[j];
      --j;
    }
    items[j + 1] = cur;
  }
}

template <typename K>
void ShellSort(SortPair* items, int count) {
  if (!items || count < 2) return;
  // Ten items are sorted with gaps 5, 2 and 1. The wide passes move items far in few steps, and
  // the last pass is a plain insertion sort, so the order is complete.
  for (int gap = count / 2; gap > 0; gap /= 2) {
    for (int i = gap; i < count; ++i) {
      SortPair cur = items[i];
      int j = i;
      while (j >= gap && K::Get(items[j - gap]) > K::Get(cur)) {
        items[j] = items[j - gap];
        j -= gap;
      }
      items[j] = cur;
    }
  }
}

// Expects both subtrees of root to be heaps already; end is exclusive, so items from there on stay
// untouched.
template <typename K>
void SiftDown(SortPair* items, int root, int end) {
  for (;;) {
    int child = 2 * root + 1;
    if (child >= end) return;
    if (child + 1 < end && K::Get(items[child]) < K::Get(items[child + 1])) ++child;
    if (!(K::Get(items[root]) < K::Get(items[child]))) return;
    std::swap(items[root], items[child]);
    root = child;
  }
}

template <typename K>
void HeapSort(SortPair* items, int count) {
  if (!items || count < 2) return;
  // Starts at the last item that has a child: with 5 items that is index 1, whose children are 3
  // and 4. Going backwards ensures the subtrees are heaps first.
  for (int i = count / 2 - 1; i >= 0; --i) SiftDown<K>(items, i, count);
  for (int end = count - 1; end > 0; --end) {
    // The largest remaining key goes behind the shrinking heap, where later passes no longer reach
    // it.
    std::swap(items[0], items[end]);
    SiftDown<K>(items, 0, end);
  }
}

}  // namespace

void ShellSortFloatPairs(SortPair* items, int count) { ShellSort<FloatKey>(items, count); }
void ShellSortIntPairs(SortPair* items, int count) { ShellSort<IntKey>(items, count); }

void InsertionSortFloatPairs(int count, SortPair* items) {
  if (items) InsertionSort<FloatKey>(items, count);
}

void InsertionSortIntPairs(int count, SortPair* items) {
  if (items) InsertionSort<IntKey>(items, count);
}

void QuickSortIntPairs(SortPair* items, int count) {
  if (!items) return;
  while (count > 1) {
    if (count < 10) {
      InsertionSortIntPairs(count, items);
      return;
    }
    std::int32_t lo = items[0].IntKey, hi = items[0].IntKey;
    for (int i = 1; i < count; ++i) {
      lo = std::min(lo, items[i].IntKey);
      hi = std::max(hi, items[i].IntKey);
    }
    if (lo == hi) return;
    // The pivot is an existing key near the middle of the key range, so both
    // sides of the split are never empty.
    const std::int64_t mid = (static_cast<std::int64_t>(lo) + hi) >> 1;
    // Takes the key closest to mid, the first one on a tie. With lo 1 and hi 9, mid is 5, so a key
    // 4 wins over a key 7.
    std::int32_t pivot = items[0].IntKey;
    std::int64_t best = -1;
    for (int i = 0; i < count; ++i) {
      std::int64_t d = static_cast<std::int64_t>(items[i].IntKey) - mid;
      if (d < 0) d = -d;
      if (best < 0 || d < best) {
        best = d;
        pivot = items[i].IntKey;
      }
    }
    // With pivot equal to lo no key would be smaller, and the downward scan below would run past
    // the front.
    if (pivot == lo || pivot == hi) {
      InsertionSortIntPairs(count, items);
      return;
    }
    int i = 0, j = count - 1;
    // No bounds checks are needed: the pivot stops i, a key equal to lo stops j, and after a swap
    // the exchanged items stop the next scans.
    for (;;) {
      while (items[i].IntKey < pivot) ++i;
      while (items[j].IntKey >= pivot) --j;
      if (i >= j) break;
      std::swap(items[i], items[j]);
    }
    const int split = i;  // [0, split) < pivot <= [split, count)
    // Recursing into the smaller side bounds the stack depth; the result is
    // the same as recursing into the left one.
    if (split <= count - split) {
      QuickSortIntPairs(items, split);
      items += split;
      count -= split;
    } else {
      QuickSortIntPairs(items + split, count - split);
      count = split;
    }
  }
}

void HeapSortIntPairs(SortPair* items, int count) { HeapSort<IntKey>(items, count); }
void HeapSortFloatPairs(int count, SortPair* items) { HeapSort<FloatKey>(items, count); }

int CompareTextNoCase(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    unsigned ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    // A text that is the start of a longer one sorts first, because its terminator is below any
    // other byte.
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

void InsertionSortTextPairs(int count, TextSortPair* items) {
  if (!items) return;
  for (int i = 1; i < count; ++i) {
    TextSortPair cur = items[i];
    int j = i - 1;
    while (j >= 0 && CompareTextNoCase(items[j].Text, cur.Text) > 0) {
      items[j + 1] = items[j];
      --j;
    }
    items[j + 1] = cur;
  }
}

void LibrarySortTextPairs(TextSortPair* items, int count) {
  if (!items || count < 2) return;
  // Testing for below zero makes equal texts compare false both ways, as std::sort requires.
  std::sort(items, items + count,
            [](const TextSortPair& a, const TextSortPair& b) { return CompareTextNoCase(a.Text, b.Text) < 0; });
}
