// EntryRegistry::Load over arbitrary blocks; a loaded registry saves and loads
// back to the same names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "updater/engine/tasks/entry_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    updater::IEntryRegistry* reg = updater::CreateEntryRegistry();
    updater::ByteReader reader(data, static_cast<uint32_t>(size));
    // A refused block skips the round trip, but reg is still released below.
    if (reg->Load(reader) == updater::S_OK) {
        updater::ByteBuffer block;
        int32_t count = reg->Save(block);
        updater::IEntryRegistry* again = updater::CreateEntryRegistry();
        updater::ByteReader r2(block);
        // Save's return value is the expected count, so an entry dropped on either the way out or
        // the way back shows up here, before GetAt uses the same indexes on both registries.
        if (again->Load(r2) != updater::S_OK || again->GetCount() != count) std::abort();
        for (int i = 0; i < count; ++i) {
            const char* a = reg->GetAt(i)->GetName();
            const char* b = again->GetAt(i)->GetName();
            // strcmp must not get null, so a null name counts as equal to an empty one.
            if (std::strcmp(a ? a : "", b ? b : "") != 0) std::abort();
        }
        again->Release();
    }
    reg->Release();
    return 0;
}
