/*
 * Writes the whitelist, launches opentracker on a loopback port and waits in two stages: first for
 * the port to answer, then for the first torrent to be admitted. The second stage sends real
 * announces over HTTP, because an open port does not yet mean that the whitelist has been read. A
 * port that does not answer leads to another attempt, up to five in all, while a whitelist that is
 * not taken ends Start at once.
 */
#include "testing/opentracker_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "testing/real_peer.h"

namespace testing_support {

OpentrackerFixture::OpentrackerFixture() {
    dir_ = MakeTempFolder("opentracker");
}

OpentrackerFixture::~OpentrackerFixture() {
    Stop();
    RemoveFolder(dir_);
}

// The tracker reads its whitelist on a thread of its own after it listens:
// announce (and at once stop) a probe until the torrent is admitted.
bool OpentrackerFixture::WaitForWhitelist(const std::string& hash) {
    std::string query = "GET /announce?info_hash=";
    char hex[4];
    // Each byte is percent-encoded, printable or not: 0x1F becomes %1F, three characters and the
    // terminator in hex[4]. Going through unsigned char keeps bytes above 0x7F from being
    // sign-extended into longer output.
    for (unsigned char c : hash) {
        std::snprintf(hex, sizeof(hex), "%%%02X", c);
        query += hex;
    }
    query +=
        "&peer_id=-QX0100-fixtureprobe&port=1&uploaded=0&downloaded=0&left=0&event=stopped&compact=1"
        " HTTP/1.0\r\n\r\n";
    for (int attempt = 0; attempt < 250; ++attempt) {
        int fd = ConnectLoopback(port_);
        if (fd >= 0) {
            std::string all, chunk;
            WriteAll(fd, query);
            // The length of the answer is not known, so it is read byte by byte until a read
            // fails, at the end of the connection or after the timeout.
            while (ReadExactly(fd, 1, &chunk, 2000)) {
                all += chunk;
                chunk.clear();
            }
            close(fd);
            // A tracker can refuse an announce with status 200 and a failure reason in the body,
            // so the status alone does not prove admission.
            if (all.find(" 200 ") != std::string::npos && all.find("failure reason") == std::string::npos) {
                return true;
            }
        }
        // 250 attempts with pauses of 20 ms give the tracker about 5 seconds, plus the time the
        // requests take.
        usleep(20000);
    }
    return false;
}

bool OpentrackerFixture::Start(const std::vector<std::string>& infoHashes) {
    std::string tracker = FindProgram("opentracker");
    if (tracker.empty()) {
        error_ = "opentracker is not installed (Debian package opentracker)";
        return false;
    }
    {
        std::ofstream f(dir_ + "/whitelist.txt");
        for (const std::string& hash : infoHashes) {
            // Two digits and the terminator: 0x0A is written as 0a, so a 20-byte hash makes a line
            // of 40 characters.
            char hex[3];
            for (unsigned char c : hash) {
                std::snprintf(hex, sizeof(hex), "%02x", c);
                f << hex;
            }
            f << "\n";
        }
    }
    // The tracker drops root for this user and reads the whitelist after
    // changing its root to the folder.
    chmod(dir_.c_str(), 0755);
    chmod((dir_ + "/whitelist.txt").c_str(), 0644);
    std::vector<std::string> user;
    // Switching to another user takes root rights, so the option is passed only when the test runs
    // as root.
    if (geteuid() == 0) user = {"-u", "nobody"};
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeLoopbackPort();
        std::string port = std::to_string(port_);
        std::vector<std::string> argv = {tracker, "-i", "127.0.0.1",      "-p", port, "-P",
                                         port,    "-w", "/whitelist.txt", "-d", dir_};
        argv.insert(argv.end(), user.begin(), user.end());
        int err = 0;
        if (!process_.Spawn(tracker, argv, {}, &err)) {
            error_ = "opentracker could not be started";
            return false;
        }
        if (WaitForPort(port_, 5000)) {
            // Only the first hash is probed and stands for the whole list. With no hashes there is
            // nothing to probe, and an open port is enough.
            if (infoHashes.empty() || WaitForWhitelist(infoHashes[0])) return true;
            error_ = "opentracker did not take its whitelist";
            Stop();
            return false;
        }
        Stop();
    }
    error_ = "opentracker did not start";
    return false;
}

// Waits for the child to end, so the destructor removes the folder only afterwards. The fresh
// Process puts the fixture back in its state before Start.
void OpentrackerFixture::Stop() {
    if (!process_.IsValid()) return;
    process_.Terminate(0);
    process_.Wait(INFINITE);
    process_ = platform::Process();
}

}  // namespace testing_support
