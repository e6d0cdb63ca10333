// A download killed with SIGKILL at any point leaves the installed file old
// or new, never torn: the body goes to <target>.upg and only a rename puts
// it in place. The downloading side runs as a child process (this test
// program again, running the child test below).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/path.h"
#include "platform/base/process.h"
#include "testing/http_script_server.h"
#include "update/http_downloader.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CloseConnection;
using testing_support::Hold;
using testing_support::HttpScriptServer;
using testing_support::ReadRequest;
using testing_support::SendBytes;

constexpr size_t kBodySize = 200000;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The child's side: fetch Updata/Quelmo.exe from the port in GH_KILL_CHILD
// into the folder after it ("port|folder"). Skipped in a normal run.
TEST(DownloadKill, ChildDownload) {
    const char* spec = std::getenv("GH_KILL_CHILD");
    if (!spec) GTEST_SKIP() << "runs only as the child of DownloadKill.KilledAnywhereLeavesOldOrNew";
    const std::string s = spec;
    const size_t bar = s.find('|');
    platform::OverrideProgramDir(s.substr(bar + 1));
    CHttpDownloader d;
    d.SetStallTimeoutMs(60000);
    ASSERT_EQ(d.Connect("127.0.0.1", static_cast<uint16_t>(std::atoi(s.substr(0, bar).c_str()))), 0);
    EXPECT_EQ(d.DownloadFile("Updata/Quelmo.exe", ""), 0);
}

TEST(DownloadKill, KilledAnywhereLeavesOldOrNew) {
    const fs::path dir = fs::temp_directory_path() / ("gh_dlkill_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string body(kBodySize, 'N');
    // Kill points: after the head, in the middle of the body, after the last byte was sent.
    const size_t cuts[] = {0, kBodySize / 2, kBodySize};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        std::ofstream(dir / "Quelmo.exe", std::ios::binary) << "old client";
        HttpScriptServer server;
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n";
        server.AddConnection({ReadRequest(), SendBytes(head + body.substr(0, cut)), Hold(),
                              SendBytes(body.substr(cut)), CloseConnection()});
        const std::string spec = std::to_string(server.Port()) + "|" + dir.string();
        platform::Process child;
        ASSERT_TRUE(child.Spawn(
            "/bin/sh",
            {"/bin/sh", "-c", "GH_KILL_CHILD=\"$1\" exec \"$0\" --gtest_filter=DownloadKill.ChildDownload",
             platform::ProgramPath(), spec}));
        // Wait until the child has taken what was sent (bounded).
        for (int i = 0; i < 1000; ++i) {
            std::error_code ec;
            const auto size = fs::file_size(dir / "Quelmo.exe.upg", ec);
            if (!ec && size >= cut && !server.Requests().empty()) break;
            if (Slurp(dir / "Quelmo.exe").size() == kBodySize) break;  // already renamed in place
            ::usleep(10000);
        }
        ASSERT_TRUE(child.Terminate(9));
        ASSERT_TRUE(child.Wait(10000));
        server.Release();
        // Before the last byte only the old file can be there; after it, either.
        const std::string installed = Slurp(dir / "Quelmo.exe");
        if (cut < kBodySize) {
            EXPECT_EQ(installed, "old client");
        } else {
            EXPECT_TRUE(installed == "old client" || installed == body) << installed.size();
        }
    }
    // Unkilled, the same download puts the whole new file in place.
    HttpScriptServer server;
    server.AddConnection(
        {ReadRequest(),
         SendBytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n" + body),
         CloseConnection()});
    platform::Process child;
    ASSERT_TRUE(child.Spawn(
        "/bin/sh",
        {"/bin/sh", "-c", "GH_KILL_CHILD=\"$1\" exec \"$0\" --gtest_filter=DownloadKill.ChildDownload",
         platform::ProgramPath(), std::to_string(server.Port()) + "|" + dir.string()}));
    ASSERT_TRUE(child.Wait(60000));
    EXPECT_EQ(child.ExitCode(), 0u);
    EXPECT_EQ(Slurp(dir / "Quelmo.exe"), body);
    EXPECT_FALSE(fs::exists(dir / "Quelmo.exe.upg"));
    fs::remove_all(dir);
}

}  // namespace
