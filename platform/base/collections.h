// The class library's collections as the product uses them: growable arrays
// (CPtrArray, CStringArray, CDWordArray) and doubly linked lists with
// positions (CStringList, CPtrList). An index out of range reads as a default
// value and is ignored when written or removed, instead of corrupting memory.
// A pointer array owns nothing: its users free their elements.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/types.h"

namespace platform {

template <typename T>
class Array {
public:
    int GetSize() const { return static_cast<int>(items_.size()); }
    int GetCount() const { return GetSize(); }
    int GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return items_.empty(); }

    // New elements get T(); a negative size empties the array.
    void SetSize(int size) { items_.resize(static_cast<size_t>(std::max(size, 0))); }
    void RemoveAll() { items_.clear(); }
    void FreeExtra() { items_.shrink_to_fit(); }

    T GetAt(int index) const { return Valid(index) ? items_[static_cast<size_t>(index)] : T(); }
    void SetAt(int index, const T& value) {
        if (Valid(index)) items_[static_cast<size_t>(index)] = value;
    }
    // Grows the array when index is past its end.
    void SetAtGrow(int index, const T& value) {
        if (index < 0) return;
        if (index >= GetSize()) SetSize(index + 1);
        items_[static_cast<size_t>(index)] = value;
    }
    // A reference to the element; the array grows to hold index when needed.
    T& ElementAt(int index) {
        if (index < 0) index = 0;
        if (index >= GetSize()) SetSize(index + 1);
        return items_[static_cast<size_t>(index)];
    }
    T& operator[](int index) { return ElementAt(index); }
    T operator[](int index) const { return GetAt(index); }

    int Add(const T& value) {
        items_.push_back(value);
        return GetSize() - 1;
    }
    int Append(const Array& other) {
        int first = GetSize();
        items_.insert(items_.end(), other.items_.begin(), other.items_.end());
        return first;
    }
    void Copy(const Array& other) { items_ = other.items_; }
    // Inserts count copies at index (clamped to 0..size).
    void InsertAt(int index, const T& value, int count = 1) {
        if (count <= 0) return;
        index = std::clamp(index, 0, GetSize());
        items_.insert(items_.begin() + index, static_cast<size_t>(count), value);
    }
    // Removes up to count elements from index; out-of-range parts are ignored.
    void RemoveAt(int index, int count = 1) {
        if (index < 0 || index >= GetSize() || count <= 0) return;
        int n = std::min(count, GetSize() - index);
        items_.erase(items_.begin() + index, items_.begin() + index + n);
    }

    T* GetData() { return items_.data(); }
    const T* GetData() const { return items_.data(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    bool Valid(int index) const { return index >= 0 && index < GetSize(); }
    std::vector<T> items_;
};

}  // namespace platform

class CPtrArray : public platform::Array<void*> {};
class CStringArray : public platform::Array<CString> {};
class CDWordArray : public platform::Array<DWORD> {};
class CUIntArray : public platform::Array<UINT> {};

// An opaque place in a list; null is "no position".
struct ListPosition {};
using POSITION = ListPosition*;

namespace platform {

template <typename T>
class List {
    struct Node : ListPosition {
        T value;
        Node* prev = nullptr;
        Node* next = nullptr;
        explicit Node(const T& v) : value(v) {}
    };

public:
    List() = default;
    List(const List& other) { AddTail(other); }
    List& operator=(const List& other) {
        if (this != &other) {
            RemoveAll();
            AddTail(other);
        }
        return *this;
    }
    ~List() { RemoveAll(); }

    int GetCount() const { return count_; }
    int GetSize() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }

    // Head and tail of an empty list read as T().
    T GetHead() const { return head_ ? head_->value : T(); }
    T GetTail() const { return tail_ ? tail_->value : T(); }
    POSITION GetHeadPosition() const { return head_; }
    POSITION GetTailPosition() const { return tail_; }

    POSITION AddHead(const T& v) { return InsertBefore(head_, v); }
    POSITION AddTail(const T& v) { return InsertAfter(tail_, v); }
    void AddTail(const List& other) {
        for (Node* n = other.head_; n; n = n->next) AddTail(n->value);
    }
    // Removing from an empty list gives T() and changes nothing.
    T RemoveHead() { return Take(head_); }
    T RemoveTail() { return Take(tail_); }
    void RemoveAll() {
        while (head_) Take(head_);
    }

    // The element at pos; pos moves to the next (or previous) position.
    T GetNext(POSITION& pos) const {
        Node* n = AsNode(pos);
        if (!n) return T();
        pos = n->next;
        return n->value;
    }
    T GetPrev(POSITION& pos) const {
        Node* n = AsNode(pos);
        if (!n) return T();
        pos = n->prev;
        return n->value;
    }
    T GetAt(POSITION pos) const {
        Node* n = AsNode(pos);
        return n ? n->value : T();
    }
    void SetAt(POSITION pos, const T& v) {
        if (Node* n = AsNode(pos)) n->value = v;
    }
    void RemoveAt(POSITION pos) { Take(AsNode(pos)); }
    POSITION InsertBefore(POSITION pos, const T& v) {
        Node* at = AsNode(pos);
        if (!at) at = head_;
        Node* n = new Node(v);
        Link(at ? at->prev : tail_, n, at);
        return n;
    }
    POSITION InsertAfter(POSITION pos, const T& v) {
        Node* at = AsNode(pos);
        if (!at) at = tail_;
        Node* n = new Node(v);
        Link(at, n, at ? at->next : nullptr);
        return n;
    }
    // First position at or after |after| (the head when null) holding v.
    POSITION Find(const T& v, POSITION after = nullptr) const {
        Node* n = after ? AsNode(after) : head_;
        for (; n; n = n->next)
            if (n->value == v) return n;
        return nullptr;
    }
    // Position of the index-th element (from 0), or null.
    POSITION FindIndex(int index) const {
        if (index < 0) return nullptr;
        Node* n = head_;
        while (n && index-- > 0) n = n->next;
        return n;
    }

private:
    static Node* AsNode(POSITION pos) { return static_cast<Node*>(pos); }
    void Link(Node* before, Node* n, Node* after) {
        n->prev = before;
        n->next = after;
        if (before)
            before->next = n;
        else
            head_ = n;
        if (after)
            after->prev = n;
        else
            tail_ = n;
        ++count_;
    }
    T Take(Node* n) {
        if (!n) return T();
        if (n->prev)
            n->prev->next = n->next;
        else
            head_ = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            tail_ = n->prev;
        --count_;
        T v = n->value;
        delete n;
        return v;
    }

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int count_ = 0;
};

}  // namespace platform

class CStringList : public platform::List<CString> {};
class CPtrList : public platform::List<void*> {};
