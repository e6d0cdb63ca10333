/*
 * Checks the inbound queue's flow control by playing both sides on one thread: the test names
 * itself the network thread, so the reader's wake-up lands in its own message queue and can be
 * counted there. A table of fill and refill sizes drives the drain, and a separate test checks the
 * exact count at which the queue reports full.
 */
#include "client/core/inbound_queue.h"

#include <gtest/gtest.h>

#include <string>

#include "client/core/global.h"
#include "client/core/net_thread.h"
#include "platform/thread/thread.h"

namespace {

// Fills the queue with |lines| lines, pops them all and tells at which count
// the network thread (this thread) was told to read again; -1: never.
struct Drain {
    int resumes = 0;
    long resumedAt = -1;
    int popped = 0;
};

// Each line carries its number, so a lost, repeated or reordered line shows at once. After every
// pop the message queue is emptied, which ties a wake-up to the count that pop left behind.
Drain FillAndDrain(size_t lines, size_t refillAt = 0, size_t refillTo = 0) {
    StructGlobal g;
    g.netThreadId = GetCurrentThreadId();
    for (size_t i = 0; i < lines; ++i) g.inbound.PushBack(("{Chat|" + std::to_string(i) + "}").c_str());
    CInboundReader reader(g);
    Drain out;
    bool refilled = false;
    CString line;
    while (reader.Pop(line)) {
        ++out.popped;
        EXPECT_EQ(line.str(), "{Chat|" + std::to_string(out.popped - 1) + "}");
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_SOCKET_NOTIFY && m.wParam == 0 &&
                WSAGETSELECTEVENT(m.lParam) == CNetThread::NET_CMD_RESUME_READ) {
                ++out.resumes;
                out.resumedAt = static_cast<long>(g.inbound.GetCount());
            }
        }
        // The network thread reads again after the wake-up and fills the
        // queue a second time.
        if (refillTo && !refilled && g.inbound.GetCount() == refillAt) {
            // The refill happens once only; otherwise the count would come down to refillAt again
            // and the loop would never end.
            refilled = true;
            // Numbering goes on from the first fill, and lines grows with each push so that the
            // final total covers both fills.
            for (size_t i = lines; g.inbound.GetCount() < refillTo; ++i) {
                g.inbound.PushBack(("{Chat|" + std::to_string(i) + "}").c_str());
                ++lines;
            }
        }
    }
    EXPECT_EQ(static_cast<size_t>(out.popped), lines);
    return out;
}

// With 4096 lines the first pop sees the high mark, and the 3072nd leaves 1024 and wakes the
// thread. A refill to 4101 arms the reader again; one to 4095 does not.
TEST(InboundReader, WakesTheNetworkThreadOnceTheFullQueueIsDownToTheLowMark) {
    const struct {
        const char* what;
        size_t lines;
        size_t refillAt, refillTo;
        int resumes;
        long resumedAt;
    } cases[] = {
        {"never full", kInboundHighWater - 1, 0, 0, 0, -1},
        {"full", kInboundHighWater, 0, 0, 1, static_cast<long>(kInboundLowWater)},
        {"over full", kInboundHighWater + 700, 0, 0, 1, static_cast<long>(kInboundLowWater)},
        {"full twice", kInboundHighWater, kInboundLowWater - 10, kInboundHighWater + 5, 2,
         static_cast<long>(kInboundLowWater)},
        {"refilled below the mark", kInboundHighWater, kInboundLowWater - 10, kInboundHighWater - 1, 1,
         static_cast<long>(kInboundLowWater)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Drain d = FillAndDrain(c.lines, c.refillAt, c.refillTo);
        EXPECT_EQ(d.resumes, c.resumes);
        EXPECT_EQ(d.resumedAt, c.resumedAt);
    }
}

TEST(InboundReader, FullQueue) {
    StructGlobal g;
    for (size_t i = 0; i + 1 < kInboundHighWater; ++i) g.inbound.PushBack("{x}");
    EXPECT_FALSE(InboundIsFull(g));
    g.inbound.PushBack("{x}");
    EXPECT_TRUE(InboundIsFull(g));
}

}  // namespace
