// The crash reporter end to end: a stand-in program (tests/crash/crasher.cpp)
// copied into a program folder of its own crashes as a child process; its
// report is named after it, holds the crashing function's name, goes to a
// loopback server from the uploader process, and is deleted only once the
// server has accepted it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/base/process.h"
#include "platform/base/profile.h"
#include "testing/http_script_server.h"
#include "testing/nginx_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HttpScriptServer;
using testing_support::ReadRequestWithBody;
using testing_support::SendBytes;

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
// The child's faults must reach its own handler, not the address checker's.
const char kChildAsan[] =
    "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:detect_leaks=0";

// A file that cannot be opened gives an empty string, so the polling tests simply look again.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits (bounded, real time: another process does the work) for |done|.
template <typename F>
bool WaitUntil(F done, int ms = 20000) {
    // The condition is tried before the clock is looked at, so it runs at least once even when ms
    // is 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Gives each test a program folder holding the crasher under the name Quelmo.exe. Setup.ini is
// written to that folder and the reports are looked for there, so a test steers the child through
// SetServer and Run and watches the result through Reports.
class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("GH_BIN");
        ASSERT_NE(bin, nullptr);
        dir_ = fs::temp_directory_path() / ("gh_crash_report_" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id could hold old reports, which would
        // upset the counts.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        program_ = dir_ / "Quelmo.exe";
        fs::copy_file(fs::path(bin) / ".." / "tests" / "crash" / "test_crasher", program_);
        // The old value is kept because the variable is changed in the test process itself, where
        // later tests would see it too.
        if (const char* asan = std::getenv("ASAN_OPTIONS")) savedAsan_ = asan;
        setenv("ASAN_OPTIONS", kChildAsan, 1);
    }
    void TearDown() override {
        // A variable that was set but empty is treated like one that was absent, and is removed.
        if (savedAsan_.empty())
            unsetenv("ASAN_OPTIONS");
        else
            setenv("ASAN_OPTIONS", savedAsan_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Must be called before the Run it is meant for. A second call replaces both keys, which lets
    // a test crash without a server (empty ip) and have a later start find one.
    void SetServer(const std::string& ip, int port) {
        const std::string ini = (dir_ / "Setup.ini").string();
        WritePrivateProfileString("BUGREPORT", "IP", ip.c_str(), ini.c_str());
        WritePrivateProfileString("BUGREPORT", "PORT", std::to_string(port).c_str(), ini.c_str());
    }

    // Runs the program with |what| and returns its exit code (128 + the
    // signal when a signal ended it).
    DWORD Run(const std::string& what) {
        // Only the started program is waited for. The upload is done by another process, so after
        // Run returns the tests still have to poll for reports and requests.
        platform::Process child;
        int err = 0;
        EXPECT_TRUE(child.Spawn(program_.string(), {program_.string(), what}, {}, &err)) << err;
        EXPECT_TRUE(child.Wait(30000));
        return child.ExitCode();
    }

    // The whole file name must match, with exactly 14 digits between the program name and .txt, so
    // Quelmo.exe and Setup.ini in the same folder are not counted.
    std::vector<fs::path> Reports() {
        std::vector<fs::path> found;
        const std::regex name(R"(Quelmo\.exe_\d{14}\.txt)");
        for (const auto& e : fs::directory_iterator(dir_))
            if (std::regex_match(e.path().filename().string(), name)) found.push_back(e.path());
        return found;
    }

    fs::path dir_;
    fs::path program_;
    std::string savedAsan_;
};

// One way to crash: the crasher's argument, the signal that must end the child, and the function
// text that must appear in the uploaded report.
struct CrashCase {
    const char* what;
    int signal;
    const char* function;
};

class CrashOnThreadTest : public CrashReportTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashOnThreadTest, TheReportNamesTheFunctionAndIsDeletedAfterTheServerAcceptedIt) {
    const CrashCase c = GetParam();
    HttpScriptServer server;
    ASSERT_TRUE(server.Ok());
    server.AddConnection({ReadRequestWithBody(), SendBytes(kOk)});
    SetServer("127.0.0.1", server.Port());

    // For SIGSEGV, signal 11, the expected code is 139.
    EXPECT_EQ(Run(c.what), 128u + c.signal);
    ASSERT_TRUE(server.WaitForRequests(1, 20000));
    const std::string request = server.Requests()[0];
    // The file name travels in the query of the request line; the anchor makes sure the match is
    // the request line itself and not text in the body.
    EXPECT_TRUE(std::regex_search(
        request, std::regex(R"(^POST /bugreport_vmy1\?filename=Quelmo\.exe_\d{14}\.txt HTTP/1\.1\r\n)")))
        << request.substr(0, 200);
    EXPECT_NE(request.find("call stack:\n#0 "), std::string::npos);
    EXPECT_NE(request.find(c.function), std::string::npos) << request.substr(0, 2000);
    EXPECT_NE(request.find("fault: SIGSEGV (11)"), std::string::npos);
    // Deletion follows the server's answer, so the file may still be there for a moment after the
    // request has been seen.
    EXPECT_TRUE(WaitUntil([&] { return Reports().empty(); }));
    // One connection in total shows that the accepted report was not sent twice.
    EXPECT_EQ(server.Accepted(), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashOnThreadTest,
                         ::testing::Values(CrashCase{"null-on-thread", SIGSEGV, "CrashByNullWrite()"},
                                           CrashCase{"overflow-on-thread", SIGSEGV, "OverflowTheStack(int)"}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the dashes are dropped: "null-on-thread" becomes
                             // "nullonthread".
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (*p != '-') name.push_back(*p);
                             return name;
                         });

TEST_F(CrashReportTest, WithoutAServerTheReportStaysUntilAStartThatHasOne) {
    SetServer("", 82);
    EXPECT_EQ(Run("null"), 128u + SIGSEGV);
    std::vector<fs::path> reports;
    // The file can be seen before it is complete, so its existence is not enough; the wait goes on
    // until the stack heading is in it.
    ASSERT_TRUE(WaitUntil([&] {
        reports = Reports();
        return reports.size() == 1 && ReadFile(reports[0]).find("call stack:") != std::string::npos;
    }));
    // The report must have mode 0600: readable and writable by its owner, and closed to group and
    // others.
    EXPECT_EQ(fs::status(reports[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(ReadFile(reports[0]).find("CrashByNullWrite()"), std::string::npos);

    // The next start, now with a server, sends what the last run left.
    HttpScriptServer server;
    ASSERT_TRUE(server.Ok());
    // The scripted connections are used in order: the first upload is refused with 503, the second
    // accepted with 200.
    server.AddConnection(
        {ReadRequestWithBody(), SendBytes("HTTP/1.1 503 Later\r\nContent-Length: 0\r\n\r\n")});
    server.AddConnection({ReadRequestWithBody(), SendBytes(kOk)});
    SetServer("127.0.0.1", server.Port());
    // "exit" matches none of the crasher's cases, so the program installs the reporter and returns
    // 0. A request that arrives now can only carry the report left by the crash.
    EXPECT_EQ(Run("exit"), 0u);
    ASSERT_TRUE(server.WaitForRequests(1, 20000));
    ASSERT_TRUE(WaitUntil([&] { return server.Accepted() == 1; }));
    EXPECT_EQ(Reports().size(), 1u);  // refused: kept
    EXPECT_EQ(Run("exit"), 0u);
    ASSERT_TRUE(server.WaitForRequests(2, 20000));
    // The second request must name the file found after the crash, which proves that the refused
    // report was sent again and not a new one.
    EXPECT_NE(server.Requests()[1].find(reports[0].filename().string()), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return Reports().empty(); }));
}

TEST_F(CrashReportTest, AnUncaughtExceptionWritesOneReport) {
    SetServer("", 82);
    // SIGABRT is signal 6, so the code is 134: the uncaught exception ends in std::terminate,
    // which aborts.
    EXPECT_EQ(Run("throw"), 128u + SIGABRT);
    std::vector<fs::path> reports;
    ASSERT_TRUE(WaitUntil([&] {
        reports = Reports();
        return reports.size() == 1 && ReadFile(reports[0]).find("call stack:") != std::string::npos;
    }));
    const std::string text = ReadFile(reports[0]);
    // rfind with position 0 can match only at the very start, so this checks the first line. The
    // next search begins at 1 to pass over that "fault:" and would find a second one.
    EXPECT_EQ(text.rfind("fault: std::terminate (uncaught exception)\n", 0), 0u);
    EXPECT_EQ(text.find("fault:", 1), std::string::npos);  // the abort that follows adds nothing
}

TEST_F(CrashReportTest, AStandardServerTakesTheReport) {
    testing_support::NginxFixture nginx;
    nginx.AddServerConfig("location /bugreport_vmy1 { return 200 \"thanks\\n\"; }\n");
    // Without a usable nginx the test is skipped, not failed.
    if (!nginx.Start()) GTEST_SKIP() << nginx.Error();
    SetServer("", 82);
    // The crash happens with no server set, so the report is certain to exist before nginx is
    // named and the next start sends it.
    EXPECT_EQ(Run("null-on-thread"), 128u + SIGSEGV);
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<fs::path> reports = Reports();
        return reports.size() == 1 && ReadFile(reports[0]).find("call stack:") != std::string::npos;
    }));
    SetServer("127.0.0.1", nginx.Port());
    EXPECT_EQ(Run("exit"), 0u);
    // Nothing here looks at the request nginx received; the vanished report is the sign that its
    // 200 was accepted.
    EXPECT_TRUE(WaitUntil([&] { return Reports().empty(); }));
}

}  // namespace
