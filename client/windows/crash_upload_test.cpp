// The crash report's name and upload: the request's bytes, the settings,
// the reply, and which outcome keeps the report.
#include "client/windows/crash_upload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "client/windows/crash_report.h"
#include "platform/base/profile.h"
#include "testing/http_script_server.h"
#include "testing/nginx_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CloseConnection;
using testing_support::Hold;
using testing_support::HttpScriptServer;
using testing_support::ReadRequestWithBody;
using testing_support::SendBytes;

// Written out in full and not taken from UploadPartHead, so that a changed byte in the code makes
// the tests fail.
const std::string kPartHead =
    "------------------------------filebegin\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"vmy1bugreport\"\r\n"
    "Content-Type: application/octet-stream\r\n\r\n";
const std::string kTail = "\r\n------------------------------filebegin--\r\n";

TEST(CrashUploadTest, TheRequestIsOneMultipartPostWithAClosingDelimiter) {
    EXPECT_EQ(UploadPartHead(), kPartHead);
    EXPECT_EQ(UploadTail(), kTail);
    const std::string path = ReportRequestPath("prog.exe_20070102030405.txt");
    EXPECT_EQ(path, "/bugreport_vmy1?filename=prog.exe_20070102030405.txt");
    // With a file size of 0 the Content-Length is just the part head plus the tail.
    EXPECT_EQ(UploadHead("10.1.2.3", path, 0),
              "POST /bugreport_vmy1?filename=prog.exe_20070102030405.txt HTTP/1.1\r\n"
              "Host: 10.1.2.3\r\n"
              "User-Agent: Mozilla/4.0\r\n"
              "Connection: Keep-Alive\r\n"
              "Accept: */*\r\n"
              "Pragma: no-cache\r\n"
              "Content-Type: multipart/form-data; charset=\"gb2312\"; "
              "boundary=----------------------------filebegin\r\n"
              "Content-Length: " +
                  std::to_string(kPartHead.size() + kTail.size()) + "\r\n\r\n");
}

TEST(CrashUploadTest, TheFileGoesInChunksOf4096BetweenHeadAndTail) {
    struct Case {
        size_t size;
        std::vector<size_t> chunks;
    };
    // The sizes cover the edges of the chunk loop: an empty file sends no chunk, 4096 bytes make
    // exactly one with no empty one after it, and 10000 leave 1808 for the last.
    for (const Case& c : {Case{0, {}}, Case{4096, {4096}}, Case{10000, {4096, 4096, 1808}}}) {
        std::vector<char> file(c.size, 'r');
        std::vector<std::string> sends;
        ASSERT_TRUE(WriteUploadRequest(
            [&](const char* data, size_t size) {
                sends.emplace_back(data, size);
                return true;
            },
            "h", "/p", file));
        // The two extra sends are the head with the part head, and the tail. This is asserted
        // because the loop below indexes into sends.
        ASSERT_EQ(sends.size(), c.chunks.size() + 2) << c.size;
        EXPECT_EQ(sends.front(), UploadHead("h", "/p", c.size) + kPartHead);
        EXPECT_NE(
            sends.front().find("Content-Length: " + std::to_string(kPartHead.size() + c.size + kTail.size())),
            std::string::npos);
        for (size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(sends[i + 1].size(), c.chunks[i]) << c.size;
        EXPECT_EQ(sends.back(), kTail);
    }
}

TEST(CrashUploadTest, TheFileNameIsEscapedOutsideTheUnreservedSet) {
    EXPECT_EQ(ReportRequestPath("Quelmo.exe_20070102030405.txt"),
              "/bugreport_vmy1?filename=Quelmo.exe_20070102030405.txt");
    EXPECT_EQ(ReportRequestPath("my game.exe_1.txt"), "/bugreport_vmy1?filename=my%20game.exe_1.txt");
    // The two bytes above 0x7F and the reserved characters &, = and # turn into a percent sign
    // with two upper-case hex digits, while x and 1 stay as they are.
    EXPECT_EQ(ReportRequestPath("\xd3\xce&x=1#"), "/bugreport_vmy1?filename=%D3%CE%26x%3D1%23");
}

TEST(CrashUploadTest, OnlyAStatusLineGivesAStatus) {
    struct Case {
        const char* reply;
        int status;
    };
    // "garbage that is long" has 20 characters, so it passes the length check and is refused for
    // not starting with "HTTP/". "2x0" fails at its second digit.
    for (const Case& c : {Case{"HTTP/1.1 200 OK\r\n", 200}, Case{"HTTP/1.0 204 No Content\r\n", 204},
                          Case{"HTTP/1.1 500 Oops\r\n", 500}, Case{"", 0}, Case{"HTTP/1.1 2x0 OK\r\n", 0},
                          Case{"garbage that is long", 0}})
        EXPECT_EQ(ReplyStatus(c.reply), c.status) << c.reply;
}

// Gives each test an empty folder with the paths of a settings file and a report in it. Neither
// file exists until a test calls SetServer or WriteReport.
class CrashUploadFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("gh_crash_upload_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ini_ = (dir_ / "Setup.ini").string();
        report_ = (dir_ / "Quelmo.exe_20070102030405.txt").string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before an
    // upload reads it.
    void WriteReport(const std::string& text) { std::ofstream(report_, std::ios::binary) << text; }
    void SetServer(const char* ip, int port) {
        WritePrivateProfileString(kBugReportSection, "IP", ip, ini_.c_str());
        // A null value removes the key, so port 0 means "no PORT entry" and the reader falls back
        // to its default.
        WritePrivateProfileString(kBugReportSection, "PORT", port ? std::to_string(port).c_str() : nullptr,
                                  ini_.c_str());
    }

    fs::path dir_;
    std::string ini_;
    std::string report_;
};

TEST_F(CrashUploadFolderTest, TheServerComesFromTheBugReportSection) {
    BugReportServer server = ReadBugReportServer(ini_);  // no file: the built-in server
    // Holds for a build that leaves GH_BUGREPORT_HOST at its default.
    EXPECT_EQ(server.host, "127.0.0.1");
    EXPECT_EQ(server.port, 82);
    SetServer("10.0.0.7", 0);
    server = ReadBugReportServer(ini_);
    EXPECT_EQ(server.host, "10.0.0.7");
    EXPECT_EQ(server.port, 82);  // PORT missing
    SetServer("", 9000);
    // An empty IP entry must stay empty and not be replaced by the built-in server, since it is
    // the way to turn uploads off.
    EXPECT_EQ(ReadBugReportServer(ini_).host, "");
}

TEST_F(CrashUploadFolderTest, AReportIsDeletedOnlyAfterA2xxReply) {
    HttpScriptServer server;
    ASSERT_TRUE(server.Ok());
    // Each upload opens its own connection, so the first call meets the 500 and the second the
    // 200.
    server.AddConnection(
        {ReadRequestWithBody(), SendBytes("HTTP/1.1 500 Busy\r\nContent-Length: 0\r\n\r\n")});
    server.AddConnection({ReadRequestWithBody(), SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")});
    SetServer("127.0.0.1", server.Port());
    // 10000 bytes need three chunks, so the comparison of the body below also proves that they
    // join without a gap or a repeat.
    const std::string text(10000, 'x');
    WriteReport(text);

    // The refused report has to stay in place, because the very next call sends the same file
    // again.
    EXPECT_EQ(UploadReport(report_, ini_), UploadOutcome::kRefused);
    EXPECT_TRUE(fs::exists(report_));
    EXPECT_EQ(UploadReport(report_, ini_), UploadOutcome::kUploaded);
    EXPECT_FALSE(fs::exists(report_));

    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string& request = requests[1];
    EXPECT_EQ(request.rfind("POST /bugreport_vmy1?filename=Quelmo.exe_20070102030405.txt HTTP/1.1\r\n", 0),
              0u);
    EXPECT_NE(request.find("Host: 127.0.0.1\r\n"), std::string::npos);
    const size_t body = request.find("\r\n\r\n") + 4;
    // The body must equal the text as written, which also requires that the symbolising step left
    // this text unchanged.
    EXPECT_EQ(request.substr(body), kPartHead + text + kTail);
}

TEST_F(CrashUploadFolderTest, NoServerOrNoAnswerKeepsTheReport) {
    WriteReport("fault: SIGSEGV (11) code 1 address 0x0000000000000000\n");
    SetServer("", 0);
    EXPECT_EQ(UploadReport(report_, ini_), UploadOutcome::kNoServer);
    EXPECT_TRUE(fs::exists(report_));

    HttpScriptServer server;
    ASSERT_TRUE(server.Ok());
    server.AddConnection({ReadRequestWithBody(), Hold()});  // never answers
    SetServer("127.0.0.1", server.Port());
    const auto start = std::chrono::steady_clock::now();
    // The short limits make the upload give up on the silent server well within the 5 seconds
    // checked below. A time-out leaves the reply empty, so the status is 0 and the outcome is
    // kRefused.
    EXPECT_EQ(UploadReport(report_, ini_, platform::net::SocketTimeouts{1000, 1000, 300}),
              UploadOutcome::kRefused);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(fs::exists(report_));
    // Ends the Hold of the first connection before the next one is scripted.
    server.Release();

    server.AddConnection({ReadRequestWithBody(), CloseConnection()});  // closes without a reply
    EXPECT_EQ(UploadReport(report_, ini_), UploadOutcome::kRefused);
    EXPECT_TRUE(fs::exists(report_));

    // Without the file, symbolising fails and so does the access check, which gives kUnreadable
    // before any connection is tried.
    fs::remove(report_);
    EXPECT_EQ(UploadReport(report_, ini_), UploadOutcome::kUnreadable);
}

// The scripted server accepts whatever it is sent, whereas nginx parses the request itself, so
// this test shows that the request is well-formed HTTP.
TEST_F(CrashUploadFolderTest, AStandardServerAcceptsTheUpload) {
    testing_support::NginxFixture nginx;
    nginx.AddServerConfig("location /bugreport_vmy1 { return 200 \"thanks\\n\"; }\n");
    // A machine where nginx cannot start skips the test instead of failing it.
    if (!nginx.Start()) GTEST_SKIP() << nginx.Error();
    SetServer("127.0.0.1", nginx.Port());
    WriteReport(std::string(5000, 'y'));
    EXPECT_EQ(UploadReport(report_, ini_), UploadOutcome::kUploaded);
    EXPECT_FALSE(fs::exists(report_));
}

TEST(CrashReportNameTest, TheStampIsTheLocalTimeOfTheCrash) {
    char stamp[15];
    FormatReportStamp(1167707045, 0, stamp);  // 2007-01-02 03:04:05 UTC
    EXPECT_STREQ(stamp, "20070102030405");
    // Eight hours on from 03:04:05 is 11:04:05 on the same day.
    FormatReportStamp(1167707045, 8 * 3600, stamp);
    EXPECT_STREQ(stamp, "20070102110405");
    FormatReportStamp(1167707045, -4 * 3600, stamp);  // the day before
    EXPECT_STREQ(stamp, "20070101230405");
    // 2000 is divisible by 400 and so keeps its leap day, which exercises the century terms of
    // CivilFromDays.
    FormatReportStamp(951825600, 0, stamp);  // 2000-02-29 12:00:00, a leap day
    EXPECT_STREQ(stamp, "20000229120000");
}

TEST(CrashReportNameTest, TheNameFollowsTheProgramPathOrThereIsNone) {
    PrepareReportName("/g/Quelmo.exe", 0);
    CReportWalker walker;
    // Only the length is compared, since the stamp comes from the clock. The digits here merely
    // stand for any 14.
    ASSERT_EQ(walker.MakeReportName(), std::strlen("/g/Quelmo.exe_20070102030405.txt"));
    const std::string path = walker.reportPath;
    EXPECT_EQ(path.rfind("/g/Quelmo.exe_", 0), 0u);
    // substr(3) drops "/g/", as IsReportFileName expects a file name without its folder.
    EXPECT_TRUE(IsReportFileName("Quelmo.exe", path.substr(3)));

    // This path and the 20 bytes of the suffix fill reportPath to its last byte. The path two
    // lines below is one byte longer and must be refused.
    PrepareReportName(std::string(PATH_MAX - kReportSuffixSize, 'a'), 0);
    EXPECT_NE(walker.MakeReportName(), 0u);  // just fits
    PrepareReportName(std::string(PATH_MAX - kReportSuffixSize + 1, 'a'), 0);
    EXPECT_EQ(walker.MakeReportName(), 0u);
    // The same walker held a valid name just before, so this checks that a failed call clears it.
    // AppendReportLine relies on that to write nothing.
    EXPECT_STREQ(walker.reportPath, "");
    PrepareReportName("", 0);
    EXPECT_EQ(walker.MakeReportName(), 0u);
}

TEST(CrashReportNameTest, OnlyThisProgramsStampedReportsAreReports) {
    struct Case {
        const char* name;
        bool report;
    };
    // The wrong names each break a different rule: 13 digits, a letter as the last of the 14,
    // another program's name of the same length, and extra text after ".txt".
    for (const Case& c :
         {Case{"Quelmo.exe_20070102030405.txt", true}, Case{"Quelmo.exe_2007010203040.txt", false},
          Case{"Quelmo.exe_2007010203040x.txt", false}, Case{"Update.exe_20070102030405.txt", false},
          Case{"Quelmo.exe_20070102030405.txt.part", false}})
        EXPECT_EQ(IsReportFileName("Quelmo.exe", c.name), c.report) << c.name;
}

}  // namespace
