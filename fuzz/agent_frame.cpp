// Bytes from an agent client as one stream: frames found one after another
// as the server does, each read by its type. Invariants: a found frame lies
// inside the input within the limits, a stranger gets only 16-byte frames,
// and every text a reader returns ends inside its frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "updater/service/agent_protocol.h"

namespace {

void CheckText(const updater::AgentFrame& f, const char* text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    if (p < f.bytes + updater::kAgentFrameHeader || p >= f.bytes + f.length) std::abort();
    if (!std::memchr(p, 0, f.bytes + f.length - p)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    bool hello = false;
    while (at < size) {
        updater::AgentFrame f;
        const auto scan = updater::ScanAgentFrame(data + at, size - at, hello, &f);
        if (scan != updater::FrameScan::kFrame) break;
        if (f.length < updater::kAgentFrameHeader || f.length > size - at) std::abort();
        if (!hello && f.length != updater::kAgentHelloLength) std::abort();
        if (f.type == updater::AGENT_MSG_HELLO) hello = true;
        const char* text = nullptr;
        updater::AgentClientState state;
        updater::AgentAddDownload add;
        switch (f.type) {
            case updater::AGENT_MSG_SET_PROXY:
            case updater::AGENT_MSG_REMOVE_DOWNLOAD:
                if (updater::ParseAgentText(f, &text) == updater::S_OK) CheckText(f, text);
                break;
            case updater::AGENT_MSG_CLIENT_STATE:
                if (updater::ParseClientState(f, &state) == updater::S_OK && f.length != 16 && f.length != 17)
                    std::abort();
                break;
            case updater::AGENT_MSG_ADD_DOWNLOAD:
                if (updater::ParseAddDownload(f, &add) == updater::S_OK) {
                    CheckText(f, add.url);
                    CheckText(f, add.target);
                    if (add.target <= add.url) std::abort();
                }
                break;
            default:
                break;
        }
        at += f.length;
    }
    return 0;
}
