// The swarm's hot paths, codec and bookkeeping only: frame splitting and
// message handling over a stream of Piece messages (goal: at least 5 GB/s),
// parsing a 4 MiB metainfo of 131,072 pieces (goal: under 10 ms), and the
// interest test over 131,072-bit bitfields (goal: under 2 us), and the memory
// of 100 promoted, idle peer connections (goal: under 8 MB, under 64 KiB each).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "testing/memory_swarm.h"
#include "testing/real_peer.h"
#include "updater/engine/swarm/peer_connection.h"

#include "updater/engine/swarm/metainfo.h"
#include "updater/engine/swarm/peer_wire.h"
#include "updater/engine/swarm/piece_bitfield.h"

namespace updater {
namespace {

class NullHandler : public PeerWireHandler {
public:
    uint32_t LogFlags() override { return 0; }
    void LogLine(uint32_t, const char*) override {}
    void AddErrorScore(int, const char*) override {}
    bool HasPiece(int32_t) override { return true; }
    void OnPeerChoked() override {}
    void OnPeerNotInterested() override {}
    void OnPeerHave(int32_t) override {}
    void OnPeerBitfield() override {}
    int32_t UploadQueueLength() override { return 0; }
    void QueueUpload(int32_t, int32_t, int32_t) override {}
    void CancelUpload(int32_t, int32_t, int32_t) override {}
    BlockOutcome OnBlock(int32_t, int32_t, const uint8_t* data, int32_t) override {
        benchmark::DoNotOptimize(data);
        return BlockOutcome::kStored;
    }
};

constexpr PeerWireGeometry kGeometry{131072, 16384 * 16, 131072LL * 16384 * 16};

// 1 MiB of Piece messages with 16 KiB blocks (64 frames).
const std::vector<uint8_t>& PieceStream() {
    static std::vector<uint8_t>* stream = [] {
        auto* s = new std::vector<uint8_t>;
        for (uint32_t i = 0; i < 64; ++i) {
            uint8_t header[13];
            WritePieceHeader(header, i / 16, (i % 16) * 16384, 16384);
            s->insert(s->end(), header, header + sizeof(header));
            s->insert(s->end(), 16384, static_cast<uint8_t>(i));
        }
        return s;
    }();
    return *stream;
}

// The whole stream handed to the codec at once.
void BM_SplitFramesWhole(benchmark::State& state) {
    const std::vector<uint8_t>& stream = PieceStream();
    NullHandler handler;
    PeerWireState wire;
    wire.peerBitfield.Reset(kGeometry.pieceCount);
    for (auto _ : state) {
        size_t consumed = 0;
        HRESULT hr = SplitFrames(kGeometry, 1000, &wire, stream.data(), stream.size(), &handler, &consumed);
        benchmark::DoNotOptimize(hr);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_SplitFramesWhole);

// As a connection sees it: reads of at most the receive buffer, the
// unhandled rest moved to the front before the next read.
void BM_SplitFramesInReceiveBuffer(benchmark::State& state) {
    const std::vector<uint8_t>& stream = PieceStream();
    NullHandler handler;
    PeerWireState wire;
    wire.peerBitfield.Reset(kGeometry.pieceCount);
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    for (auto _ : state) {
        size_t pos = 0, kept = 0;
        while (pos < stream.size()) {
            size_t n = std::min(buffer.size() - kept, stream.size() - pos);
            std::memcpy(buffer.data() + kept, stream.data() + pos, n);
            pos += n;
            kept += n;
            size_t consumed = 0;
            SplitFrames(kGeometry, 1000, &wire, buffer.data(), kept, &handler, &consumed);
            std::memmove(buffer.data(), buffer.data() + consumed, kept - consumed);
            kept -= consumed;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_SplitFramesInReceiveBuffer);

std::string Str(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

// A metainfo of 131,072 pieces padded to 4 MiB.
const std::string& LargeMetainfo() {
    static std::string* text = [] {
        const std::string info = Str("info") + "d" + Str("length") + "i" + std::to_string(131072LL * 16384) +
                                 "e" + Str("name") + Str("data.bin") + Str("piece length") + "i16384e" +
                                 Str("pieces") + Str(std::string(131072 * 20, 'h')) + "e";
        size_t pad = static_cast<size_t>(kMetainfoMaxSize) - info.size() - 40;
        return new std::string("d" + Str("comment") + Str(std::string(pad, 'c')) + info + "e");
    }();
    return *text;
}

void BM_MetainfoParse(benchmark::State& state) {
    const std::string& text = LargeMetainfo();
    Metainfo m;
    for (auto _ : state) {
        HRESULT hr = m.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(hr);
    }
    state.counters["pieces"] = m.PieceCount();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MetainfoParse)->Unit(benchmark::kMillisecond);

void BM_HasPieceMissingIn(benchmark::State& state) {
    PieceBitfield mine, theirs;
    mine.Reset(131072);
    theirs.Reset(131072);
    for (int32_t i = 0; i < 131072; i += 2) {
        mine.Set(i);
        theirs.Set(i);
    }
    theirs.Set(131071);
    for (auto _ : state) benchmark::DoNotOptimize(mine.HasPieceMissingIn(theirs));
}
BENCHMARK(BM_HasPieceMissingIn);

// Resident memory of the process in bytes.
int64_t ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

// 100 connections to a loopback peer that answers each handshake and then
// stays silent: the memory they hold once promoted and idle.
void BM_IdlePeerConnectionMemory(benchmark::State& state) {
    constexpr int kPeers = 100;
    WsaLibrary::Start();
    uint16_t port = 0;
    int listenFd = testing_support::ListenLoopback(&port);
    std::vector<int> peers;
    std::thread acceptor([&] {
        for (int i = 0; i < kPeers; ++i) {
            int fd = testing_support::AcceptWithin(listenFd, 10000);
            if (fd < 0) return;
            std::string handshake;
            if (testing_support::ReadExactly(fd, kHandshakeSize, &handshake, 10000))
                testing_support::WriteAll(fd, handshake);
            peers.push_back(fd);
        }
    });
    uint8_t infoHash[20] = {};
    RefPtr<testing_support::MemorySwarm> swarm = RefPtr<testing_support::MemorySwarm>::Adopt(
        new testing_support::MemorySwarm(std::string(16 * 1024 * 1024, 'x'), 262144, false, infoHash));
    for (auto _ : state) {
        int64_t before = ResidentBytes();
        std::vector<PeerConnection*> conns;
        for (int i = 0; i < kPeers; ++i) {
            conns.push_back(new PeerConnection(swarm.get(), 0x7F000001, port));
            if (Failed(conns.back()->StartConnection())) state.SkipWithError("connect failed");
        }
        for (PeerConnection* c : conns) {
            for (int waited = 0; !c->ReadyToPromote() && waited < 10000; ++waited) usleep(1000);
            if (Failed(c->OnHandshaked())) state.SkipWithError("promotion failed");
        }
        usleep(200000);
        int64_t after = ResidentBytes();
        state.counters["bytes_per_connection"] = static_cast<double>(after - before) / kPeers;
        state.counters["total_MB"] = static_cast<double>(after - before) / (1024.0 * 1024.0);
        // Allocated, touched or not (the receive buffer comes on top, from the pools).
        state.counters["object_bytes"] = static_cast<double>(sizeof(PeerConnection));
        for (PeerConnection* c : conns) c->CloseAndRelease();
    }
    acceptor.join();
    for (int fd : peers) close(fd);
    close(listenFd);
}
BENCHMARK(BM_IdlePeerConnectionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace updater
