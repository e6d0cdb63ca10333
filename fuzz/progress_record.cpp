// ReadProgressRecord over arbitrary bytes, with the size the record itself
// names. An accepted record has ascending, positive runs inside the blocks
// and composes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "updater/engine/tasks/part_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t recordSize = 0;
    if (size >= updater::kProgressHeaderSize) std::memcpy(&recordSize, data + 16, sizeof(recordSize));
    updater::PodArray<updater::ProgressRun> runs;
    if (!updater::ReadProgressRecord(data, size, recordSize, runs)) {
        if (runs.Count() != 0) std::abort();
        return 0;
    }
    int32_t blocks = updater::BlockCount(recordSize);
    int64_t next = 0;
    for (int i = 0; i < runs.Count(); ++i) {
        if (runs[i].first < next || runs[i].count <= 0 || int64_t{runs[i].first} + runs[i].count > blocks)
            std::abort();
        next = int64_t{runs[i].first} + runs[i].count;
    }
    updater::ByteBuffer again;
    updater::ComposeProgressRecord(recordSize, runs.Items(), runs.Count(), again);
    if (again.Size() != size || std::memcmp(again.Begin(), data, size) != 0) std::abort();
    return 0;
}
