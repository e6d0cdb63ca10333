// The downloader against nginx (the real file server) and the scripted
// server (hostile answers): only a complete 200 replaces the installed file,
// through <target>.upg and one rename; everything else leaves it untouched,
// removes the .upg and says why.
#include "update/http_downloader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/base/path.h"
#include "platform/base/signature.h"
#include "platform/ui/message_box.h"
#include "testing/http_script_server.h"
#include "testing/nginx_fixture.h"
#include "update/build_settings.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CloseConnection;
using testing_support::Hold;
using testing_support::HttpScriptServer;
using testing_support::ReadRequest;
using testing_support::SendBytes;

// A file that does not exist reads as an empty string, so comparing with "old" also fails when the
// installed file has vanished.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test an empty program folder that holds only a list.dll with the text "old", which a
// refused download must leave in place. The folder name carries the process id, so test programs
// running side by side do not share it.
class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("gh_download_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        platform::OverrideProgramDir(dir_.string());
        std::ofstream(dir_ / "list.dll", std::ios::binary) << "old";
    }
    void TearDown() override {
        // The key and the program folder are process-wide overrides; left set, they would reach
        // into the tests that run next.
        SetUpdateSigningKeyForTests("");
        platform::OverrideProgramDir("");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

// The progress callback is a plain function pointer and cannot capture, so the values land in this
// global. A test that reads it clears it first. No lock is needed, as the callback runs on the
// thread that calls DownloadFile.
std::vector<double> g_progress;
void Record(void*, double percent) {
    g_progress.push_back(percent);
}

TEST_F(DownloaderTest, AFullBodyFromNginxReplacesTheFileWithProgress) {
    testing_support::NginxFixture nginx;
    fs::create_directories(fs::path(nginx.Root()) / "Updata");
    const std::string body(25000, 'n');
    std::ofstream(fs::path(nginx.Root()) / "Updata" / "list.dll", std::ios::binary) << body;
    if (!nginx.Start()) GTEST_SKIP() << nginx.Error();
    platform::ui::RecordingMessageBoxes boxes;
    CHttpDownloader d;
    ASSERT_EQ(d.Connect("127.0.0.1", nginx.Port()), 0);
    g_progress.clear();
    d.SetProgressCallback(&Record, nullptr);
    EXPECT_EQ(d.DownloadFile("Updata/list.dll", ""), 0);
    d.Disconnect();
    // 25000 bytes arrive in blocks of 10240: 10240 / 25000 is 40.96 %, 20480 is 81.92 %, and the
    // last 4520 bytes make 100 %. The exact list therefore depends on kDownloadBlockSize and on
    // Read filling each block but the last.
    EXPECT_EQ(g_progress, (std::vector<double>{40.96, 81.92, 100.0}));
    EXPECT_EQ(Slurp(dir_ / "list.dll"), body);
    EXPECT_FALSE(fs::exists(dir_ / "list.dll.upg"));
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(DownloaderTest, OnlyACompleteOkAnswerReplacesTheFile) {
    struct Case {
        const char* name;
        std::string answer;
        bool hold;  // the server stops sending and keeps the connection
        // Null where the wording is left open and only the number of boxes is checked.
        const char* box;
    } cases[] = {
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", false, "Updata/list.dll不存在!"},
        {"500", "HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\npage", false,
         "Updata/list.dll下载失败(HTTP 500)!"},
        {"redirect", "HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", false,
         "Updata/list.dll下载失败(HTTP 301)!"},
        {"truncated", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(600, 'x'), false,
         nullptr},
        {"stalled", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(600, 'x'), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server;
        std::vector<testing_support::ScriptStep> steps{ReadRequest(), SendBytes(c.answer)};
        steps.push_back(c.hold ? Hold() : CloseConnection());
        server.AddConnection(steps);
        // Made anew for each case, so the count below starts from zero.
        platform::ui::RecordingMessageBoxes boxes;
        CHttpDownloader d;
        // Set before Connect, which reads it. The stalled case then ends after about a second and
        // not after the default 30.
        d.SetStallTimeoutMs(1000);
        ASSERT_EQ(d.Connect("127.0.0.1", server.Port()), 0);
        EXPECT_EQ(d.DownloadFile("Updata/list.dll", ""), E_FAIL);
        d.Disconnect();
        server.Release();
        EXPECT_EQ(Slurp(dir_ / "list.dll"), "old");
        EXPECT_FALSE(fs::exists(dir_ / "list.dll.upg"));
        ASSERT_EQ(boxes.Count(), 1u);
        if (c.box) {
            EXPECT_EQ(boxes.Boxes()[0].text, c.box);
        }
    }
}

// The three paths take the three branches of the mode choice: an existing file, a new program and
// a new file of another kind. The old Update.exe has 0750, which differs from both defaults, so a
// mode that was not carried over shows up.
TEST_F(DownloaderTest, AReplacedProgramStaysRunnable) {
    std::ofstream(dir_ / "Update.exe") << "old";
    fs::permissions(dir_ / "Update.exe",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    for (const char* path : {"Updata/Update.exe", "Updata/Fresh.exe", "Updata/fresh.dat"}) {
        HttpScriptServer server;
        server.AddConnection(
            {ReadRequest(), SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew"), CloseConnection()});
        CHttpDownloader d;
        ASSERT_EQ(d.Connect("127.0.0.1", server.Port()), 0);
        ASSERT_EQ(d.DownloadFile(path, ""), 0) << path;
    }
    // fchmod() ignores the umask, so the modes can be compared exactly on any machine.
    const auto mode = [&](const char* name) {
        return fs::status(dir_ / name).permissions() & fs::perms::all;
    };
    EXPECT_EQ(mode("Update.exe"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(mode("Fresh.exe"), static_cast<fs::perms>(0755));
    EXPECT_EQ(mode("fresh.dat"), static_cast<fs::perms>(0644));
}

// With no Content-Length the server marks the end of the body by closing the connection. There is
// no total to take a share of, so the callback must not run even though one is set.
TEST_F(DownloaderTest, ABodyWithoutLengthIsTakenWithoutProgress) {
    HttpScriptServer server;
    server.AddConnection(
        {ReadRequest(), SendBytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nwhole"), CloseConnection()});
    CHttpDownloader d;
    ASSERT_EQ(d.Connect("127.0.0.1", server.Port()), 0);
    g_progress.clear();
    d.SetProgressCallback(&Record, nullptr);
    EXPECT_EQ(d.DownloadFile("Updata/list.dll", ""), 0);
    EXPECT_TRUE(g_progress.empty());
    EXPECT_EQ(Slurp(dir_ / "list.dll"), "whole");
}

// The two paths fail at different steps with the same text: the first when the .upg is opened in a
// folder that does not exist, the second when the path is confined, before any file is opened.
TEST_F(DownloaderTest, TargetsOutsideOrInAMissingFolderAreRefused) {
    for (const char* path : {"Updata/nofolder/x.dll", "Updata/../../x.dll"}) {
        HttpScriptServer server;
        server.AddConnection(
            {ReadRequest(), SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab"), CloseConnection()});
        platform::ui::RecordingMessageBoxes boxes;
        CHttpDownloader d;
        ASSERT_EQ(d.Connect("127.0.0.1", server.Port()), 0);
        EXPECT_EQ(d.DownloadFile(path, ""), E_FAIL) << path;
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("文件正在使用中，请先关闭程序！"), std::string::npos);
    }
    // "Updata/../../x.dll" leaves "../../x.dll" after the cut, which unconfined would land two
    // folders above the program folder.
    EXPECT_FALSE(fs::exists(dir_.parent_path().parent_path() / "x.dll"));
}

TEST_F(DownloaderTest, AnUnreachableServerShowsTheLibraryText) {
    auto probe = std::make_unique<HttpScriptServer>();  // a port that is free once the server is gone
    const uint16_t port = probe->Port();
    probe.reset();
    platform::ui::RecordingMessageBoxes boxes;
    CHttpDownloader d;
    // Connect succeeds even with nobody listening, because it sends nothing; the refusal comes
    // from SendRequest inside DownloadFile.
    ASSERT_EQ(d.Connect("127.0.0.1", port), 0);
    EXPECT_EQ(d.DownloadFile("Updata/list.dll", ""), E_FAIL);
    EXPECT_TRUE(d.ConnectionFailed());
    ASSERT_EQ(boxes.Count(), 1u);
    // The text comes from the library, so the test asks only that there is one.
    EXPECT_FALSE(boxes.Boxes()[0].text.empty());
}

TEST_F(DownloaderTest, WithAKeyOnlyASignedFileIsInstalled) {
    uint8_t pk[platform::kSignaturePublicKeySize], sk[platform::kSignatureSecretKeySize];
    ASSERT_TRUE(platform::MakeSigningKeyPair(pk, sk));
    SetUpdateSigningKeyForTests(platform::BytesToHex(pk, sizeof pk));
    const std::string body = "new list";
    uint8_t sig[platform::kSignatureSize];
    ASSERT_TRUE(platform::SignDetached(body.data(), body.size(), sk, sig));
    std::string good(reinterpret_cast<char*>(sig), sizeof sig), bad = good;
    // One flipped bit keeps the length at 64, so the refusal has to come from the signature check
    // and not from the length check.
    bad[0] ^= 1;
    for (const auto& [signature, installed] : {std::pair{bad, false}, std::pair{good, true}}) {
        HttpScriptServer server;
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        const std::string sigAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + signature;
        // The script answers both requests on one connection. The next connection answers the
        // signature request alone, for a client that opens a new one for it.
        server.AddConnection(
            {ReadRequest(), SendBytes(answer), ReadRequest(), SendBytes(sigAnswer), CloseConnection()});
        server.AddConnection({ReadRequest(), SendBytes(sigAnswer), CloseConnection()});
        platform::ui::RecordingMessageBoxes boxes;
        CHttpDownloader d;
        ASSERT_EQ(d.Connect("127.0.0.1", server.Port()), 0);
        EXPECT_EQ(d.DownloadFile("Updata/list.dll", ""), installed ? 0 : E_FAIL);
        // In the bad case the body itself arrived whole with status 200, so only the signature
        // keeps "old" in place.
        EXPECT_EQ(Slurp(dir_ / "list.dll"), installed ? body : "old");
        EXPECT_FALSE(fs::exists(dir_ / "list.dll.upg"));
        EXPECT_EQ(boxes.Count(), installed ? 0u : 1u);
    }
}

TEST(SplitAtFirstBackslash, CutsHostAndPrefix) {
    // Each four backslashes in these literals are two in the string, so the address is 4 letters
    // of host followed by the first pair at index 4.
    CString address = "host\\\\sub\\\\", prefix;
    EXPECT_EQ(SplitAtFirstBackslash(address, prefix), 4);
    EXPECT_EQ(address, "host");
    EXPECT_EQ(prefix, "\\\\sub\\\\");
    CString plain = "host", keep = "p";
    EXPECT_EQ(SplitAtFirstBackslash(plain, keep), -1);
    EXPECT_EQ(plain, "host");
    EXPECT_EQ(keep, "p");
    // Covers the pair rule in one string: the two pairs around sub become slashes, the single
    // backslash before the first a stays, and the run of three after it becomes a slash and a
    // backslash.
    EXPECT_EQ(ReplaceDoubleBackslashes("\\\\sub\\\\Updata\\a\\\\\\b"), "/sub/Updata\\a/\\b");
}

}  // namespace
