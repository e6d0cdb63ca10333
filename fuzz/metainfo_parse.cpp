// Metainfo parsing over arbitrary bytes: a parse either fails and leaves
// every value zero, or gives values that agree with each other and piece
// hashes inside the engine's own copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "updater/engine/swarm/metainfo.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    updater::Metainfo m;
    HRESULT hr = m.LoadBuffer(data, static_cast<int64_t>(size));
    if (updater::Failed(hr)) {
        Check(m.Buffer() == nullptr && m.PieceCount() == 0 && m.PieceHashes() == nullptr &&
              m.TotalSize() == 0);
        return 0;
    }
    Check(m.BufferLength() == size && m.Buffer() != nullptr);
    Check(m.PieceLength() >= updater::kMinPieceLength && m.PieceLength() <= updater::kMaxPieceLength &&
          m.PieceLength() % updater::kMinPieceLength == 0);
    Check(m.PieceCount() >= 0 && m.PieceCount() <= updater::kMaxPieceCount);
    Check(m.TotalSize() >= 0 && m.FileCount() >= 0);
    int64_t needed = m.TotalSize() / m.PieceLength() + (m.TotalSize() % m.PieceLength() != 0 ? 1 : 0);
    Check(needed == m.PieceCount());
    if (m.PieceCount() > 0) {
        Check(m.PieceHashes() >= m.Buffer() &&
              m.PieceHashes() + static_cast<size_t>(m.PieceCount()) * 20 <= m.Buffer() + m.BufferLength());
        int64_t sum = 0;
        for (int32_t i = 0; i < m.PieceCount(); ++i) {
            int64_t piece = m.PieceSize(i);
            Check(piece > 0 && piece <= m.PieceLength());
            sum += piece;
        }
        Check(sum == m.TotalSize());
    }
    return 0;
}
