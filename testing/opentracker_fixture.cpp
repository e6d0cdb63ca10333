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

bool OpentrackerFixture::Start(const std::vector<std::string>& infoHashes) {
    std::string tracker = FindProgram("opentracker");
    if (tracker.empty()) {
        error_ = "opentracker is not installed (Debian package opentracker)";
        return false;
    }
    {
        std::ofstream f(dir_ + "/whitelist.txt");
        for (const std::string& hash : infoHashes) {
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
        if (WaitForPort(port_, 5000)) return true;
        Stop();
    }
    error_ = "opentracker did not start";
    return false;
}

void OpentrackerFixture::Stop() {
    if (!process_.IsValid()) return;
    process_.Terminate(0);
    process_.Wait(INFINITE);
    process_ = platform::Process();
}

}  // namespace testing_support
