// The local hall server for development and demos, listening on loopback.
// With --data it keeps the state of a small hall (users, rooms, tables, who
// is where) read from a data file and answers the client's hall and room
// lines; otherwise it answers each received line whose word has a reply in
// its script. It prints what it receives (lines with passwords masked) and
// runs until it is interrupted.
//
//   hall_server [--port N] [--address A] [--data FILE] [--reply WORD=TEXT]...
//               [--script FILE] [--port-file FILE]
//
// Port 0 takes a free port; --port-file writes the port listened on into
// FILE once the server listens (for scripts and tests that start it).
//
// A script file holds one reply a line: the word, a space, the reply text
// ("{Heartbeat|1|0|0}"); several lines for one word answer with several
// frames in order. Lines starting with "#" are comments.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/core/line_redact.h"
#include "platform/base/file.h"
#include "testing/scripted_server.h"
#include "tools/hall_server/hall_state.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

bool AddReply(std::map<std::string, std::vector<std::string>>& replies, const std::string& spec, char sep) {
    size_t at = spec.find(sep);
    if (at == std::string::npos || at == 0 || at + 1 >= spec.size()) return false;
    replies[spec.substr(0, at)].push_back(spec.substr(at + 1));
    return true;
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: hall_server [--port N] [--address A] [--data FILE] [--reply WORD=TEXT]... [--script FILE] "
        "[--port-file FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 15168;
    std::string portFile;
    std::string address = "127.0.0.1";
    std::string dataFile;
    std::map<std::string, std::vector<std::string>> replies;
    replies["Heartbeat"] = {"{Heartbeat|1|0|0}"};
    bool defaultHeartbeat = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(value.c_str());
            if (port < 0 || port > 65535 || (port == 0 && value != "0")) return Usage();
            ++i;
        } else if (arg == "--port-file" && i + 1 < argc) {
            portFile = value;
            ++i;
        } else if (arg == "--data" && i + 1 < argc) {
            dataFile = value;
            ++i;
        } else if (arg == "--address" && i + 1 < argc) {
            address = value;
            ++i;
        } else if (arg == "--reply" && i + 1 < argc) {
            if (defaultHeartbeat && value.rfind("Heartbeat=", 0) == 0) replies.erase("Heartbeat");
            defaultHeartbeat = false;
            if (!AddReply(replies, value, '=')) return Usage();
            ++i;
        } else if (arg == "--script" && i + 1 < argc) {
            std::ifstream in(value);
            if (!in) {
                std::fprintf(stderr, "hall_server: cannot read %s\n", value.c_str());
                return 1;
            }
            std::string line;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty() || line[0] == '#') continue;
                if (!AddReply(replies, line, ' ')) {
                    std::fprintf(stderr, "hall_server: bad script line: %s\n", line.c_str());
                    return 1;
                }
            }
            ++i;
        } else {
            return Usage();
        }
    }

    std::mutex out;
    auto print = [&](int connection, const std::string& text) {
        std::lock_guard<std::mutex> lock(out);
        // Replies start with "-> "; the rest was received.
        if (text.rfind("-> ", 0) == 0)
            std::printf("-> [%d] %s\n", connection, RedactLineForLog(CString(text.substr(3))).GetString());
        else
            std::printf("<- [%d] %s\n", connection, RedactLineForLog(CString(text)).GetString());
        std::fflush(stdout);
    };
    testkit::ScriptedServer server;
    hall::HallState state;
    if (!dataFile.empty()) {
        std::string text, error;
        int err = 0;
        if (!platform::ReadWholeFile(dataFile, text, &err)) {
            std::fprintf(stderr, "hall_server: cannot read %s\n", dataFile.c_str());
            return 1;
        }
        if (!state.Load(text, &error)) {
            std::fprintf(stderr, "hall_server: %s: %s\n", dataFile.c_str(), error.c_str());
            return 1;
        }
        std::printf("hall_server: %d users, %d rooms from %s\n", state.UserCount(), state.RoomCount(),
                    dataFile.c_str());
        auto sendOthers = [&server, &print](const std::vector<hall::Outgoing>& others) {
            for (const hall::Outgoing& o : others) {
                print(o.connection, "-> " + o.line);
                server.SendTo(o.connection, "{" + o.line + "}");
            }
        };
        server.SetSessionResponder([&, sendOthers](int connection, const std::string& text) {
            print(connection, text);
            std::vector<hall::Outgoing> others;
            std::vector<std::string> replies = state.Handle(connection, text, &others);
            sendOthers(others);
            for (std::string& reply : replies) {
                print(connection, "-> " + reply);
                reply = "{" + reply + "}";
            }
            return replies;
        });
        server.SetClosedHandler([&state, sendOthers](int connection) {
            std::vector<hall::Outgoing> others;
            state.Closed(connection, &others);
            sendOthers(others);
        });
    } else {
        server.SetResponder([&](const std::string& text) {
            print(0, text);
            auto it = replies.find(testkit::ScriptedServer::WordOf(text));
            return it == replies.end() ? std::vector<std::string>{} : it->second;
        });
    }
    if (!server.Start(static_cast<uint16_t>(port), address)) {
        std::fprintf(stderr, "hall_server: cannot listen on %s:%d\n", address.c_str(), port);
        return 1;
    }
    std::printf("hall_server listening on %s:%u\n", address.c_str(), server.Port());
    std::fflush(stdout);
    if (!portFile.empty()) {
        std::string temp = portFile + ".part";
        std::ofstream(temp) << server.Port() << "\n";
        std::rename(temp.c_str(), portFile.c_str());
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Stop();
    return 0;
}
