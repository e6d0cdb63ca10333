// The peer wire codec over arbitrary bytes: a handshake check, then frames
// fed in reads of varying size. Whatever arrives, everything that reaches the
// connection is in range (pieces below the count, requests inside one piece,
// at most the queue limit), frames are consumed whole, and a failure stops
// the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updater/engine/swarm/peer_wire.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Takes the connection's place behind the codec: its callbacks abort on an out-of-range argument,
// and its answers steer the codec down different branches. It keeps its own copy of the geometry,
// which must be the one given to SplitFrames.
class CheckingHandler : public updater::PeerWireHandler {
public:
    explicit CheckingHandler(const updater::PeerWireGeometry& g) : geometry_(g) {}
    uint32_t LogFlags() override { return 0xFFFFFFFFu; }
    void LogLine(uint32_t, const char* text) override { Check(text != nullptr); }
    void AddErrorScore(int delta, const char*) override { score_ += delta; }
    bool HasPiece(int32_t index) override {
        Check(index >= 0 && index < geometry_.pieceCount);
        // Pieces 0, 3, 6 and so on are reported as not held, so both answers occur.
        return index % 3 != 0;
    }
    void OnPeerChoked() override {}
    void OnPeerNotInterested() override { queued_ = 0; }
    void OnPeerHave(int32_t index) override { Check(index >= 0 && index < geometry_.pieceCount); }
    void OnPeerBitfield() override {}
    int32_t UploadQueueLength() override { return queued_; }
    void QueueUpload(int32_t index, int32_t begin, int32_t length) override {
        Check(updater::IsValidRequest(geometry_, static_cast<uint32_t>(index), static_cast<uint32_t>(begin),
                                      static_cast<uint32_t>(length)));
        // The count rises before the test, so the request that reaches the limit passes and the
        // next one aborts. The codec can learn the current count from UploadQueueLength.
        Check(++queued_ <= updater::kUploadQueueLimit);
    }
    // A cancel leaves queued_ as it is, so the reported queue only grows until OnPeerNotInterested
    // empties it.
    void CancelUpload(int32_t index, int32_t begin, int32_t length) override {
        Check(updater::IsValidRequest(geometry_, static_cast<uint32_t>(index), static_cast<uint32_t>(begin),
                                      static_cast<uint32_t>(length)));
    }
    updater::BlockOutcome OnBlock(int32_t index, int32_t begin, const uint8_t* data,
                                  int32_t length) override {
        Check(index >= 0 && begin >= 0 && length > 0 && length <= 16475 && data != nullptr);
        // The outcome depends on the position alone, so a replayed input takes the same path.
        // Index 1 at begin 16384 gives 16385 % 5 = 0.
        return static_cast<updater::BlockOutcome>((index + begin) % 5);
    }

private:
    updater::PeerWireGeometry geometry_;
    int score_ = 0;
    int32_t queued_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    updater::PeerWireGeometry geometry;
    geometry.pieceCount = 1 + data[0] % 40;
    geometry.pieceLength = 16384 * (1 + data[1] % 16);
    // The last piece gets 1 to pieceLength bytes, never zero. Input bytes 1, 0, 2 give two pieces
    // of 16384 and a total of 16384 + 1 + 1994 = 18379.
    geometry.totalSize = static_cast<int64_t>(geometry.pieceLength) * (geometry.pieceCount - 1) + 1 +
                         data[2] * 997 % geometry.pieceLength;
    // The high half of this byte sets the read size, 1 to 916 bytes, while its low half has
    // already set the piece length.
    size_t readSize = 1 + (data[1] >> 4) * 61;
    data += 3;
    size -= 3;

    size_t handshake = size < updater::kHandshakeSize ? size : updater::kHandshakeSize;
    // The handshake bytes are checked but not skipped: the frame loop below starts again at the
    // same first byte. A shorter input is passed as a prefix and must not be accepted as complete.
    HRESULT hs = updater::CheckHandshake(data, handshake, nullptr);
    Check(hs == updater::S_OK || hs == updater::S_FALSE || hs == updater::UPD_E_PEER_HANDSHAKE);
    Check(hs != updater::S_OK || handshake == updater::kHandshakeSize);

    updater::PeerWireState state;
    state.peerBitfield.Reset(geometry.pieceCount);
    // An odd remaining size clears the choking flag, so inputs cover both states.
    if (size & 1) state.ClearFlags(updater::AM_CHOKING);
    CheckingHandler handler(geometry);
    std::string kept;
    uint64_t now = 1000;
    for (size_t pos = 0; pos < size; pos += readSize) {
        size_t n = size - pos < readSize ? size - pos : readSize;
        kept.append(reinterpret_cast<const char*>(data) + pos, n);
        // The previous round left less than a full buffer and this one added at most readSize, so
        // the sum bounds what SplitFrames is given.
        Check(kept.size() <= updater::kReceiveBufferSize + readSize);
        size_t consumed = 0;
        HRESULT hr =
            updater::SplitFrames(geometry, now, &state, reinterpret_cast<const uint8_t*>(kept.data()),
                                 kept.size(), &handler, &consumed);
        Check(consumed <= kept.size());
        if (updater::Failed(hr)) break;
        // Consumed frames leave the front, so a frame split across reads is offered again from its
        // first byte once more has arrived.
        kept.erase(0, consumed);
        // Whatever is kept is the start of one frame that fits the buffer.
        Check(kept.size() < updater::kReceiveBufferSize);
        now += 7000;
        Check(state.peerBitfield.SetCount() <= geometry.pieceCount);
    }
    return 0;
}
