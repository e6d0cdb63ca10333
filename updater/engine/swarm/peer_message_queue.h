// One of a connection's three message queues: the engine's requests to the
// peer, the peer's requests to the engine (uploads), and control messages
// (Choke to NotInterested, Have, Cancel, keep-alives). Nodes come from the
// process's "BT-SendQueue" pool, sized for the node; each queue holds a
// reference on the pool, so a queue emptied after the engine shut down still
// frees into a live pool.
//
// Threads: every operation takes the queue's spin lock; none calls out while
// holding it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/pools.h"
#include "updater/engine/runtime/ref_object.h"

namespace updater {

// Node types besides the message ids 0-4, 6 and 8.
inline constexpr int32_t kQueueKeepAlive = 255;

struct PeerQueueNode {
    PeerQueueNode* prev;
    PeerQueueNode* next;
    int32_t type;
    int32_t index;
    int32_t begin;
    int32_t length;
    bool sent;
};

// The pool every queue takes its nodes from (made on first use).
RefPtr<SizePool> SendQueuePool();

class PeerMessageQueue {
public:
    PeerMessageQueue();
    ~PeerMessageQueue();
    PeerMessageQueue(const PeerMessageQueue&) = delete;
    PeerMessageQueue& operator=(const PeerMessageQueue&) = delete;

    // False when no node could be had.
    bool PushControl(int32_t type);
    bool PushHave(int32_t index);
    bool PushCancel(int32_t index, int32_t begin, int32_t length);
    // An unsent request; with |unique|, refused (false) when an equal one is queued.
    bool PushRequest(int32_t index, int32_t begin, int32_t length, bool unique);
    // An upload the peer asked for.
    bool PushUpload(int32_t index, int32_t begin, int32_t length);
    // Puts an upload taken with PopFront back in front.
    bool PushFront(int32_t index, int32_t begin, int32_t length);
    // Removes the first equal node; true when found.
    bool Remove(int32_t index, int32_t begin, int32_t length);
    // Removes every request of piece |index| (of that begin and length unless
    // begin < 0); queues a Cancel on |cancels| for each one already sent.
    // Returns the number of Cancels; the removed blocks go to |released| (may
    // be null) so the caller can hand them back outside the lock.
    struct Block {
        int32_t index, begin, length;
    };
    int Withdraw(int32_t index, int32_t begin, int32_t length, PeerMessageQueue* cancels, Block* released,
                 int capacity, int* releasedCount);
    // Piece of the newest node, -1 when empty.
    int32_t LastPiece();
    // Removes the oldest node into *out; false when empty.
    bool PopFront(PeerQueueNode* out);
    // Removes every node; the blocks of requests go to |released| as above.
    void Clear(Block* released = nullptr, int capacity = 0, int* releasedCount = nullptr);
    // Told of every node written (for the connection's log); called after
    // the queue's lock is left.
    using WriteObserver = void (*)(void* context, const PeerQueueNode& node);
    // Writes every unsent request while 17 bytes fit; marks them sent.
    size_t WriteRequests(uint8_t* buffer, size_t space, int* written = nullptr,
                         WriteObserver observer = nullptr, void* context = nullptr);
    // Pops nodes from the front while each fits and writes them.
    size_t WriteControl(uint8_t* buffer, size_t space, WriteObserver observer = nullptr,
                        void* context = nullptr);

    int32_t Count() const { return count_.load(std::memory_order_relaxed); }

private:
    PeerQueueNode* NewNode(int32_t type, int32_t index, int32_t begin, int32_t length);
    void Append(PeerQueueNode* node);
    void Unlink(PeerQueueNode* node);
    void FreeNode(PeerQueueNode* node);

    RefPtr<SizePool> pool_;
    SpinLock lock_;
    PeerQueueNode* head_ = nullptr;
    PeerQueueNode* tail_ = nullptr;
    std::atomic<int32_t> count_{0};
};

}  // namespace updater
