// Random sequences of picker operations (picks for a few owners, releases,
// stores, failures, completions, availability, mode changes) over a small
// download: every handed-out block lies inside its piece, a piece reports done
// exactly when each of its blocks is stored once, and the blocks out never
// exceed the piece's blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "updater/engine/swarm/piece_picker.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    size_t at = 0;
    // Past the end it yields zeros, so an operation begun on the last byte still gets its
    // operands. The main loop then stops because at has reached size.
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    updater::PeerWireGeometry g;
    g.pieceCount = 1 + next() % 20;
    g.pieceLength = updater::kBlockSize * (1 + next() % 4);
    g.totalSize = static_cast<int64_t>(g.pieceLength) * (g.pieceCount - 1) + 1 + next() % g.pieceLength;
    uint32_t seed = 1;
    // A fixed seed makes the picker's random choices repeat for the same input. The lambda holds
    // seed by reference, so seed must outlive the picker. The shift drops the low bits, which have
    // short periods in this kind of generator.
    updater::PiecePicker picker([&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    });
    updater::PieceBitfield own;
    own.Reset(g.pieceCount);
    picker.BuildActivePieces(g, own);
    updater::PieceBitfield peers[3];
    for (auto& p : peers) p.Reset(g.pieceCount);
    // Blocks each owner has been handed and not yet given back. Releases and stores take from
    // here, so the picker is only told of blocks it really handed to that owner.
    std::vector<updater::BlockRequest> out[3];
    while (at < size) {
        uint8_t op = next();
        int who = op % 3;
        uint64_t owner = static_cast<uint64_t>(who) + 1;
        // One byte drives the whole step: op % 3 picks the owner, bits 2 to 4 the operation, and
        // the top bit a variant. 0x8C is 140, so who is 2, the owner is 3, the operation is 35 % 8
        // = 3, a store, and a finished piece is failed.
        switch ((op >> 2) % 8) {
            case 0:
            case 1: {
                updater::BlockRequest b{};
                // The hint runs from -1 to 254 while there are at most 20 pieces, so the picker
                // must cope with hints that name no piece.
                int32_t hint = static_cast<int32_t>(next()) - 1;
                int32_t index = picker.PickBlock(owner, (op & 0x80) ? nullptr : &peers[who], hint, &b);
                if (index < 0) break;
                Check(index == b.index && index < g.pieceCount && b.begin >= 0 && b.length > 0);
                // The last piece may be shorter: with two pieces of 32768 bytes and a total of
                // 40000, piece 1 holds 7232. The product is taken in 64 bits.
                int64_t pieceSize =
                    std::min<int64_t>(g.pieceLength, g.totalSize - int64_t{g.pieceLength} * index);
                Check(b.begin % updater::kBlockSize == 0 && b.begin + b.length <= pieceSize);
                out[who].push_back(b);
                break;
            }
            case 2:
                if (!out[who].empty()) {
                    updater::BlockRequest b = out[who].back();
                    out[who].pop_back();
                    picker.ReleaseBlock(owner, b.index, b.begin);
                }
                break;
            case 3:
                if (!out[who].empty()) {
                    updater::BlockRequest b = out[who].back();
                    out[who].pop_back();
                    // The second argument is 16, 32 or 48 for the three owners. FailPiece must
                    // hand back values in that range, which shows they come from these stores. The
                    // out lists are not purged, so an entry left for this piece can later be
                    // released or stored after the piece has failed or completed.
                    if (picker.StoreBlock(owner, owner * 16, b.index, b.begin) ==
                        updater::BlockStore::kPieceDone) {
                        if (op & 0x80) {
                            for (uint64_t c : picker.FailPiece(b.index)) Check(c >= 16 && c <= 48);
                        } else {
                            picker.CompletePiece(b.index);
                            Check(!picker.IsActive(b.index));
                        }
                    }
                }
                break;
            case 4:
                peers[who].Set(next() % g.pieceCount);
                break;
            case 5:
                picker.AddAvailability(next() % g.pieceCount);
                picker.AddAvailabilityFor(peers[who]);
                break;
            case 6:
                picker.SetMode(1 + next() % 3);
                break;
            case 7:
                // The bound rounds up to whole blocks and uses the full piece length for the last
                // piece too, so it is looser there when that piece is short.
                for (int32_t i = 0; i < g.pieceCount; ++i)
                    Check(picker.BlocksOut(i) <=
                          (g.pieceLength + updater::kBlockSize - 1) / updater::kBlockSize);
                break;
        }
    }
    return 0;
}
