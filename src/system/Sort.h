// The shared sorts of (key, value) pairs, all ascending by key. Which sort a
// caller uses matters where keys repeat: the insertion sorts keep equal keys
// in their order, the others do not promise to.
#pragma once

#include <cstdint>

struct SortPair {
  union {
    std::int32_t IntKey;
    float FloatKey;
  };
  std::int32_t Value;  // carried along
};
static_assert(sizeof(SortPair) == 8);

void ShellSortFloatPairs(SortPair* items, int count);
void ShellSortIntPairs(SortPair* items, int count);
void InsertionSortFloatPairs(int count, SortPair* items);
void InsertionSortIntPairs(int count, SortPair* items);
void QuickSortIntPairs(SortPair* items, int count);
void HeapSortIntPairs(SortPair* items, int count);
void HeapSortFloatPairs(int count, SortPair* items);

// (text, value) pairs ordered by text without regard to case (A-Z as a-z,
// bytes compared unsigned; null counts as empty).
struct TextSortPair {
  const char* Text;
  std::int32_t Value;
};
int CompareTextNoCase(const char* a, const char* b);
void InsertionSortTextPairs(int count, TextSortPair* items);  // equal texts keep their order
void LibrarySortTextPairs(TextSortPair* items, int count);
