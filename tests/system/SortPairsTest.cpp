/*
 * Runs the pair sorts over the same kinds of key list and checks order, the tie between key and
 * value, and stability where a sort promises it. The helpers store a pair's starting index in
 * Value, so after sorting a pair can be traced back to the key it began with. The int and float
 * sorts are table-driven: a parameter holds a name, a callable and a stable flag, and one test
 * body serves them. Text sorting and two quick sort cases have tests of their own.
 */
#include "system/Sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Value is the pair's index before sorting. Keys {7, 3} become (7,0), (3,1) and must sort to
// (3,1), (7,0), so keys[Value] still gives each pair's own key.
std::vector<SortPair> IntPairs(const std::vector<std::int32_t>& keys) {
  std::vector<SortPair> v(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    v[i].IntKey = keys[i];
    v[i].Value = static_cast<std::int32_t>(i);
  }
  return v;
}

std::vector<SortPair> FloatPairs(const std::vector<float>& keys) {
  std::vector<SortPair> v(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    v[i].FloatKey = keys[i];
    v[i].Value = static_cast<std::int32_t>(i);
  }
  return v;
}

// Deterministic key lists that stress the different sorts.
std::vector<std::vector<std::int32_t>> IntKeyLists() {
  std::vector<std::vector<std::int32_t>> lists = {
      {},
      {5},
      {2, 1},
      {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
      {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3},
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 100},           // pivot would be the minimum
      {0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100},  // pivot would be the maximum
      {INT32_MIN, INT32_MAX, 0, -1, 1, INT32_MIN, INT32_MAX, 7, 7, 7, 3, -9},
  };
  // The seed is fixed and s runs on from one list to the next, so a failure repeats exactly, while
  // the four lists still differ.
  std::uint32_t s = 12345;
  for (int n : {10, 11, 50, 1000}) {
    std::vector<std::int32_t> k;
    for (int i = 0; i < n; ++i) {
      s = s * 1103515245u + 12345u;
      // The remainder is 0..96, so keys lie in -40..56. The cast comes before the subtraction, as
      // unsigned arithmetic would wrap below zero. With 1000 keys and only 97 possible values,
      // repeats are certain.
      k.push_back(static_cast<std::int32_t>((s >> 8) % 97) - 40);
    }
    lists.push_back(k);
  }
  return lists;
}

struct IntSort {
  const char* name;
  std::function<void(SortPair*, int)> sort;
  // When false, the order of equal keys is left unchecked.
  bool stable;
};

class IntSorts : public ::testing::TestWithParam<IntSort> {};

TEST_P(IntSorts, AscendingAndValuesTravelWithKeys) {
  for (const auto& keys : IntKeyLists()) {
    auto items = IntPairs(keys);
    GetParam().sort(items.data(), static_cast<int>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].IntKey, keys[static_cast<std::size_t>(items[i].Value)]);
      if (i > 0) {
        EXPECT_LE(items[i - 1].IntKey, items[i].IntKey);
        // Values rise from 0 in the input, so among equal keys a rising Value means their first
        // order was kept.
        if (GetParam().stable && items[i - 1].IntKey == items[i].IntKey) {
          EXPECT_LT(items[i - 1].Value, items[i].Value);
        }
      }
    }
    // Sorted Values must be exactly 0..n-1. This catches a pair copied over another: for keys {3,
    // 3}, Values 0 and 0 would pass the key checks above.
    std::vector<std::int32_t> values;
    for (auto& p : items) values.push_back(p.Value);
    std::sort(values.begin(), values.end());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], static_cast<std::int32_t>(i));
  }
}

// The insertion sort takes the count first, so a lambda swaps its arguments to fit the shared
// signature.
INSTANTIATE_TEST_SUITE_P(
    All, IntSorts,
    ::testing::Values(IntSort{"Quick", QuickSortIntPairs, false},
                      IntSort{"Heap", HeapSortIntPairs, false},
                      IntSort{"Shell", ShellSortIntPairs, false},
                      IntSort{"Insertion", [](SortPair* p, int n) { InsertionSortIntPairs(n, p); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Quick sort is listed as not stable, yet a range of twelve equal keys has to come back untouched.
TEST(QuickSortIntPairsTest, TwelveEqualKeysStayInPlace) {
  auto items = IntPairs(std::vector<std::int32_t>(12, 42));
  QuickSortIntPairs(items.data(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(items[static_cast<std::size_t>(i)].Value, i);
}

TEST(QuickSortIntPairsTest, LongSortedAndReversedRuns) {
  // Worst cases for a naive pivot; the key-range pivot handles them.
  std::vector<std::int32_t> keys;
  // Odd i adds i and even i adds 20000 - i, giving 20000, 1, 19998, 3 and so on: a rising run
  // woven into a falling one, with each number from 1 to 20000 once.
  for (int i = 0; i < 20000; ++i) keys.push_back(i % 2 ? i : 20000 - i);
  auto items = IntPairs(keys);
  QuickSortIntPairs(items.data(), static_cast<int>(items.size()));
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                             [](const SortPair& a, const SortPair& b) { return a.IntKey < b.IntKey; }));
}

struct FloatSort {
  const char* name;
  std::function<void(SortPair*, int)> sort;
  bool stable;
};

class FloatSorts : public ::testing::TestWithParam<FloatSort> {};

TEST_P(FloatSorts, AscendingWithNegativesAndRepeats) {
  // 3.5 appears three times and 2.0 twice, so the stable sort has ties to keep in order.
  const std::vector<float> keys = {3.5f, -1.0f, 0.0f, 3.5f, 1e6f, -1e6f, 0.25f, 3.5f, -0.5f, 2.0f, 2.0f};
  auto items = FloatPairs(keys);
  GetParam().sort(items.data(), static_cast<int>(items.size()));
  for (std::size_t i = 1; i < items.size(); ++i) {
    EXPECT_LE(items[i - 1].FloatKey, items[i].FloatKey);
    if (GetParam().stable && items[i - 1].FloatKey == items[i].FloatKey) {
      EXPECT_LT(items[i - 1].Value, items[i].Value);
    }
  }
  // Exact float comparison is right here, because sorting moves keys and does no arithmetic on
  // them.
  for (auto& p : items) EXPECT_EQ(p.FloatKey, keys[static_cast<std::size_t>(p.Value)]);
  GetParam().sort(items.data(), 0);  // empty range is fine
  GetParam().sort(items.data(), 1);
}

// Heap and insertion sort take the count first for float pairs, hence the two lambdas.
INSTANTIATE_TEST_SUITE_P(
    All, FloatSorts,
    ::testing::Values(FloatSort{"Shell", ShellSortFloatPairs, false},
                      FloatSort{"Heap", [](SortPair* p, int n) { HeapSortFloatPairs(n, p); }, false},
                      FloatSort{"Insertion", [](SortPair* p, int n) { InsertionSortFloatPairs(n, p); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextSortTest, CaseInsensitiveOrderAndStability) {
  EXPECT_EQ(CompareTextNoCase("abc", "ABC"), 0);
  EXPECT_LT(CompareTextNoCase("Audi", "bmw"), 0);
  EXPECT_LT(CompareTextNoCase(nullptr, "a"), 0);
  // 0xe4 is 228 and sorts after 'z' (122). As a signed char it would be -28 and sort before it.
  EXPECT_LT(CompareTextNoCase("z", "\xe4"), 0);  // bytes compare unsigned
  TextSortPair items[] = {{"Zeta", 0}, {"alpha", 1}, {"ALPHA", 2}, {"beta", 3}, {nullptr, 4}};
  InsertionSortTextPairs(5, items);
  // The null text comes first, then "alpha" before "ALPHA": they compare equal, so their input
  // order 1, 2 stays.
  EXPECT_EQ(items[0].Value, 4);
  EXPECT_EQ(items[1].Value, 1);
  EXPECT_EQ(items[2].Value, 2);
  EXPECT_EQ(items[3].Value, 3);
  EXPECT_EQ(items[4].Value, 0);
  TextSortPair lib[] = {{"b", 0}, {"C", 1}, {"a", 2}};
  LibrarySortTextPairs(lib, 3);
  // A case-sensitive order would put "C" first, since 'C' is 67 and 'a' is 97. Here it must come
  // last.
  EXPECT_EQ(lib[0].Value, 2);
  EXPECT_EQ(lib[2].Value, 1);
}

}  // namespace
