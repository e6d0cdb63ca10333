/*
 * Keeps queued peer messages in a doubly linked list and turns them into wire bytes. The Push
 * methods allocate a node before taking the spin lock and the removing methods free theirs after
 * leaving it, so the lock covers little more than list surgery. A request stays queued once
 * written, with its sent flag set, until Remove, Withdraw, PopFront or Clear takes it; control
 * nodes leave the list as they are written. Withdraw links two queues: it drains requests from
 * this one and pushes Cancels onto another.
 */
#include "updater/engine/swarm/peer_message_queue.h"

#include <new>

#include "updater/engine/swarm/peer_wire.h"

namespace updater {
namespace {

// The upload queue's bound plus room for the other two queues of a few
// hundred connections; the pool trims itself when idle.
constexpr uint32_t kPoolBound = 4096;

}  // namespace

RefPtr<SizePool> SendQueuePool() {
    // The static is a raw pointer, so no destructor runs for it at process exit. It is initialized
    // once: if Create gave null, that null stays and queues built on it use the heap.
    static SizePool* pool = SizePool::Create(sizeof(PeerQueueNode), "BT-SendQueue", kPoolBound);
    return RefPtr<SizePool>(pool);
}

PeerMessageQueue::PeerMessageQueue() : pool_(SendQueuePool()) {}

PeerMessageQueue::~PeerMessageQueue() {
    // Runs before the members are destroyed, so pool_ is still there to take the nodes back.
    Clear();
}

PeerQueueNode* PeerMessageQueue::NewNode(int32_t type, int32_t index, int32_t begin, int32_t length) {
    // FreeNode repeats this test to pick the matching deallocator. That works because pool_ is set
    // in the constructor and not changed afterwards.
    void* block = pool_ ? pool_->Alloc() : ::operator new(sizeof(PeerQueueNode), std::nothrow);
    if (!block) return nullptr;
    return new (block) PeerQueueNode{nullptr, nullptr, type, index, begin, length, false};
}

void PeerMessageQueue::FreeNode(PeerQueueNode* node) {
    if (pool_)
        pool_->Free(node);
    else
        ::operator delete(node);
}

// The caller holds lock_. The counter is atomic only so that Count() can read it without the lock;
// the value it gets may be out of date at once.
void PeerMessageQueue::Append(PeerQueueNode* node) {
    node->prev = tail_;
    node->next = nullptr;
    if (tail_)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    count_.fetch_add(1, std::memory_order_relaxed);
}

// The caller holds lock_ and the node must be in this list. The node's own prev and next keep
// their old values, so they must not be followed after the lock is left.
void PeerMessageQueue::Unlink(PeerQueueNode* node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        head_ = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        tail_ = node->prev;
    count_.fetch_sub(1, std::memory_order_relaxed);
}

bool PeerMessageQueue::PushControl(int32_t type) {
    PeerQueueNode* node = NewNode(type, 0, 0, 0);
    if (!node) return false;
    SpinLockGuard g(lock_);
    Append(node);
    return true;
}

bool PeerMessageQueue::PushHave(int32_t index) {
    PeerQueueNode* node = NewNode(PEER_MSG_HAVE, index, 0, 0);
    if (!node) return false;
    SpinLockGuard g(lock_);
    Append(node);
    return true;
}

bool PeerMessageQueue::PushCancel(int32_t index, int32_t begin, int32_t length) {
    PeerQueueNode* node = NewNode(PEER_MSG_CANCEL, index, begin, length);
    if (!node) return false;
    SpinLockGuard g(lock_);
    Append(node);
    return true;
}

bool PeerMessageQueue::PushUpload(int32_t index, int32_t begin, int32_t length) {
    PeerQueueNode* node = NewNode(PEER_MSG_REQUEST, index, begin, length);
    if (!node) return false;
    SpinLockGuard g(lock_);
    Append(node);
    return true;
}

bool PeerMessageQueue::PushFront(int32_t index, int32_t begin, int32_t length) {
    PeerQueueNode* node = NewNode(PEER_MSG_REQUEST, index, begin, length);
    if (!node) return false;
    SpinLockGuard g(lock_);
    // The mirror image of Append: on an empty queue the node becomes the tail as well, otherwise
    // LastPiece and the next Append would miss it.
    node->prev = nullptr;
    node->next = head_;
    if (head_)
        head_->prev = node;
    else
        tail_ = node;
    head_ = node;
    count_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool PeerMessageQueue::PushRequest(int32_t index, int32_t begin, int32_t length, bool unique) {
    PeerQueueNode* node = NewNode(PEER_MSG_REQUEST, index, begin, length);
    if (!node) return false;
    {
        SpinLockGuard g(lock_);
        bool equal = false;
        // Sent requests are still in the list and count as equal, so a block already asked for is
        // refused too. Without unique the loop ends before its first step.
        for (PeerQueueNode* n = head_; unique && n && !equal; n = n->next)
            equal = n->index == index && n->begin == begin && n->length == length;
        if (!equal) {
            Append(node);
            return true;
        }
    }
    // Reached only for a duplicate, with the lock already left by the inner scope.
    FreeNode(node);
    return false;
}

bool PeerMessageQueue::Remove(int32_t index, int32_t begin, int32_t length) {
    PeerQueueNode* found = nullptr;
    {
        SpinLockGuard g(lock_);
        for (PeerQueueNode* n = head_; n; n = n->next) {
            if (n->index == index && n->begin == begin && n->length == length) {
                Unlink(n);
                found = n;
                break;
            }
        }
    }
    if (found) FreeNode(found);
    return found != nullptr;
}

int PeerMessageQueue::Withdraw(int32_t index, int32_t begin, int32_t length, PeerMessageQueue* cancels,
                               Block* released, int capacity, int* releasedCount) {
    PeerQueueNode* removed = nullptr;
    {
        SpinLockGuard g(lock_);
        for (PeerQueueNode* n = head_; n;) {
            // Read before the node is relinked, since its next pointer is about to join the
            // removed chain.
            PeerQueueNode* next = n->next;
            // A negative begin matches every block of the piece and ignores length.
            if (n->index == index && (begin < 0 || (n->begin == begin && n->length == length))) {
                Unlink(n);
                // Pushing onto the front reverses the order: blocks queued as A, B, C are handed
                // out as C, B, A.
                n->next = removed;
                removed = n;
            }
            n = next;
        }
    }
    int cancelled = 0;
    int count = 0;
    while (removed) {
        PeerQueueNode* next = removed->next;
        // This queue's lock is no longer held, so the two queues' locks are not nested. A Cancel
        // that finds no node is not counted, though its request is gone all the same.
        if (removed->sent && cancels && cancels->PushCancel(removed->index, removed->begin, removed->length))
            ++cancelled;
        // Blocks past capacity are still removed and freed, just not listed.
        if (released && count < capacity)
            released[count++] = {removed->index, removed->begin, removed->length};
        FreeNode(removed);
        removed = next;
    }
    if (releasedCount) *releasedCount = count;
    return cancelled;
}

int32_t PeerMessageQueue::LastPiece() {
    SpinLockGuard g(lock_);
    return tail_ ? tail_->index : -1;
}

bool PeerMessageQueue::PopFront(PeerQueueNode* out) {
    PeerQueueNode* node;
    {
        SpinLockGuard g(lock_);
        node = head_;
        if (!node) return false;
        Unlink(node);
    }
    *out = *node;
    // The copy in *out carries stale prev and next pointers; only the message fields are of use to
    // the caller.
    FreeNode(node);
    return true;
}

void PeerMessageQueue::Clear(Block* released, int capacity, int* releasedCount) {
    PeerQueueNode* all;
    {
        SpinLockGuard g(lock_);
        // Detaching the whole chain under the lock makes it private to this thread, so the walk
        // and the frees need no lock.
        all = head_;
        head_ = tail_ = nullptr;
        count_.store(0, std::memory_order_relaxed);
    }
    int count = 0;
    while (all) {
        PeerQueueNode* next = all->next;
        if (released && count < capacity) released[count++] = {all->index, all->begin, all->length};
        FreeNode(all);
        all = next;
    }
    if (releasedCount) *releasedCount = count;
}

size_t PeerMessageQueue::WriteRequests(uint8_t* buffer, size_t space, int* written, WriteObserver observer,
                                       void* context) {
    size_t used = 0;
    int n = 0;
    {
        SpinLockGuard g(lock_);
        // A request takes 17 bytes: 4 of length, 1 of id and three 4-byte numbers. With 40 bytes
        // two fit, and the 6 left over end the loop.
        for (PeerQueueNode* node = head_; node && space - used >= 17; node = node->next) {
            if (node->sent) continue;
            used +=
                WriteBlockMessage(buffer + used, PEER_MSG_REQUEST, static_cast<uint32_t>(node->index),
                                  static_cast<uint32_t>(node->begin), static_cast<uint32_t>(node->length));
            node->sent = true;
            ++n;
        }
    }
    if (observer) {
        // The requests are read back from the bytes: nodes may go once the lock is left.
        for (int i = 0; i < n; ++i) {
            // Messages lie back to back from the start of the buffer, so number i begins at 17 *
            // i; its index, begin and length sit at offsets 5, 9 and 13, high byte first.
            const uint8_t* m = buffer + 17 * static_cast<size_t>(i);
            auto word = [m](int at) {
                return static_cast<int32_t>((static_cast<uint32_t>(m[at]) << 24) |
                                            (static_cast<uint32_t>(m[at + 1]) << 16) |
                                            (static_cast<uint32_t>(m[at + 2]) << 8) | m[at + 3]);
            };
            PeerQueueNode node{nullptr, nullptr, PEER_MSG_REQUEST, word(5), word(9), word(13), true};
            observer(context, node);
        }
    }
    if (written) *written = n;
    return used;
}

size_t PeerMessageQueue::WriteControl(uint8_t* buffer, size_t space, WriteObserver observer, void* context) {
    size_t used = 0;
    for (;;) {
        PeerQueueNode* node;
        {
            SpinLockGuard g(lock_);
            node = head_;
            if (!node) break;
            // These sizes must match what the writers below produce, as the writers are not told
            // how much space is left.
            size_t need = node->type == kQueueKeepAlive   ? 4
                          : node->type == PEER_MSG_HAVE   ? 9
                          : node->type == PEER_MSG_CANCEL ? 17
                                                          : 5;
            // Stops at the first node that does not fit, even if a shorter one follows, so control
            // messages keep their order.
            if (space - used < need) break;
            // Checking the size and unlinking under one lock keeps another thread from taking the
            // same node; from here on it belongs to this call.
            Unlink(node);
        }
        uint8_t* out = buffer + used;
        if (node->type == kQueueKeepAlive)
            used += WriteKeepAlive(out);
        else if (node->type == PEER_MSG_HAVE)
            used += WriteHave(out, static_cast<uint32_t>(node->index));
        else if (node->type == PEER_MSG_CANCEL)
            used +=
                WriteBlockMessage(out, PEER_MSG_CANCEL, static_cast<uint32_t>(node->index),
                                  static_cast<uint32_t>(node->begin), static_cast<uint32_t>(node->length));
        else
            used += WriteControlMessage(out, static_cast<PeerMessageId>(node->type));
        // Must come before FreeNode, as the observer is given the node itself.
        if (observer) observer(context, *node);
        FreeNode(node);
    }
    return used;
}

}  // namespace updater
