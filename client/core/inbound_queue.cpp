#include "client/core/inbound_queue.h"

#include "client/core/global.h"
#include "client/core/net_thread.h"

bool InboundIsFull(StructGlobal& global) {
    EnterCriticalSection(&global.csInbound);
    const bool full = global.inbound.GetCount() >= kInboundHighWater;
    LeaveCriticalSection(&global.csInbound);
    return full;
}

bool CInboundReader::Pop(CString& line) {
    line.Empty();
    bool resume = false;
    EnterCriticalSection(&global_.csInbound);
    // The network thread stops reading only with the queue at the high mark,
    // and pushes nothing while it is stopped; so a pop that finds the queue
    // at the mark comes after any stop, and the descent to the low mark that
    // follows wakes the reader exactly once.
    if (global_.inbound.GetCount() >= kInboundHighWater) sawFull_ = true;
    while (global_.inbound.PopFront(line))
        if (!line.IsEmpty()) break;
    if (sawFull_ && global_.inbound.GetCount() <= kInboundLowWater) {
        sawFull_ = false;
        resume = true;
    }
    LeaveCriticalSection(&global_.csInbound);
    if (resume)
        PostThreadMessage(global_.netThreadId.load(), WM_SOCKET_NOTIFY, 0,
                          WSAMAKESELECTREPLY(CNetThread::NET_CMD_RESUME_READ, 0));
    return !line.IsEmpty();
}
