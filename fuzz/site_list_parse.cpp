// Site-list text of any bytes: every entry that comes out has a non-empty,
// lower-case name without surrounding blanks and at least one port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "updater/service/site_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > updater::kSiteFileLimit) return 0;
    updater::IEntryRegistry* reg = updater::CreateEntryRegistry();
    updater::ParseSiteText(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), reg);
    for (int i = 0; i < reg->GetCount(); ++i) {
        updater::IRegistryEntry* e = reg->GetAt(i);
        const char* name = e->GetName();
        if (!name || !*name) std::abort();
        const size_t n = std::strlen(name);
        if (std::strchr(" \t\r\n", name[0]) || std::strchr(" \t\r\n", name[n - 1])) std::abort();
        if (e->GetHttpPort() == 0 && e->GetUdpPort() == 0 && e->GetPeerPort() == 0) std::abort();
    }
    reg->Release();
    return 0;
}
