// The inbound queue between the network thread and the processor thread is
// bounded. When the processor falls behind and the queue reaches the high
// mark, the network thread stops reading from the socket, so the server's
// lines wait in the connection (and the server's sending slows down) instead
// of piling up in the client. The processor, once it has drained the queue
// to the low mark, tells the network thread to read again.
#pragma once

#include <cstddef>

#include "platform/base/cstring.h"

struct StructGlobal;

inline constexpr size_t kInboundHighWater = 4096;
inline constexpr size_t kInboundLowWater = 1024;

// Network thread, before it reads: true while the inbound queue holds the
// high mark or more.
bool InboundIsFull(StructGlobal& global);

// The processor's end of the queue.
class CInboundReader {
public:
    explicit CInboundReader(StructGlobal& global) : global_(global) {}

    // Takes the next non-empty line under the inbound lock; false when none
    // is left. When the queue, having been full, is down to the low mark, the
    // network thread gets CNetThread::NET_CMD_RESUME_READ.
    bool Pop(CString& line);

private:
    StructGlobal& global_;
    bool sawFull_ = false;
};
