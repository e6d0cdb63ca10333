// Arrays of plain items moved with memory copies (object pointers, endpoint
// entries, range entries). Sorted arrays keep ascending keys and are searched
// by binary search.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace updater {

template <class T>
class PodArray {
    static_assert(std::is_trivially_copyable_v<T>, "PodArray holds plain items");

public:
    PodArray() = default;
    ~PodArray() { Free(); }
    PodArray(const PodArray&) = delete;
    PodArray& operator=(const PodArray&) = delete;

    // Inserts a zeroed item at index (0..count) and returns it. A full array grows
    // by count / 8, at least 4 and at most 1024 items.
    T* InsertAt(int index) {
        if (index < 0 || index > count_) return nullptr;
        if (count_ == capacity_) Reserve(capacity_ + std::clamp(count_ / 8, 4, 1024));
        std::memmove(items_ + index + 1, items_ + index, sizeof(T) * static_cast<size_t>(count_ - index));
        std::memset(static_cast<void*>(items_ + index), 0, sizeof(T));
        ++count_;
        return items_ + index;
    }
    T* Add() { return InsertAt(count_); }

    // Removes the item at index; returns the new count.
    int RemoveAt(int index) {
        if (index < 0 || index >= count_) return count_;
        std::memmove(items_ + index, items_ + index + 1, sizeof(T) * static_cast<size_t>(count_ - index - 1));
        return --count_;
    }

    // Room for exactly n items (never below the present count).
    void Reserve(int n) {
        if (n < count_) n = count_;
        T* block = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
        if (!block) {
            std::fputs("updater: out of memory while growing an array\n", stderr);
            std::abort();
        }
        if (count_) std::memcpy(static_cast<void*>(block), items_, sizeof(T) * static_cast<size_t>(count_));
        std::free(items_);
        items_ = block;
        capacity_ = n;
    }

    // Binary search for |key|; |compare|(item, key) answers <0, 0 or >0. Returns
    // true with the item's index, or false with the insertion index.
    template <class K, class Compare>
    bool FindSorted(const K& key, int* index, Compare compare) const {
        int lo = 0, hi = count_ - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            int c = compare(items_[mid], key);
            if (c == 0) {
                if (index) *index = mid;
                return true;
            }
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        if (index) *index = lo;
        return false;
    }
    // Items that are their own key.
    bool FindSorted(const T& key, int* index) const {
        return FindSorted(key, index, [](const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); });
    }

    template <class K, class Compare>
    bool RemoveSorted(const K& key, Compare compare) {
        int index;
        if (!FindSorted(key, &index, compare)) return false;
        RemoveAt(index);
        return true;
    }
    bool RemoveSorted(const T& key) {
        int index;
        if (!FindSorted(key, &index)) return false;
        RemoveAt(index);
        return true;
    }

    void Free() {
        std::free(items_);
        items_ = nullptr;
        count_ = capacity_ = 0;
    }
    void Clear() { count_ = 0; }

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    T* Items() const { return items_; }
    T& operator[](int i) const { return items_[i]; }

private:
    T* items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace updater
