// HTTP announce replies over arbitrary bytes: a refusal leaves no peers and
// names its reason within bounds; an accepted reply holds no more peers than
// the input can carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "updater/engine/swarm/http_tracker.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    updater::HttpAnnounceReply reply;
    HRESULT hr = updater::ParseHttpAnnounceReply(data, size, &reply);
    Check(std::strlen(reply.failureReason) <= updater::kMaxFailureReason);
    if (updater::Failed(hr)) {
        Check(hr == updater::UPD_E_HTTP_UNEXPECTED && reply.peers.empty());
        return 0;
    }
    Check(hr == updater::S_OK && reply.failureReason[0] == '\0');
    if (!reply.hasPeers) Check(reply.peers.empty());
    // Compact peers come 6 bytes each out of the input itself.
    Check(reply.peers.size() <= size / 6 + 1);
    Check(reply.skippedItems >= 0 && reply.skippedItems <= updater::kMaxPeerListItems);
    return 0;
}
