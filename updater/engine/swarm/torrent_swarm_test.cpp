/*
 * Runs the swarm against real files in a temporary directory and real loopback sockets, besides
 * checking its mode rule on its own. A fixture builds metainfo from generated bytes and starts a
 * swarm on it; scripted peers then enter as tracker candidates, and a scripted HTTP server enters
 * through the host's site registry. Results are read from the swarm's counters, the files on disk
 * and what the scripts recorded. Work on other threads is awaited by polling, while the seed clock
 * tests move a fake clock and call the tick themselves. The swarm is reset before the scheduler it
 * uses shuts down.
 */
#include "updater/engine/swarm/torrent_swarm.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/base/clock.h"
#include "testing/http_script_server.h"
#include "testing/real_peer.h"
#include "testing/swarm_host.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/temp_dir_for_test.h"
#include "updater/engine/swarm/peer_connection.h"
#include "updater/engine/swarm/peer_wire.h"

namespace updater {
namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

using testing_support::MakeSingleFileMetainfo;
using testing_support::PatternBytes;
using testing_support::SwarmHostForTest;

constexpr uint32_t kLoopback = 0x7F000001;

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Polls about every 10 ms and asks once more after the last sleep, so a condition met at the very
// end still counts. A test can also expect false, which then costs the whole timeout.
template <class Done>
bool WaitFor(Done done, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

TEST(SwarmModeTest, EndgameFollowsMissingPiecesAgainstConnectedPeers) {
    // The rows pin down the gap between entering and leaving. With 4 peers, 3 missing pieces start
    // endgame and 5 end it, while exactly 4 leave either mode as it is, so the swarm does not flip
    // back and forth at the boundary. First pick and seeding are not touched by the counts.
    struct Case {
        int mode;
        int32_t missing;
        int connected;
        int expected;
    } cases[] = {
        {SWARM_DOWNLOADING, 3, 4, SWARM_ENDGAME},     {SWARM_DOWNLOADING, 5, 4, SWARM_DOWNLOADING},
        {SWARM_DOWNLOADING, 4, 4, SWARM_DOWNLOADING}, {SWARM_ENDGAME, 5, 4, SWARM_DOWNLOADING},
        {SWARM_ENDGAME, 4, 4, SWARM_ENDGAME},         {SWARM_FIRST_PICK, 1, 4, SWARM_FIRST_PICK},
        {SWARM_SEEDING, 0, 4, SWARM_SEEDING},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextSwarmMode(c.mode, c.missing, c.connected), c.expected)
            << c.mode << " " << c.missing << "/" << c.connected;
    }
    // The argument is the number of accepted incoming connections: while there are none, twice as
    // many peers are wanted.
    EXPECT_EQ(WantedPeers(0), 40);
    EXPECT_EQ(WantedPeers(1), 20);
}

class TorrentSwarmTest : public ::testing::Test {
protected:
    void SetUp() override {
        WsaLibrary::Start();
        host_ = RefPtr<SwarmHostForTest>::Adopt(new SwarmHostForTest());
    }
    void TearDown() override {
        // Reset comes before the reference is dropped, and the null check covers tests that have
        // already let go of their swarm.
        if (swarm_) swarm_->Reset();
        swarm_.Reset();
    }
    // Builds a new swarm without starting it, so a test can set up scripted peers from meta_
    // first. It may be called again in a loop once the previous swarm has been reset.
    void Make(const std::string& data, int32_t pieceLength, TorrentSwarmParts parts = {}) {
        data_ = data;
        std::string bytes = MakeSingleFileMetainfo(data, pieceLength);
        ASSERT_EQ(meta_.LoadBuffer(bytes.data(), static_cast<int64_t>(bytes.size())), S_OK);
        // The literal has exactly the 20 characters of a peer id; its terminator is not copied.
        std::memcpy(parts.peerId, "-QX0002-swarmtest000", kPeerIdSize);
        swarm_ = RefPtr<TorrentSwarm>::Adopt(new TorrentSwarm(host_.get(), std::move(parts)));
    }
    // The pointers handed over refer to fixture members or to the caller's digest, which all
    // outlive the call.
    HRESULT Start(uint32_t options = 0, const char* url = "/data.bin", const uint8_t* md5 = nullptr) {
        TorrentSwarmStart s;
        s.md5 = md5;
        s.metainfo = &meta_;
        s.path = target_.c_str();
        s.url = url;
        s.options = options;
        return swarm_->Restart(s);
    }
    // Reads the finished file if it has its final name, and otherwise the part file.
    std::string Content() { return ReadFileBytes(Exists(target_) ? target_ : part_); }

    // The order matters: target_ is built from dir_ and part_ from target_. On destruction swarm_
    // goes first, while its host and the directory still exist.
    TempDirForTest dir_;
    std::string target_ = dir_ / "data.bin";
    std::string part_ = target_ + ".qx_part";
    std::string data_;
    Metainfo meta_;
    RefPtr<SwarmHostForTest> host_;
    RefPtr<TorrentSwarm> swarm_;
};

// Each row puts one state on disk and checks the start result, the mode, which of the two files
// remains and how many pieces are left to fetch.
TEST_F(TorrentSwarmTest, WhatIsOnDiskDecidesHowTheSwarmStarts) {
    enum Disk { kNothing, kTargetComplete, kTargetWrongSize, kPartComplete, kPartHalf };
    struct Case {
        const char* name;
        Disk disk;
        uint32_t options;
        HRESULT result;
        int mode;
        bool targetAfter;
        bool partAfter;
        // Checked only where the start succeeds.
        int32_t missing;
    } cases[] = {
        {"nothing on disk", kNothing, 0, S_OK, SWARM_FIRST_PICK, false, true, 8},
        {"nothing, no HTTP start", kNothing, SWARM_OPT_NO_HTTP_START, UPD_E_DOWNLOAD_INCOMPLETE,
         SWARM_STOPPED, false, true, 0},
        {"complete target seeds in place", kTargetComplete, 0, S_OK, SWARM_SEEDING, true, false, 0},
        {"wrong-size target becomes the part", kTargetWrongSize, 0, S_OK, SWARM_FIRST_PICK, false, true, 7},
        {"wrong-size target, no HTTP start", kTargetWrongSize, SWARM_OPT_NO_HTTP_START, UPD_E_FILE_LENGTH,
         SWARM_STOPPED, true, false, 0},
        {"verified part is renamed and seeds", kPartComplete, 0, S_OK, SWARM_SEEDING, true, false, 0},
        {"half a part keeps its pieces", kPartHalf, 0, S_OK, SWARM_FIRST_PICK, false, true, 4},
    };
    const int32_t pieceLength = 32768;
    // Eight pieces, 261144 bytes in all, so the last piece is 1000 bytes short of 32768. That
    // exercises the arithmetic of an uneven end.
    const std::string data = PatternBytes(8 * pieceLength - 1000, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target_);
        std::filesystem::remove(part_);
        // The host is shared by all rows, so its count of pokes has to start from zero each time.
        host_->pokes = 0;
        if (c.disk == kTargetComplete) WriteFileBytes(target_, data);
        // The first piece of a too-short target still matches.
        if (c.disk == kTargetWrongSize) WriteFileBytes(target_, data.substr(0, pieceLength + 100));
        if (c.disk == kPartComplete) WriteFileBytes(part_, data);
        // The file has its full length but the wrong bytes from piece 4 on, so only hashing, not
        // the size, can show that four pieces are missing.
        if (c.disk == kPartHalf)
            WriteFileBytes(part_,
                           data.substr(0, 4 * pieceLength) + std::string(data.size() - 4 * pieceLength, 'x'));
        Make(data, pieceLength);
        // The message is evaluated only if the comparison fails, so a passing row starts its swarm
        // once.
        EXPECT_EQ(Start(c.options), c.result) << GetErrorText(Start(c.options));
        EXPECT_EQ(swarm_->Mode(), c.mode);
        EXPECT_EQ(Exists(target_), c.targetAfter);
        EXPECT_EQ(Exists(part_), c.partAfter);
        if (c.result == S_OK) {
            EXPECT_EQ(swarm_->MissingPieces(), c.missing);
            EXPECT_EQ(swarm_->IsComplete(), c.missing == 0);
            EXPECT_EQ(swarm_->FileSize(), static_cast<int64_t>(data.size()));
            // A swarm that is complete at its start pokes the host once; one that still has to
            // download does not.
            EXPECT_EQ(host_->pokes.load(), c.missing == 0 ? 1 : 0);
            int64_t lastShort = static_cast<int64_t>(8) * pieceLength - static_cast<int64_t>(data.size());
            // The short last piece is among the missing ones in each incomplete row, so its 1000
            // bytes come off once: 4 missing pieces leave 4 * 32768 - 1000 = 130072 bytes.
            EXPECT_EQ(swarm_->BytesLeft(), c.missing == 0 ? 0 : c.missing * int64_t{pieceLength} - lastShort);
        } else {
            EXPECT_EQ(swarm_->Result(), c.result);
            EXPECT_EQ(swarm_->FileSize(), 0);
        }
        swarm_->Reset();
        swarm_.Reset();
    }
}

TEST_F(TorrentSwarmTest, ASeedServesReadsUntilStoppedAndNotAfter) {
    const std::string data = PatternBytes(3 * 32768, 3);
    WriteFileBytes(target_, data);
    Make(data, 32768);
    ASSERT_EQ(Start(), S_OK);
    ASSERT_TRUE(swarm_->IsComplete());
    uint8_t block[16384];
    // The second half of the last piece: offset 16384 plus 16384 bytes ends exactly at the piece's
    // 32768.
    ASSERT_EQ(swarm_->ReadBlock(2, 16384, block, 16384), S_OK);
    EXPECT_EQ(std::memcmp(block, data.data() + 2 * 32768 + 16384, 16384), 0);
    EXPECT_FALSE(swarm_->ReadBlock(2, 16385, block, 16384) == S_OK);  // past the piece
    swarm_->Stop();
    EXPECT_EQ(swarm_->Mode(), SWARM_STOPPED);
    // The file is still on disk, so the refusal comes from the stopped state and not from missing
    // data.
    EXPECT_NE(swarm_->ReadBlock(0, 0, block, 16384), S_OK);
    EXPECT_FALSE(swarm_->HasPiece(0));
}

TEST_F(TorrentSwarmTest, AFileCompleteAtStartIsSeededOnlyWhenItMatchesTheCallersMd5) {
    const std::string data = PatternBytes(3 * 32768 + 7, 19);
    uint8_t right[kMd5Size], wrong[kMd5Size];
    Md5Digest(data.data(), data.size(), right);
    std::memcpy(wrong, right, kMd5Size);
    // One flipped bit is enough to make it a different digest.
    wrong[5] ^= 1;
    struct Case {
        const char* name;
        const uint8_t* md5;
        HRESULT result;
    } cases[] = {{"no digest", nullptr, S_OK},
                 {"the right digest", right, S_OK},
                 {"another digest", wrong, UPD_E_MD5_MISMATCH}};
    // Each row begins with the same complete part file, whose pieces all match the metainfo, so
    // the digest alone decides the outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target_);
        WriteFileBytes(part_, data);
        Make(data, 32768);
        EXPECT_EQ(Start(0, "/data.bin", c.md5), c.result);
        EXPECT_EQ(swarm_->IsComplete(), c.result == S_OK);
        EXPECT_EQ(Exists(target_), c.result == S_OK);
        EXPECT_EQ(Exists(part_), c.result != S_OK);  // kept for the caller to judge
        swarm_->Reset();
        swarm_.Reset();
    }
}

// ---------------------------------------------------------------------------
// Peers that the test scripts: a seeder on a loopback port that answers
// every request, with every block corrupted when hostile; a holding one
// takes requests and never answers them, and records what it is asked and
// what is cancelled.

class ScriptedSeeder {
public:
    // The kind sets how a request is treated: answered truly, answered with a damaged block, or
    // only written down.
    enum Kind { kHonest, kHostile, kHolding };
    using Block = std::pair<uint32_t, uint32_t>;  // index, begin

    ScriptedSeeder(const std::string& data, const Metainfo& meta, Kind kind)
        : data_(data),
          pieceLength_(meta.PieceLength()),
          pieceCount_(meta.PieceCount()),
          hostile_(kind == kHostile),
          holding_(kind == kHolding) {
        std::memcpy(infoHash_, meta.InfoHash(), kSha1Size);
        listen_ = testing_support::ListenLoopback(&port_);
        // Started last, because Run uses the listening socket and the info hash as soon as it
        // begins.
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedSeeder() {
        // The socket is closed only after the join, since the thread may still be accepting on it.
        // The thread's waits last 100 ms at a time, so it soon notices stop_.
        stop_ = true;
        thread_.join();
        if (listen_ >= 0) close(listen_);
    }
    uint16_t Port() const { return port_; }
    int Served() const { return served_.load(); }
    int Connections() const { return connections_.load(); }
    std::set<Block> Requested() {
        // The sets are returned as copies made under the mutex, because the seeder's thread may be
        // adding to them.
        std::lock_guard<std::mutex> g(mutex_);
        return requested_;
    }
    std::set<Block> Cancelled() {
        std::lock_guard<std::mutex> g(mutex_);
        return cancelled_;
    }

private:
    void Run() {
        while (!stop_) {
            int fd = testing_support::AcceptWithin(listen_, 100);
            if (fd < 0) continue;
            ++connections_;
            // One connection is served at a time, and the next is accepted only after this one
            // ends.
            Serve(fd);
            close(fd);
        }
    }
    // Returns true only with exactly n bytes; a stop, an error or the end of the stream gives
    // false. It never reads beyond n, so the next message stays in the socket.
    bool ReadSome(int fd, size_t n, std::string* out) {
        out->clear();
        while (out->size() < n) {
            if (stop_) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[65536];
            ssize_t got = read(fd, buf, std::min(sizeof(buf), n - out->size()));
            if (got <= 0) return false;
            out->append(buf, static_cast<size_t>(got));
        }
        return true;
    }
    static std::string Be32(uint32_t v) {
        uint32_t n = htonl(v);
        return std::string(reinterpret_cast<char*>(&n), 4);
    }
    void Serve(int fd) {
        std::string hs;
        // The handshake is only consumed, not checked, as the swarm under test is its sender.
        if (!ReadSome(fd, kHandshakeSize, &hs)) return;
        uint8_t mine[kHandshakeSize];
        // Each seeder its own id: peers with one id count as one peer.
        char id[kPeerIdSize + 1];
        // Eight characters of prefix, one letter for the kind and the port padded to 11 digits
        // make the 20 characters of an id.
        std::snprintf(id, sizeof(id), "-XX0001-%c%011u",
                      hostile_   ? 'h'
                      : holding_ ? 'w'
                                 : 'o',
                      static_cast<unsigned>(port_));
        BuildHandshake(infoHash_, reinterpret_cast<const uint8_t*>(id), mine);
        std::string out(reinterpret_cast<char*>(mine), kHandshakeSize);
        std::string bits(static_cast<size_t>((pieceCount_ + 7) / 8), '\0');
        // Piece 0 is the highest bit of the first byte: 8 pieces give 0xFF, and 6 pieces give 0xFC
        // with the spare bits left clear.
        for (int i = 0; i < pieceCount_; ++i)
            bits[static_cast<size_t>(i / 8)] |= static_cast<char>(0x80 >> (i % 8));
        // The length prefix counts the type byte as well as the bits, hence the added one.
        out += Be32(static_cast<uint32_t>(bits.size() + 1)) + '\x05' + bits;
        out += Be32(1) + '\x01';  // unchoke
        if (!testing_support::WriteAll(fd, out)) return;
        std::string len, body;
        while (ReadSome(fd, 4, &len)) {
            uint32_t n;
            std::memcpy(&n, len.data(), 4);
            n = ntohl(n);
            // A length of zero is a keep-alive and has no type byte to look at.
            if (n == 0) continue;
            if (n > 1 << 20 || !ReadSome(fd, n, &body)) return;
            // Requests (6) and cancels (8) have the same form: one type byte and three 4-byte
            // numbers, 13 bytes in all. Other messages are read and ignored.
            if ((body[0] != 6 && body[0] != 8) || n != 13) continue;
            uint32_t index, begin, length;
            std::memcpy(&index, &body[1], 4);
            std::memcpy(&begin, &body[5], 4);
            std::memcpy(&length, &body[9], 4);
            index = ntohl(index);
            begin = ntohl(begin);
            length = ntohl(length);
            // A holder files requests and cancels in separate sets, so that a test can compare
            // them. The other kinds note cancels too, but answer requests.
            if (holding_ || body[0] == 8) {
                std::lock_guard<std::mutex> g(mutex_);
                (body[0] == 6 ? requested_ : cancelled_).insert(Block{index, begin});
                continue;
            }
            std::string block = data_.substr(static_cast<size_t>(index) * pieceLength_ + begin, length);
            // XOR with a nonzero value always changes the byte, so no block from a hostile seeder
            // is intact and each piece built from them fails its hash.
            if (hostile_) block[0] = static_cast<char>(block[0] ^ 0x55);
            // The prefix covers the type byte, two 4-byte numbers and the block, so 16384 bytes of
            // data give 16393.
            std::string piece = Be32(9 + length) + '\x07' + Be32(index) + Be32(begin) + block;
            if (!testing_support::WriteAll(fd, piece)) return;
            // Counted only once the whole block has been written.
            ++served_;
        }
    }

    std::string data_;
    int32_t pieceLength_;
    int32_t pieceCount_;
    bool hostile_;
    bool holding_;
    uint8_t infoHash_[kSha1Size];
    uint16_t port_ = 0;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0}, connections_{0};
    std::mutex mutex_;
    std::set<Block> requested_, cancelled_;
    // Declared last, so that everything the thread uses is constructed before it.
    std::thread thread_;
};

// Address and port are in network byte order, the form in which AddCandidates copies them to the
// tables.
TrackerPeer Candidate(uint16_t port) {
    return TrackerPeer{htonl(kLoopback), htons(port)};
}

TEST_F(TorrentSwarmTest, AHostilePeersCorruptPiecesFailAreRebuiltFromAnHonestPeerAndTheHostileOneIsBanned) {
    const std::string data = PatternBytes(8 * 32768, 11);
    Make(data, 32768);
    ScriptedSeeder hostile(data, meta_, ScriptedSeeder::kHostile);
    ScriptedSeeder honest(data, meta_, ScriptedSeeder::kHonest);
    ASSERT_EQ(Start(), S_OK);
    // The hostile peer is alone at first, so it is the only contributor to each failed piece and
    // the blame can fall on nobody else.
    TrackerPeer first = Candidate(hostile.Port());
    swarm_->AddCandidates(&first, 1);
    EXPECT_TRUE(WaitFor([&] { return swarm_->IsBanned(kLoopback, hostile.Port()); }, 20000));
    EXPECT_GE(swarm_->HashFailures(), 2);
    // With null records ListPeers only counts, and zero shows that the banned peer has also been
    // disconnected.
    EXPECT_EQ(swarm_->ListPeers(nullptr, 0), 0);
    TrackerPeer second = Candidate(honest.Port());
    swarm_->AddCandidates(&second, 1);
    swarm_->AddCandidates(&first, 1);  // banned: not dialled again
    EXPECT_TRUE(WaitFor([&] { return swarm_->IsComplete(); }, 30000));
    EXPECT_TRUE(Content() == data);
    EXPECT_TRUE(Exists(target_));
    // A second connection here would mean that the ban did not stop the address from being dialled
    // again.
    EXPECT_EQ(hostile.Connections(), 1);
    // Each failed piece was stored once and fetched again; nothing else twice.
    EXPECT_EQ(swarm_->StoredBytes(),
              static_cast<int64_t>(data.size()) + swarm_->HashFailures() * int64_t{32768});
}

TEST_F(TorrentSwarmTest, TheWholeFileMustMatchTheCallersMd5BeforeItTakesTheTargetsName) {
    const std::string data = PatternBytes(4 * 32768 + 100, 13);
    uint8_t right[kMd5Size];
    Md5Digest(data.data(), data.size(), right);
    uint8_t wrong[kMd5Size];
    std::memcpy(wrong, right, kMd5Size);
    wrong[0] ^= 1;
    struct Case {
        const char* name;
        const uint8_t* md5;
        bool complete;
    } cases[] = {
        {"no digest", nullptr, true}, {"the right digest", right, true}, {"another digest", wrong, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target_);
        std::filesystem::remove(part_);
        host_->pokes = 0;
        Make(data, 32768);
        ScriptedSeeder seeder(data, meta_, ScriptedSeeder::kHonest);
        // With nothing on disk even the wrong digest starts well, as it can be compared only when
        // the file is whole.
        ASSERT_EQ(Start(0, "/data.bin", c.md5), S_OK);
        TrackerPeer p = Candidate(seeder.Port());
        swarm_->AddCandidates(&p, 1);
        // The poke is awaited rather than completion, because with the wrong digest the swarm ends
        // without ever being complete.
        ASSERT_TRUE(WaitFor([&] { return host_->pokes.load() > 0; }, 20000));
        EXPECT_EQ(swarm_->IsComplete(), c.complete);
        EXPECT_EQ(swarm_->Result(), c.complete ? S_OK : UPD_E_MD5_MISMATCH);
        EXPECT_EQ(swarm_->Mode(), c.complete ? SWARM_SEEDING : SWARM_STOPPED);
        EXPECT_EQ(Exists(target_), c.complete);
        // A file with the wrong digest keeps its part name, so it is never seen under the
        // target's.
        EXPECT_EQ(Exists(part_), !c.complete);
        swarm_->Reset();
        swarm_.Reset();
    }
}

// Three peers take requests and never answer; once fewer pieces are missing
// than peers are connected, the honest peer is asked for their blocks too,
// each block is stored once, and every request left with a holder is
// cancelled.
TEST_F(TorrentSwarmTest, InEndgameTheLastBlocksComeFromAnotherPeerAndTheDuplicatesAreCancelled) {
    // The last piece has 32268 bytes, so it still splits in two: one block of 16384 and one of
    // 15884.
    const std::string data = PatternBytes(6 * 32768 - 500, 17);  // 6 pieces of 2 blocks
    Make(data, 32768);
    ScriptedSeeder holders[] = {{data, meta_, ScriptedSeeder::kHolding},
                                {data, meta_, ScriptedSeeder::kHolding},
                                {data, meta_, ScriptedSeeder::kHolding}};
    ScriptedSeeder honest(data, meta_, ScriptedSeeder::kHonest);
    ASSERT_EQ(Start(), S_OK);
    for (ScriptedSeeder& h : holders) {
        TrackerPeer p = Candidate(h.Port());
        swarm_->AddCandidates(&p, 1);
    }
    // Each holder sits on the blocks of one piece before the honest peer comes.
    ASSERT_TRUE(WaitFor(
        [&] {
            // Two requests are the two blocks of one piece, so at this point each holder has
            // something that it will never deliver.
            for (ScriptedSeeder& h : holders)
                if (h.Requested().size() < 2) return false;
            return true;
        },
        20000));
    // A set, so a block that was asked of two holders counts once.
    std::set<ScriptedSeeder::Block> held;
    for (ScriptedSeeder& h : holders)
        for (const ScriptedSeeder::Block& b : h.Requested()) held.insert(b);
    TrackerPeer p = Candidate(honest.Port());
    swarm_->AddCandidates(&p, 1);
    ASSERT_TRUE(WaitFor(
        [&] {
            // Ticking on every poll means that the change to endgame need not wait for the timer.
            // With the honest peer there are 4 connections, so endgame begins once only the 3 held
            // pieces are missing.
            swarm_->OnTick();
            return swarm_->IsComplete();
        },
        30000))
        << swarm_->MissingPieces() << " missing, mode " << swarm_->Mode();
    EXPECT_TRUE(Content() == data);
    EXPECT_EQ(swarm_->StoredBytes(), static_cast<int64_t>(data.size()));  // no block stored twice
    // Three pieces were not held, which makes 6 blocks; with 6 held blocks the honest peer must
    // have served at least 12.
    EXPECT_GE(honest.Served(), static_cast<int>(held.size()) + 6);        // the held blocks as well
    for (ScriptedSeeder& h : holders) {
        // Both sets are read again on each poll, so requests a holder received after the snapshot
        // must be cancelled as well.
        EXPECT_TRUE(WaitFor([&] { return h.Cancelled() == h.Requested(); }, 10000))
            << h.Requested().size() << " asked, " << h.Cancelled().size() << " cancelled";
    }
}

// A block handed out before Stop: a write that is under way when Stop comes
// finishes before Stop returns, and one that comes later is refused, so the
// file stays as the HTTP worker that takes it over leaves it.
TEST_F(TorrentSwarmTest, ABlockArrivingDuringOrAfterStopIsRefusedAndNeverWritten) {
    const int32_t blocks = 64;
    const std::string data = PatternBytes(static_cast<size_t>(blocks) * 16384, 21);
    Make(data, 16384);
    ASSERT_EQ(Start(), S_OK);
    // Never started: it only stands for the peer that the blocks are handed to, so no network is
    // involved.
    auto* c = new PeerConnection(swarm_.get(), kLoopback, 6881);
    PieceBitfield all;
    all.Reset(blocks);
    for (int32_t i = 0; i < blocks; ++i) all.Set(i);
    std::vector<BlockRequest> out(static_cast<size_t>(blocks));
    // Pieces are as long as one block here, so 64 picks use up the whole file and each block has
    // been requested properly before Stop comes.
    for (BlockRequest& b : out) ASSERT_TRUE(swarm_->PickBlock(c, all, -1, &b));
    // Kept back from the writer, to be delivered after the file has changed hands.
    BlockRequest late = out.back();
    out.pop_back();
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> storedAfterStop{0};
    std::thread writer([&] {
        for (size_t i = 0; i < out.size(); ++i) {
            // Read before the store begins, so only a store that starts after Stop has returned
            // counts as a failure. One that overlaps Stop may still succeed.
            bool after = stopped.load();
            const uint8_t* bytes =
                reinterpret_cast<const uint8_t*>(data.data()) + static_cast<size_t>(out[i].index) * 16384;
            if (swarm_->StoreBlock(c, out[i], bytes) != BlockOutcome::kUnrequested && after)
                ++storedAfterStop;
            next = i + 1;
        }
    });
    // Of the 63 blocks at least 15 have been tried by now, so Stop falls in the middle of the
    // writing.
    ASSERT_TRUE(WaitFor([&] { return next.load() >= out.size() / 4; }, 10000));
    swarm_->Stop();
    stopped = true;
    // Taken while the writer may still be trying. If the file is the same after the join, none of
    // the later blocks reached it.
    std::string atStop = ReadFileBytes(part_);
    writer.join();
    EXPECT_EQ(storedAfterStop.load(), 0);
    EXPECT_TRUE(ReadFileBytes(part_) == atStop);
    EXPECT_GT(swarm_->BlocksStored(), 0);
    // Below 63, so at least one of the writer's blocks was turned away; otherwise the test would
    // not have met Stop in mid-write.
    EXPECT_LT(swarm_->BlocksStored(), blocks - 1);
    // The HTTP worker has the part file now and writes its own bytes there.
    {
        // Opened for both reading and writing, which keeps the existing contents instead of
        // truncating the file.
        std::fstream f(part_, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(late.index) * 16384);
        f << std::string(16384, 'H');
    }
    EXPECT_EQ(
        swarm_->StoreBlock(
            c, late, reinterpret_cast<const uint8_t*>(data.data()) + static_cast<size_t>(late.index) * 16384),
        BlockOutcome::kUnrequested);
    // The other bytes must survive: the refusal has to come before the write, not after it.
    EXPECT_EQ(ReadFileBytes(part_).substr(static_cast<size_t>(late.index) * 16384, 16384),
              std::string(16384, 'H'));
    // Gives up the reference from new, once neither the thread nor the test needs the connection.
    c->Release();
}

// ---------------------------------------------------------------------------
// HTTP seeds

class SwarmSeedsTest : public TorrentSwarmTest {
protected:
    void SetUp() override {
        TorrentSwarmTest::SetUp();
        scheduler_ = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
        ASSERT_EQ(scheduler_->Start(), S_OK);
    }
    void TearDown() override {
        // The swarm goes first, as it may still have to unregister from the scheduler, and that
        // must be running then.
        TorrentSwarmTest::TearDown();
        scheduler_->Shutdown();
    }
    // The swarm shares the fixture's scheduler; without one, SeedTick would never register for
    // HTTP connections.
    TorrentSwarmParts Parts() {
        TorrentSwarmParts p;
        p.scheduler = scheduler_;
        return p;
    }
    RefPtr<ConnectionScheduler> scheduler_;
};

TEST_F(SwarmSeedsTest, ASeedReplyIsTakenOnlyWithTheFilesTotalInItsContentRange) {
    // The file is a single piece of a single block, so one accepted reply completes it.
    const std::string data = PatternBytes(16384, 5);
    struct Case {
        const char* name;
        int64_t total;
        bool stored;
    } cases[] = {{"the file's total", 16384, true}, {"another total", 16385, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target_);
        std::filesystem::remove(part_);
        testing_support::HttpScriptServer server;
        // Range, length and body are right in both rows and only the total differs, so the total
        // alone must cause the refusal.
        std::string reply = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-16383/" +
                            std::to_string(c.total) + "\r\nContent-Length: 16384\r\n\r\n" + data;
        // The same reply is ready for three connections, so a retry after a refusal meets the same
        // wrong total again.
        for (int i = 0; i < 3; ++i)
            server.AddConnection({testing_support::ReadRequest(), testing_support::SendBytes(reply)});
        host_->sites = RefPtr<IEntryRegistry>::Adopt(CreateEntryRegistry());
        host_->sites->Set("127.0.0.1", server.Port(), 0, 0);
        Make(data, 16384, Parts());
        ASSERT_EQ(Start(), S_OK);
        ASSERT_TRUE(WaitFor([&] { return !server.Requests().empty(); }, 10000));
        // The refused row is expected to run into its timeout, which is therefore kept short.
        EXPECT_EQ(WaitFor([&] { return swarm_->IsComplete(); }, c.stored ? 10000 : 1500), c.stored);
        EXPECT_NE(server.Requests()[0].find("Range: bytes=0-16383\r\n"), std::string::npos)
            << server.Requests()[0];
        EXPECT_EQ(swarm_->BlocksStored(), c.stored ? 1 : 0);
        swarm_->Reset();
        swarm_.Reset();
    }
}

// The seeds' clock: a block asked of a site that does not answer within a
// minute is taken back and asked again on a fresh connection; a site dropped
// after a failure is asked again when the seeds register anew two minutes
// after their last registration.
struct SwarmSeedClockTest : SwarmSeedsTest {
    void SetUp() override {
        // Set before the base fixture builds anything, so that no start time is taken from the
        // real clock; it is put back only after everything has been torn down.
        platform::SetClock(&clock);
        SwarmSeedsTest::SetUp();
    }
    void TearDown() override {
        SwarmSeedsTest::TearDown();
        platform::SetClock(nullptr);
    }
    // Moves the fake time in 1 s steps, with a tick of the swarm after each.
    void Advance(uint64_t ms) {
        // Small steps let each tick see the time pass as it would in real use, where one large
        // jump would skip the ticks between. The short real sleep gives the network threads a
        // chance to act.
        for (uint64_t done = 0; done < ms; done += 1000) {
            clock.Advance(1000);
            swarm_->OnTick();
            usleep(2000);
        }
    }
    // Starts 5 seconds below 2^32 ms, so the tests cross that boundary and a time cut to 32 bits
    // would show up as a wrong interval.
    platform::FakeClock clock{(uint64_t{1} << 32) - 5000};
};

TEST_F(SwarmSeedClockTest, WithTheLongStallTheSeedsWaitFiveMinutesForPeersToDeliver) {
    const std::string data = PatternBytes(16384, 8);
    testing_support::HttpScriptServer server;
    server.AddConnection({testing_support::ReadRequest(), testing_support::Hold()});
    host_->sites->Set("127.0.0.1", server.Port(), 0, 0);
    Make(data, 16384, Parts());
    ASSERT_EQ(Start(SWARM_OPT_LONG_STALL), S_OK);
    // One second short of the hold-back, so the tick that follows must not register the seeds.
    clock.Advance(kSeedHoldBackMs - 1000);
    swarm_->OnTick();
    // A real wait, since a request sent too early would need real time to reach the server.
    usleep(300000);
    EXPECT_TRUE(server.Requests().empty());
    // Now one second past the limit, with no block stored, so the next tick lets the seeds in.
    clock.Advance(2000);
    swarm_->OnTick();
    EXPECT_TRUE(WaitFor([&] { return !server.Requests().empty(); }, 10000));
    server.Release();
    swarm_->Reset();
    swarm_.Reset();
}

TEST_F(SwarmSeedClockTest, AStalledSeedRequestIsClosedAfterAMinuteAndAskedAgain) {
    const std::string data = PatternBytes(16384, 31);
    testing_support::HttpScriptServer server;
    // Each connection takes a request and answers nothing.
    server.AddConnection({testing_support::ReadRequest()});
    server.AddConnection({testing_support::ReadRequest()});
    host_->sites->Set("127.0.0.1", server.Port(), 0, 0);
    Make(data, 16384, Parts());
    ASSERT_EQ(Start(), S_OK);
    swarm_->OnTick();
    ASSERT_TRUE(server.WaitForRequests(1));
    // Stops one second before the stall limit: the connection must still be open and no second
    // request may have been made.
    Advance(kSeedStallMs - 1000);
    EXPECT_FALSE(server.WaitForPeerClose(0, 300));
    EXPECT_EQ(server.Requests().size(), 1u);
    Advance(1000);
    EXPECT_TRUE(server.WaitForPeerClose(0));
    // Reconnecting depends on both fake time and real threads, so the clock moves on until the
    // request shows up, for at most 50 steps.
    for (int i = 0; i < 50 && server.Requests().size() < 2; ++i) Advance(1000);
    ASSERT_EQ(server.Requests().size(), 2u);
    // The same range again shows that closing the stalled connection gave the block back to the
    // picker.
    EXPECT_NE(server.Requests()[1].find("Range: bytes=0-16383\r\n"), std::string::npos);
}

TEST_F(SwarmSeedClockTest, ASiteDroppedAfterAFailureIsAskedAgainAtTheNextRegistration) {
    const std::string data = PatternBytes(16384, 32);
    testing_support::HttpScriptServer server;
    const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    // The first connection could take a second request after its 404, so an early retry would be
    // recorded whether it came here or on a new connection.
    server.AddConnection({testing_support::ReadRequest(), testing_support::SendBytes(notFound),
                          testing_support::ReadRequest(), testing_support::Hold()});
    for (int i = 0; i < 3; ++i)
        server.AddConnection({testing_support::ReadRequest(), testing_support::Hold()});
    host_->sites->Set("127.0.0.1", server.Port(), 0, 0);
    Make(data, 16384, Parts());
    ASSERT_EQ(Start(), S_OK);
    swarm_->OnTick();
    ASSERT_TRUE(server.WaitForRequests(1));
    // The 404 ends the seed's connection; the fake time moves on only after
    // that, or a late answer would meet the seed's one-minute stall close.
    ASSERT_TRUE(WaitFor([&] { return swarm_->SeedConnections() == 0; }, 10000));
    // Two seconds before the seeds are due to register again, the failed site must not have been
    // asked a second time.
    Advance(kSeedRegisterAgainMs - 2000);
    EXPECT_EQ(server.Requests().size(), 1u);
    for (int i = 0; i < 10 && server.Requests().size() < 2; ++i) Advance(1000);
    EXPECT_EQ(server.Requests().size(), 2u);
    // One release for each of the four scripted connections, all of which end in a hold.
    for (int i = 0; i < 4; ++i) server.Release();
}

}  // namespace
}  // namespace updater
