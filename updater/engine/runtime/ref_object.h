// The base of every updater object: a reference count that starts at 1, with
// Destroy, AddRef, Release and the deleting destructor ahead of each class's
// own operations. The object is destroyed on the thread that drops the last
// reference. Interfaces are abstract classes with the same three operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/base/types.h"

namespace updater {

class RefObject {
public:
    RefObject() = default;
    RefObject(const RefObject&) = delete;
    RefObject& operator=(const RefObject&) = delete;

    // Frees the object (its deleting destructor).
    virtual void Destroy() { delete this; }
    // Returns the new count.
    virtual LONG AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Returns the new count; at 0 the object is destroyed.
    virtual LONG Release() {
        LONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) Destroy();
        return n;
    }
    virtual ~RefObject() = default;

    LONG RefCount() const { return refs_.load(std::memory_order_relaxed); }

protected:
    std::atomic<int32_t> refs_{1};
};

// Holds one reference on an object with AddRef and Release.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    // Takes a new reference on |p|.
    explicit RefPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    RefPtr(const RefPtr& o) : RefPtr(o.p_) {}
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~RefPtr() { Reset(); }
    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Wraps a reference the caller already holds (a creator's first one).
    static RefPtr Adopt(T* p) {
        RefPtr r;
        r.p_ = p;
        return r;
    }
    // Gives the reference to the caller.
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

}  // namespace updater
