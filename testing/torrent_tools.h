// Metainfo made by standard tools for tests: mktorrent, transmission-create
// and python3-libtorrent's create_torrent (v1 only or hybrid v1+v2), and
// libtorrent's own reading of a metainfo file (its v1 info hash, piece count,
// sizes). libtorrent imports only under Debian's own interpreter, which is
// run by its full path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/process.h"

namespace testing_support {

// Starts |argv| (argv[0] is the program path) and waits up to |timeoutMs| for
// it to end; true when it exited with 0, else *error says why.
bool RunToEnd(const std::vector<std::string>& argv, int timeoutMs, std::string* error);

// What libtorrent reads from a metainfo file.
struct TorrentFacts {
    std::string infoHashV1;  // 40 lower-case hexadecimal digits
    int64_t totalSize = 0;
    int pieceLength = 0;
    int pieceCount = 0;
    int fileCount = 0;
};

// The kinds of metainfo create_torrent makes (hybrid is its default).
enum class TorrentFormat { kV1Only, kHybrid, kV2Only };

// python3-libtorrent behind a small script kept in a temporary folder.
class LibtorrentTool {
public:
    LibtorrentTool();
    ~LibtorrentTool();
    LibtorrentTool(const LibtorrentTool&) = delete;
    LibtorrentTool& operator=(const LibtorrentTool&) = delete;

    // Debian's interpreter exists and imports libtorrent.
    static bool Available();
    // A metainfo of the file or folder |source|.
    bool CreateTorrent(const std::string& source, const std::string& out, int pieceLength,
                       TorrentFormat format, std::string* error);
    bool Describe(const std::string& torrent, TorrentFacts* facts, std::string* error);

private:
    std::string dir_;
    std::string script_;
};

// A python3-libtorrent session on loopback with one torrent, as a seeder
// (the data lies in |savePath|) or a leecher (it does not). DHT, LSD, UPnP,
// NAT-PMP and uTP are off and several connections per address are allowed.
// It reports its state to a file the test reads and stops when told, or by
// itself after five minutes.
class LibtorrentPeer {
public:
    struct Status {
        uint16_t port = 0;
        bool seeding = false;  // has every piece, each checked by libtorrent
        int pieces = 0;
        int64_t downloaded = 0;  // payload bytes
        int disconnects = 0;     // peers it lost before it had every piece
        int peers = 0;
        std::string lastDisconnect;  // libtorrent's text of the last one
    };

    LibtorrentPeer();
    ~LibtorrentPeer();
    LibtorrentPeer(const LibtorrentPeer&) = delete;
    LibtorrentPeer& operator=(const LibtorrentPeer&) = delete;

    // |plaintext| turns its encryption off; otherwise it keeps the defaults
    // (encrypted first, plaintext accepted).
    bool Start(const std::string& torrent, const std::string& savePath, bool plaintext, std::string* error);
    // The last status written (false when none yet).
    bool ReadStatus(Status* status);
    // Waits for the listening port (0 on failure).
    uint16_t WaitForPort(int timeoutMs);
    // Makes it dial 127.0.0.1:|port| (the engine's listener).
    void ConnectTo(uint16_t port);
    void Stop();

private:
    std::string dir_;
    std::string script_;
    platform::Process process_;
};

// transmission-cli as a seeder on 127.0.0.1 that the engine dials: DHT, LPD,
// PEX, uTP and port mapping off, unencrypted connections preferred, the data
// in |downloadDir| verified first.
class TransmissionSeeder {
public:
    TransmissionSeeder();
    ~TransmissionSeeder();
    TransmissionSeeder(const TransmissionSeeder&) = delete;
    TransmissionSeeder& operator=(const TransmissionSeeder&) = delete;

    bool Start(const std::string& torrent, const std::string& downloadDir, std::string* error);
    uint16_t Port() const { return port_; }
    void Stop();

private:
    std::string dir_;
    uint16_t port_ = 0;
    platform::Process process_;
};

// mktorrent with a piece length of 2^exponent (15 to 28), no tracker.
bool MakeTorrentWithMktorrent(const std::string& source, const std::string& out, int exponent,
                              std::string* error);
// transmission-create with a piece length of |kib| KiB.
bool MakeTorrentWithTransmission(const std::string& source, const std::string& out, int kib,
                                 std::string* error);

}  // namespace testing_support
