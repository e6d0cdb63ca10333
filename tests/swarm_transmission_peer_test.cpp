// A peer connection dials transmission-cli seeding on loopback and downloads
// the whole file from it. (Transmission unchokes on its 10 s rechoke, so the
// first blocks come some seconds after the handshake.)
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "platform/base/clock.h"
#include "testing/memory_swarm.h"
#include "testing/real_peer.h"
#include "testing/torrent_tools.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/swarm/metainfo.h"
#include "updater/engine/swarm/peer_connection.h"

namespace updater {
namespace {

TEST(TransmissionPeer, ATransmissionSeederServesTheEngine) {
    if (testing_support::FindProgram("transmission-cli").empty())
        GTEST_SKIP() << "transmission-cli is not installed";
    WsaLibrary::Start();
    const std::string dir = testing_support::MakeTempFolder("swarm-tr");
    ASSERT_FALSE(dir.empty());
    std::mt19937 gen(21);
    std::string data(1024 * 1024 + 4321, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    std::ofstream(dir + "/data.bin", std::ios::binary) << data;
    std::string error;
    ASSERT_TRUE(
        testing_support::MakeTorrentWithTransmission(dir + "/data.bin", dir + "/data.torrent", 32, &error))
        << error;
    Metainfo m;
    ASSERT_EQ(m.LoadFile((dir + "/data.torrent").c_str()), S_OK);

    testing_support::TransmissionSeeder seeder;
    ASSERT_TRUE(seeder.Start(dir + "/data.torrent", dir, &error)) << error;
    std::string hashes(reinterpret_cast<const char*>(m.PieceHashes()),
                       static_cast<size_t>(m.PieceCount()) * 20);
    RefPtr<testing_support::MemorySwarm> swarm = RefPtr<testing_support::MemorySwarm>::Adopt(
        new testing_support::MemorySwarm(data, m.PieceLength(), false, m.InfoHash(), hashes));
    // As the download's timer would: promote, then tick until complete. While
    // it still verifies its data, transmission drops peers: dial again then.
    PeerConnection* conn = nullptr;
    for (int waited = 0, dials = 0; waited < 150000 && !swarm->Complete(); waited += 20) {
        if (!conn || ((conn->ConnState() & CONN_CLOSED) && swarm->PiecesHeld() == 0 && dials < 40)) {
            if (conn) {
                conn->CloseAndRelease();
                Sleep(250);
            }
            conn = new PeerConnection(swarm.get(), 0x7F000001, seeder.Port());
            ASSERT_EQ(conn->StartConnection(), S_OK);
            ++dials;
        }
        if (conn->ConnState() & CONN_CLOSED) break;
        if (conn->ReadyToPromote()) {
            EXPECT_EQ(conn->OnHandshaked(), S_OK);
        }
        conn->PeerTick(GetTickCount64());
        Sleep(20);
    }
    EXPECT_TRUE(swarm->Complete()) << "closed with " << GetErrorText(conn->CloseReason());
    EXPECT_TRUE(swarm->Content() == data);
    EXPECT_EQ(swarm->HashFailures(), 0);
    conn->CloseAndRelease();
    seeder.Stop();
    testing_support::RemoveFolder(dir);
}

}  // namespace
}  // namespace updater
