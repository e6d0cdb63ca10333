// The background updater replaces itself: a version answer names another
// updater program that is already in the folder, and the running service
// puts it in place, starts it and ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/base/file.h"
#include "platform/base/process.h"
#include "testing/http_script_server.h"
#include "testing/updater_folder.h"
#include "updater/service/build_settings.h"
#include "updater/service/process_utils.h"

namespace {

using testing_support::UpdaterFolder;

// Builds the version answer the scripted site sends: six 32-bit numbers with the 16 MD5 bytes
// after the second, 6 x 4 + 16 = 40 bytes of body.
std::string Answer(int32_t updaterVersion, const uint8_t md5[16]) {
    std::string body;
    auto put = [&](uint32_t v) {
        // Low byte first, whatever the machine's own order: 7 becomes 07 00 00 00.
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(1);
    put(static_cast<uint32_t>(updaterVersion));
    body.append(reinterpret_cast<const char*>(md5), 16);
    put(0);
    put(0);
    put(1);
    put(0);
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Makes |to| from |from| with one setting changed by the version_stamp tool. This gives the tests
// a second updater that really runs but differs in its bytes. True only if the tool started, ended
// and returned 0.
bool Stamp(const std::string& from, const std::string& to, const std::string& setting) {
    platform::Process p;
    if (!p.Spawn(testing_support::DeliverablesDir() + "/version_stamp", {"version_stamp", from, to, setting}))
        return false;
    return p.Wait(INFINITE) && p.ExitCode() == 0;
}

// The result of the read is dropped, so a failed read shows only when the contents are compared.
std::string Contents(const std::string& path) {
    std::string data;
    platform::ReadWholeFile(path, data);
    return data;
}

TEST(UpdaterSelfUpdateTest, TheAnnouncedUpdaterTakesOverAndTheOldOneEndsWithStatus1) {
    if (!std::string(GH_UPDATER_SIGNING_KEY).empty()) GTEST_SKIP() << "a signed build needs signed answers";
    UpdaterFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Install());
    // Taken before the service runs, since the switch replaces the file under this name.
    const std::string original = Contents(folder.File("Vormi8Updater.exe"));
    const std::string download = folder.File("Vormi8Updater7.exe");
    ASSERT_TRUE(Stamp(folder.File("Vormi8Updater.exe"), download, "ProductVersion=1.0.0.7"));
    const std::string fresh = Contents(download);
    uint8_t md5[16];
    // The hash is taken from the stamped file, so the answer describes exactly the program lying
    // in the folder.
    ASSERT_EQ(updater::FileMd5(download.c_str(), md5, updater::kSelfImageLimit), updater::S_OK);
    testing_support::HttpScriptServer site;
    site.AddConnection({testing_support::ReadRequest(), testing_support::SendBytes(Answer(7, md5))});
    // The folder and its sites file must be in place before the updater starts; they lead it to
    // the scripted server on its own port.
    ASSERT_TRUE(platform::MakeDirectories(folder.File("updater")));
    ASSERT_TRUE(platform::WriteWholeFile(folder.File("updater/sites"),
                                         "127.0.0.1|" + std::to_string(site.Port()) + "|0|0\n"));
    platform::Process first;
    // Cleans up when an ASSERT leaves the test early. It keeps pointers to the pid variables, so
    // it sees their values at the end of the test. The > 0 check matters because kill with 0 would
    // signal the test's own process group.
    struct KillOnExit {
        pid_t* pids[2];
        ~KillOnExit() {
            for (pid_t* p : pids)
                if (*p > 0) ::kill(*p, SIGKILL);
        }
    };
    pid_t firstPid = 0, owner = 0;
    KillOnExit guard{{&firstPid, &owner}};
    ASSERT_TRUE(folder.Start(&first));
    firstPid = first.Id();
    ASSERT_TRUE(first.Wait(20000));
    // The process has been waited for, so its pid may be given to another one; 0 makes the guard
    // pass over it.
    firstPid = 0;
    EXPECT_EQ(first.ExitCode(), 1u);  // UPD_E_RESTART_UPDATER's low byte
    // The new program owns the block.
    for (int i = 0; i < 1000 && (owner == 0 || owner == first.Id()); ++i) {
        // Polls for up to about 10 s and goes on while the block still names the old program. The
        // block may not be there yet, and its owner counts only while |alive| is set. Atomic loads
        // are used because another process writes these fields.
        const auto* b = folder.Block();
        if (b && std::atomic_ref<uint32_t>(const_cast<uint32_t&>(b->alive)).load())
            owner = static_cast<pid_t>(std::atomic_ref<uint32_t>(const_cast<uint32_t&>(b->pid)).load());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A non-zero owner was read from the block, so the block exists and the code below can use it
    // without a null check.
    ASSERT_NE(owner, 0);
    EXPECT_NE(owner, first.Id());
    // It publishes its own agent port.
    for (int i = 0; i < 1000 && std::atomic_ref<uint16_t>(folder.Block()->port).load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(std::atomic_ref<uint16_t>(folder.Block()->port).load(), 0);
    // The state after a finished switch: the new program under the main name and as _bak, the
    // replaced one as _old, and the download gone from its own name.
    EXPECT_EQ(Contents(folder.File("Vormi8Updater.exe")), fresh);
    EXPECT_EQ(Contents(folder.File("Vormi8Updater_bak")), fresh);
    EXPECT_EQ(Contents(folder.File("Vormi8Updater_old")), original);
    EXPECT_FALSE(platform::FileExists(download));
    ::kill(owner, SIGKILL);
    // The new updater was started by the old one and is no child of this test, so it cannot be
    // waited for. Signal 0 is polled for up to about 5 s instead.
    for (int i = 0; i < 500 && ::kill(owner, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    owner = 0;
}

// Killed while it switches, the folder still holds a whole updater program
// under its name that starts and owns the block.
TEST(UpdaterSelfUpdateTest, AKillInTheMiddleOfTheSwitchLeavesAWorkingUpdater) {
    if (!std::string(GH_UPDATER_SIGNING_KEY).empty()) GTEST_SKIP() << "a signed build needs signed answers";
    UpdaterFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Install());
    const std::string original = Contents(folder.File("Vormi8Updater.exe"));
    const std::string download = folder.File("Vormi8Updater7.exe");
    // The same preparation as in the test above, so the service meets a real switch and the kill
    // can land inside it.
    ASSERT_TRUE(Stamp(folder.File("Vormi8Updater.exe"), download, "ProductVersion=1.0.0.7"));
    const std::string fresh = Contents(download);
    uint8_t md5[16];
    ASSERT_EQ(updater::FileMd5(download.c_str(), md5, updater::kSelfImageLimit), updater::S_OK);
    testing_support::HttpScriptServer site;
    site.AddConnection({testing_support::ReadRequest(), testing_support::SendBytes(Answer(7, md5))});
    ASSERT_TRUE(platform::MakeDirectories(folder.File("updater")));
    ASSERT_TRUE(platform::WriteWholeFile(folder.File("updater/sites"),
                                         "127.0.0.1|" + std::to_string(site.Port()) + "|0|0\n"));
    platform::Process first;
    ASSERT_TRUE(folder.Start(&first));
    // The first trace of the switch: the copy of the running program.
    for (int i = 0; i < 20000 && !platform::FileExists(folder.File("Vormi8Updater_old")) && !first.Wait(0);
         ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ::kill(first.Id(), SIGKILL);
    // Collects the killed child, so the old program has surely ended before the folder is
    // examined.
    first.Wait(INFINITE);
    // A program the switch had started already goes too.
    platform::KillProcessesByPath(folder.File("Vormi8Updater.exe"));
    // The kill can fall before or after the file under the main name is exchanged, so both
    // contents are right. A half-written file would equal neither.
    const std::string now = Contents(folder.File("Vormi8Updater.exe"));
    EXPECT_TRUE(now == original || now == fresh);
    platform::Process again;
    // Equal bytes are not enough: the program must also start from what the kill left behind and
    // take the block under its own pid.
    ASSERT_TRUE(folder.Start(&again));
    pid_t againPid = again.Id();
    EXPECT_TRUE(folder.WaitForOwner(againPid));
    ::kill(againPid, SIGKILL);
    again.Wait(INFINITE);
    // Catches whatever else still runs from this path, as killing |again| ends only that one
    // process.
    platform::KillProcessesByPath(folder.File("Vormi8Updater.exe"));
}

}  // namespace
