// A peer connection against python3-libtorrent on loopback: a libtorrent
// seeder serves a whole file to the engine (v1 and hybrid metainfo, with and
// without its default encryption policy), and a libtorrent leecher with its
// default request pipeline completes a 256 MiB download from the engine
// without being disconnected; tinyproxy's CONNECT tunnel carries a download.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/base/clock.h"
#include "testing/memory_swarm.h"
#include "testing/real_peer.h"
#include "testing/swarm_host.h"
#include "testing/tinyproxy_fixture.h"
#include "testing/torrent_tools.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/swarm/metainfo.h"
#include "updater/engine/swarm/peer_connection.h"

namespace updater {
namespace {

using testing_support::LibtorrentPeer;
using testing_support::LibtorrentTool;
using testing_support::MemorySwarm;
using testing_support::PatternBytes;
using testing_support::ReadFileBytes;
using testing_support::Sha256Bytes;
using testing_support::TorrentFormat;

// Sets the engine's PeerConnection, working on a MemorySwarm, against a real libtorrent peer over
// loopback, with the engine downloading in two tests and serving in the other. Each test writes
// its data and metainfo to a temporary folder, starts the libtorrent side, waits for its port and
// only then opens the engine's connection to it. The swarm takes its info hash and piece length
// from the same metainfo that libtorrent was given, so both ends speak of one torrent. Drive then
// plays the part of the download's timer until the side that is downloading has everything.
constexpr uint32_t kLoopback = 0x7F000001;

class LibtorrentPeersTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but gtest still calls
    // TearDown.
    void SetUp() override {
        if (!LibtorrentTool::Available()) GTEST_SKIP() << "python3-libtorrent is not installed";
        WsaLibrary::Start();
        dir_ = testing_support::MakeTempFolder("swarm-lt");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { testing_support::RemoveFolder(dir_); }

    // Writes |data| as seed/data.bin and makes its metainfo.
    void MakeTorrent(const std::string& data, int pieceLength, TorrentFormat format, Metainfo* m) {
        // The stream is a temporary, so the file is flushed and closed at the end of its
        // statement, before the tool reads it back. ASSERT macros need a function returning void,
        // which is why the metainfo comes back through |m|.
        std::filesystem::create_directories(dir_ + "/seed");
        std::ofstream(dir_ + "/seed/data.bin", std::ios::binary) << data;
        std::string error;
        ASSERT_TRUE(
            tool_.CreateTorrent(dir_ + "/seed/data.bin", dir_ + "/data.torrent", pieceLength, format, &error))
            << error;
        ASSERT_EQ(m->LoadFile((dir_ + "/data.torrent").c_str()), S_OK);
    }
    // Ticks the connection as the download's timer would, promoting it once
    // both handshakes are through, until |done| or |timeoutMs| of real time.
    template <class Done>
    bool Drive(PeerConnection* conn, Done done, int timeoutMs) {
        // Only the sleeps are counted: 60000 allows at most 3000 rounds, and the time spent in
        // |done| and in the tick comes on top.
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (done()) return true;
            if (conn->ConnState() & CONN_CLOSED) {
                // A peer that completed may close before its status says so.
                for (int i = 0; i < 100 && !done(); ++i) Sleep(20);
                // The grace loop above lasts up to 100 x 20 ms, or 2 s. A closed connection
                // therefore still counts as success if |done| turns true by then.
                return done();
            }
            if (conn->ReadyToPromote()) {
                EXPECT_EQ(conn->OnHandshaked(), S_OK);
            }
            // No choking pass here: a peer that asks is served.
            if ((conn->TransferFlags() & PEER_INTERESTED) && (conn->TransferFlags() & AM_CHOKING))
                conn->UnchokePeer();
            conn->PeerTick(GetTickCount64());
            Sleep(20);
        }
        // Asked once more because the condition may have come true during the last sleep.
        return done();
    }

    LibtorrentTool tool_;
    std::string dir_;
};

// The data is 3158073 bytes, deliberately no multiple of either piece length: 48 pieces of 65536
// bytes or 96 of 32768, each time with a short last piece of 12345.
TEST_F(LibtorrentPeersTest, ALibtorrentSeederServesTheWholeFile) {
    struct Case {
        const char* name;
        TorrentFormat format;
        int pieceLength;
        bool plaintext;
    } cases[] = {
        {"v1, plaintext", TorrentFormat::kV1Only, 65536, true},
        {"hybrid, default encryption", TorrentFormat::kHybrid, 32768, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = PatternBytes(3 * 1024 * 1024 + 12345, 5);
        Metainfo m;
        MakeTorrent(data, c.pieceLength, c.format, &m);
        LibtorrentPeer seeder;
        std::string error;
        ASSERT_TRUE(seeder.Start(dir_ + "/data.torrent", dir_ + "/seed", c.plaintext, &error)) << error;
        uint16_t port = seeder.WaitForPort(30000);
        ASSERT_NE(port, 0);
        LibtorrentPeer::Status status;
        // Up to 1500 x 20 ms, or 30 s. An open port is not enough: libtorrent first checks the
        // files it finds on disk, and until it reports seeding it may not offer every piece.
        for (int i = 0; i < 1500 && !(seeder.ReadStatus(&status) && status.seeding); ++i) Sleep(20);
        ASSERT_TRUE(status.seeding);

        // Raw SHA-1 digests, 20 bytes a piece, laid end to end. The length is given explicitly
        // because a digest may contain zero bytes, at which a plain C string would end.
        std::string hashes(reinterpret_cast<const char*>(m.PieceHashes()),
                           static_cast<size_t>(m.PieceCount()) * 20);
        // The swarm is false for its third argument where it has to fill up, and true in the
        // leecher test, where it serves. Adopt takes over the reference from new, and the RefPtr
        // keeps the swarm alive until after the connection, which gets a bare pointer, is
        // released.
        RefPtr<MemorySwarm> swarm =
            RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data, m.PieceLength(), false, m.InfoHash(), hashes));
        PeerConnection* conn = new PeerConnection(swarm.get(), kLoopback, port);
        ASSERT_EQ(conn->StartConnection(), S_OK);
        // EXPECT rather than ASSERT, so that after a failure the connection is still released and
        // the seeder stopped.
        EXPECT_TRUE(Drive(
            conn, [&] { return swarm->Complete(); }, 60000))
            << "closed with " << GetErrorText(conn->CloseReason());
        EXPECT_EQ(swarm->HashFailures(), 0);
        EXPECT_TRUE(Sha256Bytes(swarm->Content()) == Sha256Bytes(data));
        // Has to be read before CloseAndRelease: finishing the download must not by itself have
        // closed the connection.
        EXPECT_EQ(conn->ConnState() & CONN_CLOSED, 0u);
        conn->CloseAndRelease();
        // The seeder stops before its folder goes, and the next case writes its own seed folder.
        seeder.Stop();
        testing_support::RemoveFolder(dir_ + "/seed");
    }
}

// The engine dials out here too, although it is the one that serves. 256 MiB in pieces of 262144
// bytes makes 1024 pieces, and Drive unchokes the leecher once it shows interest.
TEST_F(LibtorrentPeersTest, ALibtorrentLeecherCompletes256MiBWithoutBeingDisconnected) {
    const std::string data = PatternBytes(256u * 1024 * 1024, 9);
    Metainfo m;
    MakeTorrent(data, 262144, TorrentFormat::kHybrid, &m);
    std::filesystem::create_directories(dir_ + "/leech");
    LibtorrentPeer leecher;
    std::string error;
    ASSERT_TRUE(leecher.Start(dir_ + "/data.torrent", dir_ + "/leech", false, &error)) << error;
    uint16_t port = leecher.WaitForPort(30000);
    ASSERT_NE(port, 0);

    RefPtr<MemorySwarm> swarm =
        RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data, m.PieceLength(), true, m.InfoHash()));
    PeerConnection* conn = new PeerConnection(swarm.get(), kLoopback, port);
    ASSERT_EQ(conn->StartConnection(), S_OK);
    LibtorrentPeer::Status status;
    // Completion is read from libtorrent's status, since the engine's swarm holds all the data
    // from the start and would say nothing about progress.
    EXPECT_TRUE(Drive(
        conn, [&] { return leecher.ReadStatus(&status) && status.seeding; }, 240000))
        << "closed with " << GetErrorText(conn->CloseReason()) << "; libtorrent: " << status.lastDisconnect;
    EXPECT_EQ(status.disconnects, 0) << status.lastDisconnect;
    // Once it has everything, libtorrent may drop the engine as a fellow seed.
    if (conn->ConnState() & CONN_CLOSED) {
        // A close is accepted only with this reason; any other would mean that the connection
        // ended for something else than the peer leaving.
        EXPECT_EQ(conn->CloseReason(), UPD_E_PEER_CLOSED) << GetErrorText(conn->CloseReason());
    }
    EXPECT_EQ(conn->ErrorScore(), 0);
    conn->CloseAndRelease();
    leecher.Stop();
    // Compared after Stop, so that the file is read when the leecher is done with it.
    EXPECT_TRUE(Sha256Bytes(ReadFileBytes(dir_ + "/leech/data.bin")) == Sha256Bytes(data));
}

// The proxy is declared first and so destroyed last, after the seeder and the swarm.
TEST_F(LibtorrentPeersTest, ThroughTinyproxyALibtorrentSeederServesTheFile) {
    testing_support::TinyproxyFixture proxy;
    ASSERT_TRUE(proxy.Start()) << proxy.Error();
    const std::string data = PatternBytes(1024 * 1024 + 777, 3);
    Metainfo m;
    MakeTorrent(data, 65536, TorrentFormat::kV1Only, &m);
    LibtorrentPeer seeder;
    std::string error;
    ASSERT_TRUE(seeder.Start(dir_ + "/data.torrent", dir_ + "/seed", true, &error)) << error;
    uint16_t port = seeder.WaitForPort(30000);
    ASSERT_NE(port, 0);
    LibtorrentPeer::Status status;
    for (int i = 0; i < 1500 && !(seeder.ReadStatus(&status) && status.seeding); ++i) Sleep(20);
    ASSERT_TRUE(status.seeding);

    std::string hashes(reinterpret_cast<const char*>(m.PieceHashes()),
                       static_cast<size_t>(m.PieceCount()) * 20);
    RefPtr<MemorySwarm> swarm =
        RefPtr<MemorySwarm>::Adopt(new MemorySwarm(data, m.PieceLength(), false, m.InfoHash(), hashes));
    PeerConnection* conn = new PeerConnection(swarm.get(), kLoopback, port);
    // Set before StartConnection, which makes the first contact. The connection keeps the seeder's
    // port as its target; the proxy's port only says where to ask for the tunnel.
    conn->SetProxy(kLoopback, proxy.Port());
    ASSERT_EQ(conn->StartConnection(), S_OK);
    EXPECT_TRUE(Drive(
        conn, [&] { return swarm->Complete(); }, 60000))
        << "closed with " << GetErrorText(conn->CloseReason());
    EXPECT_TRUE(Sha256Bytes(swarm->Content()) == Sha256Bytes(data));
    conn->CloseAndRelease();
}

}  // namespace
}  // namespace updater
