// UDP tracker datagrams over arbitrary bytes: the parser reads within the
// datagram, counts whole peer records only, and sorts every datagram into
// one of its results.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "updater/engine/swarm/udp_tracker.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(updater::kMaxDatagram)) size = updater::kMaxDatagram;
    // An exact copy, so reading one byte past it is caught.
    std::vector<uint8_t> copy(data, data + size);
    updater::UdpTrackerReply reply;
    int length = static_cast<int>(size);
    HRESULT hr = updater::ParseUdpTrackerReply(copy.data(), length, &reply);
    if (length <= 7) {
        Check(hr == updater::UPD_E_TRACKER_TOO_SHORT);
        return 0;
    }
    switch (reply.action) {
        case updater::kUdpActionAnnounce:
            if (length < updater::kUdpAnnounceReplyHead) {
                Check(hr == updater::UPD_E_TRACKER_TOO_SHORT && reply.peers.empty());
            } else {
                Check(hr == updater::S_OK && reply.peers.size() == static_cast<size_t>(length - 20) / 6);
            }
            break;
        case updater::kUdpActionConnect:
            Check(hr == (length < 16 ? updater::UPD_E_TRACKER_TOO_SHORT : updater::S_OK));
            break;
        case updater::kUdpActionError:
            Check(hr == updater::S_FALSE);
            break;
        default:
            Check(hr == updater::UPD_E_TRACKER_UNKNOWN_ACTION);
    }
    if (hr != updater::S_OK || reply.action != updater::kUdpActionAnnounce) Check(reply.peers.empty());
    return 0;
}
