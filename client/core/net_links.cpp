#include "client/core/net_links.h"

#include <atomic>

namespace {

INetLinks g_empty;
std::atomic<INetLinks*> g_links{&g_empty};

}  // namespace

// The built-in servers stand on this machine: the local hall server of the
// development set-up listens there.
CString INetLinks::BuiltInServerAddress(int choice) {
    switch (choice) {
        case 1:
        case 2:
        case 3:
        case 4:
            return "127.0.0.1/15168";
        default:
            return CString();
    }
}

INetLinks& NetLinks() {
    return *g_links.load();
}

void SetNetLinks(INetLinks* links) {
    g_links = links ? links : &g_empty;
}
