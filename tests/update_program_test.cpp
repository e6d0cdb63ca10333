// The real Update.exe in a temporary program folder of copies: it closes the
// stand-in client of its own folder (never one of another folder), waits
// until it is gone, reads the lists and starts the client again; bad or
// missing lists end it without a restart. Its message boxes are read from
// its standard error (headless).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/codepage.h"
#include "platform/base/process.h"
#include "testing/updater_folder.h"
#include "update/build_settings.h"
#include "update/update_lists.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string. StartedPids depends on this: without
// started.txt there are no pids.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each started client adds its pid and its argument count to started.txt. Only a complete pair
// counts, so a line that so far holds just the pid is left for the next look.
std::vector<int> StartedPids(const fs::path& folder) {
    std::vector<int> pids;
    std::istringstream in(Slurp(folder / "started.txt"));
    int pid = 0, argc = 0;
    while (in >> pid >> argc) pids.push_back(pid);
    return pids;
}

// Signal 0 sends nothing and only asks whether the pid exists, which is also true of a process
// that has ended but has not been waited for. The second test is there for that case.
bool Alive(int pid) {
    return ::kill(pid, 0) == 0 && !platform::WaitForProcessGone(pid, 0);
}

class UpdateProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's pid keeps parallel runs apart; what an earlier run under the same pid left
        // behind is removed first.
        root_ = fs::temp_directory_path() / ("gh_updprog_" + std::to_string(getpid()));
        fs::remove_all(root_);
        dir_ = root_ / "Hall";
        other_ = root_ / "Other";
        const std::string bin = testing_support::DeliverablesDir();
        // Both folders get the same client under the same name, so only its path tells Update.exe
        // which one is its own.
        for (const fs::path& d : {dir_, other_}) {
            fs::create_directories(d);
            fs::copy_file(fs::path(bin).parent_path() / "tests" / "modules" / "test_client_standin",
                          d / "Quelmo.exe");
        }
        fs::copy_file(fs::path(bin) / "Update.exe", dir_ / "Update.exe");
        fs::create_symlink(fs::path(bin) / "libplatform.so", dir_ / "libplatform.so");
    }
    // The kills come first because the pids are read from files in the folders about to be
    // deleted. They also reach a client that Update.exe started, for which the test has no Process
    // object.
    void TearDown() override {
        for (const fs::path& d : {dir_, other_})
            for (int pid : StartedPids(d)) ::kill(pid, SIGKILL);
        fs::remove_all(root_);
    }
    // Starts a client copy and waits until it has recorded itself.
    platform::Process StartClient(const fs::path& folder) {
        platform::Process p;
        // Counted before the start, so the wait below ends at a new entry even if the folder
        // already had some. It lasts up to about 5 s.
        const size_t before = StartedPids(folder).size();
        EXPECT_TRUE(p.Spawn((folder / "Quelmo.exe").string(), {}));
        for (int i = 0; i < 500 && StartedPids(folder).size() == before; ++i) ::usleep(10000);
        return p;
    }
    // Writes the bytes as they are, which lets a test store a broken list as well as an encoded
    // one.
    void WriteList(const char* name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    // Runs Update.exe with |argument| to its end; its standard error as UTF-8.
    std::string RunUpdate(const std::string& argument) {
        // The shell gets the program as $0, the argument as $1 and this file as $2, all quoted, so
        // an empty argument still arrives as one. Taking DISPLAY away sends the message boxes to
        // standard error, and exec leaves Update.exe in the shell's process, so Wait and ExitCode
        // speak of Update.exe itself.
        const std::string err = (root_ / "update.err").string();
        platform::Process p;
        EXPECT_TRUE(p.Spawn("/bin/sh", {"/bin/sh", "-c", "exec env -u DISPLAY \"$0\" \"$1\" 2>\"$2\"",
                                        (dir_ / "Update.exe").string(), argument, err}));
        EXPECT_TRUE(p.Wait(60000));
        // The status is 0 in failed updates too; the tests tell the outcomes apart by the text
        // shown and by what was started.
        EXPECT_EQ(p.ExitCode(), 0u);
        const std::string raw = Slurp(err);
        return raw;
    }
    // Accepts |text| in the bytes of this source or converted from CP936 to UTF-8, so either
    // output encoding will do.
    static bool Shows(const std::string& err, const char* text) {
        return err.find(text) != std::string::npos ||
               err.find(platform::Cp936ToUtf8(text)) != std::string::npos;
    }
    fs::path root_, dir_, other_;
};

TEST_F(UpdateProgramTest, AllCurrentClosesTheClientAndStartsItAgain) {
    WriteList("Update.data",
              EncodeListFile("0/\\/Quelmo.exe/100/2/0*3/\\/game.dll/100/0/0*0/\\/Update.exe/9999/0/0"));
    WriteList("UpdateServer.data", EncodeListFile("127.0.0.1/One/0/0/80"));
    platform::Process client = StartClient(dir_);
    platform::Process foreign = StartClient(other_);
    // at() throws if the client never recorded itself, which ends the test here instead of going
    // on with a meaningless pid.
    const int first = StartedPids(dir_).at(0);
    const std::string err = RunUpdate("any text");
    // Update.exe can end before the client it started has written its line, so the second entry
    // gets up to about 5 s.
    for (int i = 0; i < 500 && StartedPids(dir_).size() < 2; ++i) ::usleep(10000);
    const std::vector<int> pids = StartedPids(dir_);
    ASSERT_EQ(pids.size(), 2u) << err;
    // The closed client is a child of this test and may not have been waited for yet, which is
    // where the second half of Alive matters.
    EXPECT_FALSE(Alive(first));
    EXPECT_TRUE(Alive(pids[1]));
    // The count 1 is the program's own name; the line end makes sure it is not the start of a
    // longer number.
    EXPECT_NE(Slurp(dir_ / "started.txt").find(std::to_string(pids[1]) + " 1\n"),
              std::string::npos);                   // no arguments
    EXPECT_TRUE(Alive(StartedPids(other_).at(0)));  // another folder's client stays
    EXPECT_TRUE(Shows(err, "游戏更新完毕，点“确定”重新启动游戏!")) << err;
}

TEST_F(UpdateProgramTest, MissingOrBrokenListsEndWithoutARestart) {
    // The flags say which files exist at all, as a missing list and an unreadable one are separate
    // cases. The broken list is 9 bytes, four FF and the five characters 0/\/x. Its literal is
    // split because the digit 0 would otherwise be read as part of the last hex escape.
    struct Case {
        bool fileList;
        std::string fileBytes;
        bool serverList;
        const char* shown;
    } cases[] = {
        {true, EncodeListFile("0/\\/Quelmo.exe/100/2/0"), false, "找不到更新服务器！"},
        {true,
         std::string("\xFF\xFF\xFF\xFF"
                     "0/\\/x",
                     9),
         true, "找不到更新列表！"},
        {false, "", true, "找不到更新列表！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // All traces of the previous case go, started.txt included, so that an entry found below
        // could only come from this run.
        fs::remove(dir_ / "Update.data");
        fs::remove(dir_ / "UpdateServer.data");
        fs::remove(dir_ / "started.txt");
        if (c.fileList) WriteList("Update.data", c.fileBytes);
        if (c.serverList) WriteList("UpdateServer.data", EncodeListFile("127.0.0.1/One/0/0/80"));
        const std::string err = RunUpdate("");
        EXPECT_TRUE(Shows(err, c.shown)) << err;
        ::usleep(100000);
        // The short sleep gives a client started by mistake time to record itself; an immediate
        // check could miss it.
        EXPECT_TRUE(StartedPids(dir_).empty());
    }
}

TEST_F(UpdateProgramTest, ARecordLeadingOutOfTheFolderFailsTheUpdate) {
    std::ofstream(root_ / "x") << "outside";
    WriteList("Update.data", EncodeListFile("0/\\..\\..\\/x/100/0/0"));
    WriteList("UpdateServer.data", EncodeListFile("127.0.0.1/One/0/0/80"));
    const std::string err = RunUpdate(GH_LAUNCH_TOKEN);
    EXPECT_TRUE(Shows(err, "游戏更新失败！")) << err;
    // The file lies beside the program folder, not in it, and must keep its bytes although the
    // record's folder part climbs upwards.
    EXPECT_EQ(Slurp(root_ / "x"), "outside");
    EXPECT_TRUE(StartedPids(dir_).empty());
}

TEST_F(UpdateProgramTest, AClientThatCannotStartIsReported) {
    fs::remove(dir_ / "Quelmo.exe");
    // Both lists exist here, so what is reported is the missing client and not a missing list.
    WriteList("Update.data", EncodeListFile(""));
    WriteList("UpdateServer.data", EncodeListFile(""));
    const std::string err = RunUpdate("");
    EXPECT_TRUE(Shows(err, "程序文件不存在，请您到我公司网站\t\n" GH_MAKER_SITE "下载新版本！")) << err;
}

}  // namespace
