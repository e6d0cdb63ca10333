/*
 * Exercises the sorted array and the name and value list through their public calls. The array
 * tests insert by the index a failed search returns, which is how callers keep it sorted, and then
 * check the growth steps. The list test uses pointers into one character buffer that holds the
 * names and values.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "updater/engine/runtime/name_value_list.h"
#include "updater/engine/runtime/pod_array.h"

namespace updater {
namespace {

struct Range {
    int64_t start;
    int64_t end;
};

// Negative when the item sorts before the key. Comparing instead of subtracting avoids squeezing a
// 64-bit difference into an int.
int CompareStart(const Range& r, int64_t key) {
    return r.start < key ? -1 : (r.start > key ? 1 : 0);
}

TEST(PodArray, SortedInsertFindRemove) {
    PodArray<Range> a;
    // The order is mixed on purpose: the inserts land at indexes 0, 0, 1, 1, 3 and 0, so front,
    // middle and end are all covered.
    for (int64_t start : {50, 10, 30, 20, 40, 0}) {
        int at;
        ASSERT_FALSE(a.FindSorted(start, &at, CompareStart));
        Range* r = a.InsertAt(at);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->end, 0) << "a new item is zeroed";
        r->start = start;
        r->end = start + 5;
    }
    ASSERT_EQ(a.Count(), 6);
    for (int i = 0; i < a.Count(); ++i) EXPECT_EQ(a[i].start, i * 10);
    int at;
    EXPECT_TRUE(a.FindSorted(int64_t{30}, &at, CompareStart));
    EXPECT_EQ(at, 3);
    EXPECT_FALSE(a.FindSorted(int64_t{35}, &at, CompareStart));
    // 35 belongs between 30 at index 3 and 40 at index 4.
    EXPECT_EQ(at, 4) << "insertion index";
    EXPECT_FALSE(a.FindSorted(int64_t{-1}, &at, CompareStart));
    EXPECT_EQ(at, 0);
    EXPECT_TRUE(a.RemoveSorted(int64_t{0}, CompareStart));
    EXPECT_FALSE(a.RemoveSorted(int64_t{0}, CompareStart));
    EXPECT_EQ(a.Count(), 5);
    EXPECT_EQ(a[0].start, 10);
    EXPECT_EQ(a.RemoveAt(99), 5) << "an index out of range removes nothing";
    // Five items are left, so index 7 would leave a gap and is refused.
    EXPECT_EQ(a.InsertAt(7), nullptr);
}

TEST(PodArray, GrowthStep) {
    PodArray<int> a;
    // The null index pointer shows that a caller who only wants a yes or no may leave it out.
    EXPECT_FALSE(a.FindSorted(3, nullptr)) << "an empty array finds nothing";
    a.Add();
    EXPECT_EQ(a.Capacity(), 4);
    for (int i = 1; i < 4; ++i) *a.Add() = i;
    a.Add();
    EXPECT_EQ(a.Capacity(), 8) << "count / 8 is below 4";
    // Filling exactly 80 places makes the next Add grow by 80 / 8 = 10.
    a.Reserve(80);
    while (a.Count() < 80) a.Add();
    a.Add();
    EXPECT_EQ(a.Capacity(), 90) << "80 / 8";
    a.Free();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 0);
}

TEST(NameValueList, AddFindGrowByOne) {
    // Names start at offsets 0, 7 and 16 and their values at 5, 14 and 21, each ended by a NUL.
    // "host" comes twice to test duplicates.
    char buf[] = "host\0a\0accept\0b\0host\0c";
    NameValueList list;
    list.Add(buf, buf + 5, -1);
    EXPECT_EQ(list.Count(), 1);
    list.Add(buf + 7, buf + 14, -1);
    list.Add(buf + 16, buf + 21, 1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_STREQ(list.Find("host"), "a") << "the first equal name wins";
    EXPECT_STREQ(list.Find("accept"), "b");
    EXPECT_EQ(list.Find("Host"), nullptr) << "names are compared exactly";
    EXPECT_EQ(list.Find(nullptr), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Find("host"), nullptr);
}

}  // namespace
}  // namespace updater
