/*
 * Runs a proxy program as a child process on a loopback port, waits until it accepts connections,
 * and later ends it and deletes its files. Start finds the program, makes a temporary folder, and
 * then on each attempt picks a port, builds the arguments or configuration around it, spawns the
 * process and polls it with WaitUntilListening. Stop undoes this and copes with a Start that got
 * only part of the way. The two port helpers keep no state.
 */
#include "testing/proxy_daemons.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace testkit {

// The port is left 0 in the bind, so the kernel chooses one and getsockname tells which. The
// socket is closed before the return, so nothing reserves the number.
uint16_t FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    socklen_t len = sizeof sin;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
    ::close(fd);
    return ntohs(sin.sin_port);
}

// Polls by making real connections, about one every 10 ms. The one that succeeds is closed at
// once, so the server sees a client that sends nothing.
bool WaitUntilListening(uint16_t port, int realMs, platform::Process* owner) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (std::chrono::steady_clock::now() < until) {
        // Checked before the connect, so that once the owner has ended, another program listening
        // on the same port is not taken for it.
        if (owner && owner->ExitCode() != STILL_ACTIVE) return false;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(port);
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

namespace {

// Tries fixed folders in order and ignores PATH; the first executable match wins, and |path| is
// left alone when there is none.
bool Installed(const std::string& program, std::string* path) {
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/", "/usr/local/sbin/"}) {
        std::string p = std::string(dir) + program;
        if (access(p.c_str(), X_OK) == 0) {
            *path = p;
            return true;
        }
    }
    return false;
}

}  // namespace

bool ProxyDaemon::Start(const std::string& user, const std::string& password) {
    const char* program = kind_ == Kind::kMicrosocks ? "microsocks"
                          : kind_ == Kind::kDante    ? "danted"
                                                     : "tinyproxy";
    const char* package = kind_ == Kind::kMicrosocks ? "microsocks"
                          : kind_ == Kind::kDante    ? "dante-server"
                                                     : "tinyproxy";
    std::string path;
    if (!Installed(program, &path)) {
        error_ =
            std::string(program) + " is not installed (package " + package + "; scripts/install-deps.sh)";
        return false;
    }
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/gh-proxy-XXXXXX";
    if (!mkdtemp(tmpl)) {
        error_ = "cannot make a temporary folder";
        return false;
    }
    folder_ = tmpl;
    // A free port can be taken by someone else before the daemon binds it:
    // then the daemon ends at once and another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Arguments and configuration are built again on each attempt, because the port is part of
        // them.
        port_ = FreeLoopbackPort();
        std::string port = std::to_string(port_);
        std::vector<std::string> argv{path};
        switch (kind_) {
            case Kind::kMicrosocks:
                argv.insert(argv.end(), {"-i", "127.0.0.1", "-p", port});
                if (!user.empty()) argv.insert(argv.end(), {"-u", user, "-P", password});
                break;
            case Kind::kDante: {
                std::string conf = folder_ + "/danted.conf";
                // The unnamed stream is destroyed at the end of this statement, which puts the
                // whole file on disk before the daemon is spawned.
                std::ofstream(conf)
                    << "logoutput: " << folder_ << "/danted.log\n"
                    << "internal: 127.0.0.1 port = " << port << "\n"
                    << "external: 127.0.0.1\n"
                    << "socksmethod: none\nclientmethod: none\n"
                    << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                    << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect bind }\n"
                    // the connection that comes in to a BIND
                    << "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: bindreply }\n";
                argv.insert(argv.end(), {"-f", conf, "-N", "1", "-p", folder_ + "/danted.pid"});
                break;
            }
            case Kind::kTinyproxy: {
                std::string conf = folder_ + "/tinyproxy.conf";
                std::ofstream out(conf);
                out << "Port " << port
                    << "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Critical\n"
                    << "LogFile \"" << folder_ << "/tinyproxy.log\"\n"
                    << "PidFile \"" << folder_ << "/tinyproxy.pid\"\n";
                if (!user.empty()) out << "BasicAuth " << user << " " << password << "\n";
                // Flushes the configuration before the spawn below reads it. The -d option keeps
                // tinyproxy in the foreground, so that process_ stays the process that listens.
                out.close();
                argv.insert(argv.end(), {"-d", "-c", conf});
                break;
            }
        }
        int err = 0;
        process_ = platform::Process();
        if (!process_.Spawn(path, argv, {}, &err)) {
            error_ = std::string("cannot start ") + program;
            return false;
        }
        if (WaitUntilListening(port_, 10000, &process_)) return true;
        // Still running but not accepting after 10 seconds is not a port clash, so no other port
        // is tried. Only a daemon that has ended leads to another attempt.
        if (process_.ExitCode() == STILL_ACTIVE) {
            error_ = std::string(program) + " did not start listening on port " + port;
            Stop();
            return false;
        }
        process_.Wait(1000);
    }
    error_ = std::string(program) + " ended at start on every port tried";
    Stop();
    return false;
}

// Can be called repeatedly: an ended process is not signalled again, and the cleared folder name
// skips the removal. The destructor relies on this after an explicit Stop.
void ProxyDaemon::Stop() {
    if (process_.IsValid() && process_.ExitCode() == STILL_ACTIVE) {
        // A polite end first, so that a daemon takes its helper processes along.
        ::kill(process_.Id(), SIGTERM);
        // SIGTERM gets 5 seconds to work before the process is ended by force.
        if (!process_.Wait(5000)) {
            process_.Terminate(1);
            process_.Wait(10000);
        }
    }
    if (!folder_.empty()) {
        // Comes after the process has been dealt with, since the daemon's logs and pid file live
        // in this folder. The error code overload keeps a failed removal from throwing, which
        // matters in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
}

}  // namespace testkit
