/*
 * Runs one tinyproxy process for a test, with its configuration and log in a temporary folder that
 * lives as long as the object. Start returns true only once the port answers; otherwise Error()
 * holds the reason. The destructor stops the process before it removes the folder.
 */
#include "testing/tinyproxy_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testing/real_peer.h"

namespace testing_support {

TinyproxyFixture::TinyproxyFixture() {
    dir_ = MakeTempFolder("tinyproxy");
    // Started as root it drops to nobody, which must still write its log here.
    if (!dir_.empty() && geteuid() == 0) chmod(dir_.c_str(), 0777);
}

TinyproxyFixture::~TinyproxyFixture() {
    Stop();
    RemoveFolder(dir_);
}

bool TinyproxyFixture::Start() {
    std::string tinyproxy = FindProgram("tinyproxy");
    if (tinyproxy.empty()) {
        error_ = "tinyproxy is not installed (Debian package tinyproxy)";
        return false;
    }
    // A port found free can be taken before tinyproxy binds it, so each of the five attempts picks
    // a new port and rewrites the configuration.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeLoopbackPort();
        std::string conf = dir_ + "/tinyproxy.conf";
        {
            // The inner scope closes the stream, so the file is complete before tinyproxy is
            // started on it.
            std::ofstream f(conf);
            if (geteuid() == 0) f << "User nobody\nGroup nogroup\n";
            f << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n"
              << "Allow 127.0.0.1\nLogFile \"" << dir_ << "/tinyproxy.log\"\nLogLevel Info\n"
              << "DisableViaHeader Yes\n";
        }
        int err = 0;
        if (!process_.Spawn(tinyproxy, {tinyproxy, "-d", "-c", conf}, {}, &err)) {
            error_ = "tinyproxy could not be started";
            return false;
        }
        if (WaitForPort(port_, 5000)) return true;
        Stop();
    }
    error_ = "tinyproxy did not start; see " + dir_ + "/tinyproxy.log";
    return false;
}

void TinyproxyFixture::Stop() {
    if (!process_.IsValid()) return;
    process_.Terminate(0);
    // Waiting after the signal collects the child, so it is gone before a retry or the folder's
    // removal.
    process_.Wait(INFINITE);
    process_ = platform::Process();
}

}  // namespace testing_support
