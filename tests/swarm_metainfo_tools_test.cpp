// Metainfo made by standard tools (mktorrent, transmission-create,
// libtorrent's create_torrent in v1-only and hybrid form) parses to the info
// hash, piece count and sizes that libtorrent itself reads from the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "testing/real_peer.h"
#include "testing/torrent_tools.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/swarm/metainfo.h"

namespace updater {
namespace {

using testing_support::LibtorrentTool;
using testing_support::TorrentFacts;
using testing_support::TorrentFormat;

// Checks the engine's Metainfo parser against libtorrent's reading of the same torrent files, so
// that no expected hashes or counts have to be written down here. The fixture fills a single file
// and a small folder from fixed seeds, which gives the same bytes on every run. The first two
// tests have a tool make metainfo from them and pass it to ExpectAgreement, while the last expects
// a v2-only file to be refused.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

class MetainfoToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LibtorrentTool::Available()) GTEST_SKIP() << "python3-libtorrent is not installed";
        dir_ = testing_support::MakeTempFolder("metainfo-tools");
        ASSERT_FALSE(dir_.empty());
        single_ = RandomBytes(300000, 1);
        // Each stream is a temporary that closes at the end of its statement, so the tools find
        // complete files.
        std::ofstream(dir_ + "/single.bin", std::ios::binary) << single_;
        std::filesystem::create_directory(dir_ + "/folder");
        // None of the folder's sizes fills whole pieces, so file boundaries matter: with pieces of
        // 16384 bytes, a.bin's 50000 need 15536 bytes of padding to reach 65536 in a hybrid
        // torrent.
        std::ofstream(dir_ + "/folder/a.bin", std::ios::binary) << RandomBytes(50000, 2);
        std::ofstream(dir_ + "/folder/b.bin", std::ios::binary) << RandomBytes(70001, 3);
        std::ofstream(dir_ + "/folder/c.bin", std::ios::binary) << RandomBytes(1, 4);
    }
    void TearDown() override { testing_support::RemoveFolder(dir_); }

    // The engine's reading of |torrent| agrees with libtorrent's.
    void ExpectAgreement(const std::string& torrent, bool singleFile) {
        TorrentFacts facts;
        std::string error;
        ASSERT_TRUE(tool_.Describe(torrent, &facts, &error)) << error;
        Metainfo m;
        ASSERT_EQ(m.LoadFile(torrent.c_str()), S_OK) << torrent;
        // Two hex digits for each digest byte and one place for the terminating zero.
        char hex[2 * kSha1Size + 1];
        DigestToHex(m.InfoHash(), kSha1Size, hex);
        // These are EXPECTs, so one run shows every field that differs, not just the first.
        EXPECT_EQ(hex, facts.infoHashV1) << torrent;
        EXPECT_EQ(m.TotalSize(), facts.totalSize) << torrent;
        EXPECT_EQ(m.PieceLength(), facts.pieceLength) << torrent;
        EXPECT_EQ(m.PieceCount(), facts.pieceCount) << torrent;
        EXPECT_EQ(m.FileCount(), facts.fileCount) << torrent;
        // single_ holds the bytes of single.bin alone, so there is nothing in memory to hash a
        // folder's pieces from.
        if (!singleFile) return;
        // The piece hashes are those of the data, piece by piece.
        for (int32_t i = 0; i < m.PieceCount(); ++i) {
            uint8_t digest[kSha1Size];
            // PieceSize gives the shorter length of the last piece, without which the hash would
            // read past the data. At 32768 bytes a piece, piece 9 starts at 294912 and has 5088 of
            // the 300000 bytes left.
            Sha1Digest(single_.data() + static_cast<size_t>(i) * static_cast<size_t>(m.PieceLength()),
                       static_cast<size_t>(m.PieceSize(i)), digest);
            ASSERT_EQ(Sha1Compare(digest, m.PieceHashes() + 20 * i), 0) << torrent << " piece " << i;
        }
    }

    LibtorrentTool tool_;
    std::string dir_;
    std::string single_;
};

TEST_F(MetainfoToolsTest, LibtorrentMetainfoAgreesInV1AndHybridForm) {
    struct Case {
        const char* source;
        const char* out;
        int pieceLength;
        TorrentFormat format;
    } cases[] = {
        {"single.bin", "lt-v1.torrent", 32768, TorrentFormat::kV1Only},
        {"single.bin", "lt-hybrid.torrent", 16384, TorrentFormat::kHybrid},
        // Hybrid folders get pad files in the v1 file list.
        {"folder", "lt-folder.torrent", 16384, TorrentFormat::kHybrid},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(
            tool_.CreateTorrent(dir_ + "/" + c.source, dir_ + "/" + c.out, c.pieceLength, c.format, &error))
            << error;
        // Made a std::string first, since comparing two char pointers with == would compare
        // addresses and not text.
        ExpectAgreement(dir_ + "/" + c.out, std::string(c.source) == "single.bin");
    }
}

// SetUp looks only for libtorrent, so each of these tools has to succeed here or the test ends at
// that point.
TEST_F(MetainfoToolsTest, MktorrentAndTransmissionMetainfoAgree) {
    std::string error;
    ASSERT_TRUE(
        testing_support::MakeTorrentWithMktorrent(dir_ + "/single.bin", dir_ + "/mk.torrent", 15, &error))
        << error;
    ExpectAgreement(dir_ + "/mk.torrent", true);
    ASSERT_TRUE(
        testing_support::MakeTorrentWithMktorrent(dir_ + "/folder", dir_ + "/mk-folder.torrent", 16, &error))
        << error;
    ExpectAgreement(dir_ + "/mk-folder.torrent", false);
    ASSERT_TRUE(
        testing_support::MakeTorrentWithTransmission(dir_ + "/single.bin", dir_ + "/tr.torrent", 16, &error))
        << error;
    ExpectAgreement(dir_ + "/tr.torrent", true);
}

// A v2-only torrent carries SHA-256 hash trees and no v1 list of SHA-1 piece hashes, which is what
// PieceHashes hands out. Loading must fail with this very error, not yield an empty torrent.
TEST_F(MetainfoToolsTest, AV2OnlyMetainfoHasNoPiecesForTheEngine) {
    std::string error;
    ASSERT_TRUE(tool_.CreateTorrent(dir_ + "/single.bin", dir_ + "/v2.torrent", 16384, TorrentFormat::kV2Only,
                                    &error))
        << error;
    Metainfo m;
    EXPECT_EQ(m.LoadFile((dir_ + "/v2.torrent").c_str()), UPD_E_METAINFO);
}

}  // namespace
}  // namespace updater
