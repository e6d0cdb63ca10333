/*
 * Cuts received bytes into frames, reads their payloads into structs and packs outgoing frames
 * into a buffer. ScanAgentFrame has to run first: the parsers rely on the length it compared with
 * the bytes at hand. Frames and parsed texts point into the caller's receive buffer, so they hold
 * only while those bytes stay in place.
 */
#include "updater/service/agent_protocol.h"

#include <cstring>

namespace updater {

uint32_t ReadLe32(const uint8_t* p) {
    // Bytes are promoted to int before shifting. A top byte of 0x80 or more would not fit a signed
    // int after 24 bits, hence its cast.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

FrameScan ScanAgentFrame(const uint8_t* data, size_t size, bool helloSeen, AgentFrame* frame) {
    // The length alone decides a bad frame, so four bytes are enough to refuse.
    if (size < 4) return FrameScan::kNeedMore;
    const uint32_t length = ReadLe32(data);
    if (length < kAgentFrameHeader || length > kAgentMaxFrame) return FrameScan::kBad;
    // Only the length is tested, so a 16-byte frame of another type also passes; telling them
    // apart is left to the caller.
    if (!helloSeen && length != kAgentHelloLength) return FrameScan::kBad;
    if (size < length) return FrameScan::kNeedMore;
    frame->length = length;
    frame->type = ReadLe32(data + 4);
    frame->argument = ReadLe32(data + 8);
    frame->bytes = data;
    return FrameScan::kFrame;
}

HRESULT ParseClientState(const AgentFrame& frame, AgentClientState* state) {
    // 12 header bytes and a 4-byte watch make 16; the 17th byte, when sent, is busy.
    if (frame.length != 16 && frame.length != 17) return UPD_E_MSG_LENGTH;
    state->watch = static_cast<int32_t>(ReadLe32(frame.bytes + 12));
    state->busy = frame.length == 17 ? frame.bytes[16] : 0;
    return S_OK;
}

namespace {

// The text starting at |at| when its NUL lies inside the frame; else null.
const char* TextAt(const AgentFrame& frame, uint32_t at, uint32_t* next) {
    // A text that ended on the frame's last byte leaves |at| equal to the length. Stopping here
    // also keeps the subtraction below from wrapping.
    if (at >= frame.length) return nullptr;
    const void* nul = std::memchr(frame.bytes + at, 0, frame.length - at);
    if (!nul) return nullptr;
    *next = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - frame.bytes) + 1;
    return reinterpret_cast<const char*>(frame.bytes + at);
}

}  // namespace

HRESULT ParseAgentText(const AgentFrame& frame, const char** text) {
    uint32_t next = 0;
    *text = TextAt(frame, kAgentFrameHeader, &next);
    return *text ? S_OK : UPD_E_MSG_PARSE;
}

HRESULT ParseAddDownload(const AgentFrame& frame, AgentAddDownload* request) {
    // The flag sits at offset 20, so 21 bytes are the least that hold both it and the size before
    // it.
    if (frame.length <= kAgentAddHasMd5At) return UPD_E_MSG_PARSE;
    uint32_t low = ReadLe32(frame.bytes + kAgentAddSizeAt);
    uint32_t high = ReadLe32(frame.bytes + kAgentAddSizeAt + 4);
    request->size = static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
    request->hasMd5 = frame.bytes[kAgentAddHasMd5At] != 0;
    uint32_t at = kAgentAddMd5At;
    if (request->hasMd5) {
        if (frame.length - kAgentAddMd5At < sizeof request->md5) return UPD_E_MSG_PARSE;
        std::memcpy(request->md5, frame.bytes + at, sizeof request->md5);
        at += sizeof request->md5;
    }
    // |at| goes in by value and comes back just past the NUL. Without an MD5, "/ps/a" starts at
    // 21, its NUL is at 26 and the target starts at 27.
    request->url = TextAt(frame, at, &at);
    if (!request->url) return UPD_E_MSG_PARSE;
    request->target = TextAt(frame, at, &at);
    if (!request->target) return UPD_E_MSG_PARSE;
    return S_OK;
}

uint32_t BeginAgentFrame(ByteBuffer& out, uint32_t type, uint32_t argument) {
    const uint32_t start = out.Size();
    uint8_t header[kAgentFrameHeader];
    // Already the right length for an empty payload; EndAgentFrame overwrites it once more has
    // followed.
    WriteLe32(header, kAgentFrameHeader);
    WriteLe32(header + 4, type);
    WriteLe32(header + 8, argument);
    out.Append(header, sizeof header);
    return start;
}

// Counts everything from |start| to the buffer's end, so one frame must be ended before the next
// is begun.
void EndAgentFrame(ByteBuffer& out, uint32_t start) {
    if (out.Size() < start + kAgentFrameHeader) return;
    WriteLe32(out.Begin() + start, out.Size() - start);
}

void AppendAgentFrame(ByteBuffer& out, uint32_t type, uint32_t argument, const void* payload,
                      uint32_t payloadLength) {
    const uint32_t start = BeginAgentFrame(out, type, argument);
    if (payloadLength) out.Append(payload, payloadLength);
    EndAgentFrame(out, start);
}

}  // namespace updater
