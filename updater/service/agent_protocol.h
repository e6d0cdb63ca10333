// The agent protocol's frames, apart from any socket: finding a whole frame
// at the front of the received bytes, reading the client's messages and
// building the service's. Every frame is a little-endian length of the whole
// frame (header included), a type and an argument, then the payload; texts
// in payloads end with a NUL.
//
// Limits: a frame is 12 to kAgentMaxFrame bytes. Before its hello a
// connection may send only the 16-byte hello, so a stranger can make the
// service hold 16 bytes, never 10 MiB. Every reader checks its texts' NUL
// inside the frame and the MD5's bytes before it reads them.
//
// Threads: pure functions; no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/result.h"

namespace updater {

inline constexpr uint32_t kAgentFrameHeader = 12;
inline constexpr uint32_t kAgentMaxFrame = 10485760;
inline constexpr uint32_t kAgentHelloLength = 16;
// Offsets inside an add-download frame.
inline constexpr uint32_t kAgentAddSizeAt = 12;
inline constexpr uint32_t kAgentAddHasMd5At = 20;
inline constexpr uint32_t kAgentAddMd5At = 21;

enum AgentMessage : uint32_t {
    AGENT_MSG_HELLO = 1,
    AGENT_MSG_HELLO_REPLY = 2,
    AGENT_MSG_KEEPALIVE = 4,
    AGENT_MSG_SET_PROXY = 5,
    AGENT_MSG_CLIENT_STATE = 10,
    AGENT_MSG_CLIENT_STATE_REPLY = 11,
    AGENT_MSG_TASK_LIST = 15,
    AGENT_MSG_TASK_STATUS = 16,
    AGENT_MSG_PACKAGE_DONE = 17,
    AGENT_MSG_NOTICE = 18,
    AGENT_MSG_ADD_DOWNLOAD = 50,
    AGENT_MSG_REMOVE_DOWNLOAD = 51,
    AGENT_MSG_DOWNLOAD_DONE = 55,
    AGENT_MSG_BATCH_PROGRESS = 56,
};

struct AgentFrame {
    uint32_t length = 0;  // of the whole frame
    uint32_t type = 0;
    uint32_t argument = 0;
    const uint8_t* bytes = nullptr;  // the whole frame
};

enum class FrameScan {
    kFrame,     // a whole frame lies at the front
    kNeedMore,  // a frame has begun; wait for the rest
    kBad,       // a length outside the limits: close the connection
};

// Looks at the front of |data|. Before hello (|helloSeen| false) any length
// but 16 is bad.
FrameScan ScanAgentFrame(const uint8_t* data, size_t size, bool helloSeen, AgentFrame* frame);

struct AgentClientState {
    int32_t watch = 0;
    uint8_t busy = 0;
};
// 16 or 17 bytes, else UPD_E_MSG_LENGTH.
HRESULT ParseClientState(const AgentFrame& frame, AgentClientState* state);

// The one NUL-terminated text of types 5 and 51; UPD_E_MSG_PARSE without its NUL.
HRESULT ParseAgentText(const AgentFrame& frame, const char** text);

struct AgentAddDownload {
    int64_t size = -1;
    bool hasMd5 = false;
    uint8_t md5[16] = {};
    const char* url = nullptr;     // inside the frame
    const char* target = nullptr;  // inside the frame
};
// UPD_E_MSG_PARSE when a field or a text's NUL lies beyond the frame.
HRESULT ParseAddDownload(const AgentFrame& frame, AgentAddDownload* request);

// Appends a whole frame; |payload| may be null for a zero-length payload.
void AppendAgentFrame(ByteBuffer& out, uint32_t type, uint32_t argument, const void* payload,
                      uint32_t payloadLength);
// For payloads built in place: BeginAgentFrame writes the header and returns
// its offset; EndAgentFrame fills in the length of what followed.
uint32_t BeginAgentFrame(ByteBuffer& out, uint32_t type, uint32_t argument);
void EndAgentFrame(ByteBuffer& out, uint32_t start);

uint32_t ReadLe32(const uint8_t* p);
void WriteLe32(uint8_t* p, uint32_t value);

}  // namespace updater
