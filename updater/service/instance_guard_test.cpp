/*
 * Checks the guard against real processes and a real lock, while its waits run on a fake clock.
 * The fixture gives each test its own program folder and runtime folder, so the locks of different
 * tests do not meet. Where a rival owner is needed, HoldAsOwner takes the lock through a plain
 * SharedState and mutex and fills the block with a chosen pid, beat and name. The guard's Open
 * then runs on a second thread under RunOnFakeTime, and the test looks at its result and at which
 * helper processes are still alive.
 */
#include "updater/service/instance_guard.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/base/file_copy.h"
#include "platform/base/process.h"
#include "updater/engine/runtime/hash_name.h"
#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

// Runs |fn| on a thread while the fake clock moves on, and returns the fake
// milliseconds it took.
template <class Fn>
uint64_t RunOnFakeTime(platform::FakeClock& clock, Fn fn) {
    // Atomic because the worker thread sets it while the loop below reads it.
    std::atomic<bool> done{false};
    const uint64_t start = clock.NowMs();
    std::thread t([&] {
        fn();
        done = true;
    });
    // Slowly enough that the lock's 20 ms polls see every deadline soon.
    for (int i = 0; i < 20000 && !done; ++i) {
        // Each step adds 5 fake milliseconds for at least 1 real one, so a 3 s wait takes 600
        // steps. The cap of 20000 steps is 100 fake seconds.
        clock.Advance(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
    return clock.NowMs() - start;
}

// A stand-in process: a copy of sleep under an updater's name.
struct Helper {
    platform::Process process;
    std::string path;
    bool Start(const std::string& file) {
        path = file;
        if (!platform::CopyFileOver("/bin/sleep", file)) return false;
        // The copy of sleep ends by itself after 60 s, so even a helper that is never killed does
        // not linger.
        if (!process.Spawn(file, {file, "60"})) return false;
        // The guard recognises processes by name and executable path, so the helper counts as
        // started only when a lookup by path returns its pid. Without this wait the guard could
        // take its snapshot too early and miss it.
        for (int i = 0; i < 2000; ++i) {
            if (platform::FindProcessByPath(file) == process.Id()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool Alive() { return !process.Wait(0); }
    ~Helper() {
        // Helpers are locals of the test body, so a survivor is killed and waited for here, before
        // the fixture's folder goes away with the executable inside it.
        if (process.IsValid() && !process.Wait(0)) {
            process.Terminate(0);
            process.Wait(INFINITE);
        }
    }
};

class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_ / "Hall";
        ASSERT_TRUE(platform::MakeDirectories(folder_));
        runtime_ = dir_ / "run";
        ASSERT_TRUE(platform::MakeDirectories(runtime_));
        // Set before any lock is opened, since the lock file is made in the runtime folder and
        // would otherwise land in the user's real one.
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

    // Holds the folder's lock and fills its block as an owner would.
    void HoldAsOwner(SharedState& state, platform::NamedMutex& mutex, uint32_t pid, uint32_t beat,
                     const char* name) {
        ASSERT_EQ(state.Open(), S_OK);
        ASSERT_TRUE(mutex.Open(KernelObjectName(kMutexNamePart, state.FolderHash()).Text()));
        // Nobody else can hold this lock yet, so a wait of 0 must succeed. It stays held while the
        // caller's mutex lives, which makes the guard's own waits fail.
        ASSERT_TRUE(mutex.Lock(0));
        SharedStateBlock* b = state.Block();
        b->pid = pid;
        std::strncpy(b->name, name, 40);
        b->alive = 1;
        b->heartbeat = beat;
    }

    TempDirForTest dir_;
    std::string folder_;
    std::string runtime_;
};

TEST(InstanceNamesTest, ObjectNamesComeFromTheLowerCasedFolder) {
    // The last eight digits are the hash in hex, padded with zeros: the 13 characters form seven
    // pairs, the last one "l" with the NUL, and fold to 0x9C897.
    EXPECT_STREQ(KernelObjectName(kMutexNamePart, HashName("c:\\games\\hall")).Text(),
                 "Global\\vm8_1_0_updater_mutex0009c897");
    EXPECT_STREQ(LowerCaseText("/Srv/HALL").Text(), "/srv/hall");
    // A double-byte character keeps its trail byte even where it reads as a letter.
    EXPECT_STREQ(LowerCaseText("\xB0\x41Z").Text(), "\xB0\x41z");
}

TEST_F(InstanceGuardTest, ALiveOwnerKeepsTheNewcomerOutAfterOneWait) {
    platform::ScopedFakeClock clock;
    Helper owner;
    ASSERT_TRUE(owner.Start(folder_ + "/Vormi8Updater.exe"));
    SharedState holder((folder_ + "/Vormi8Updater.exe").c_str());
    platform::NamedMutex mutex;
    // The beat is 2 s old when the newcomer looks, after its 3 s wait.
    const auto now = static_cast<uint32_t>(clock->UnixSeconds());
    // With a beat of plain now, the age after the wait would be 3 s, which is no longer below
    // kAliveSeconds, and the guard would go on to kill the owner.
    HoldAsOwner(holder, mutex, static_cast<uint32_t>(owner.process.Id()), now + 1, "vormi8updater.exe");

    InstanceGuard guard((folder_ + "/Vormi8Updater.exe").c_str());
    HRESULT hr = S_OK;
    const uint64_t took = RunOnFakeTime(*clock, [&] { hr = guard.Open(); });
    EXPECT_EQ(hr, UPD_E_INSTANCE_RUNNING);
    EXPECT_GE(took, kOwnershipWaitMs);
    // Less than two waits shows that the fresh beat was accepted at the first look, without a kill
    // and a second try.
    EXPECT_LT(took, 2 * kOwnershipWaitMs);
    EXPECT_TRUE(owner.Alive());
    EXPECT_FALSE(guard.OwnsBlock());
    // A newcomer that is turned away must leave the owner's entry as it was.
    EXPECT_EQ(holder.Block()->pid, static_cast<uint32_t>(owner.process.Id()));
}

TEST_F(InstanceGuardTest, AVanishedOwnerLeadsToTheUpdaterInThisFolderOnly) {
    platform::ScopedFakeClock clock;
    ASSERT_TRUE(platform::MakeDirectories(dir_ / "hall"));  // same name in other letter case
    ASSERT_TRUE(platform::MakeDirectories(dir_ / "Other"));
    ASSERT_TRUE(platform::MakeDirectories(folder_ + "/sub"));
    // Only the first lies where the guard may kill. The others differ from it in one respect each:
    // the letter case of the folder, the folder's name, or the depth below it.
    Helper inFolder, otherCase, otherFolder, below;
    ASSERT_TRUE(inFolder.Start(folder_ + "/Vormi8Updater_old"));
    ASSERT_TRUE(otherCase.Start(dir_ / "hall/Vormi8Updater_old"));
    ASSERT_TRUE(otherFolder.Start(dir_ / "Other/Vormi8Updater_old"));
    ASSERT_TRUE(below.Start(folder_ + "/sub/Vormi8Updater.exe"));
    // A pid that no longer exists.
    platform::Process gone;
    ASSERT_TRUE(gone.Spawn("/bin/true", {}));
    ASSERT_TRUE(gone.Wait(INFINITE));

    SharedState holder((folder_ + "/Vormi8Updater.exe").c_str());
    platform::NamedMutex mutex;
    const auto now = static_cast<uint32_t>(clock->UnixSeconds());
    // A beat 10 s old is stale before the wait even begins. The pid then matches no process in the
    // snapshot, so the guard turns to the folder search.
    HoldAsOwner(holder, mutex, static_cast<uint32_t>(gone.Id()), now - 10, "vormi8updater.exe");

    InstanceGuard guard((folder_ + "/Vormi8Updater.exe").c_str());
    HRESULT hr = S_OK;
    RunOnFakeTime(*clock, [&] { hr = guard.Open(); });
    // The test still holds the lock, so the second wait fails too.
    EXPECT_EQ(hr, UPD_E_INSTANCE_RUNNING);
    EXPECT_TRUE(inFolder.process.Wait(5000));
    EXPECT_EQ(inFolder.process.ExitCode(), 128u + SIGKILL);
    EXPECT_TRUE(otherCase.Alive());
    EXPECT_TRUE(otherFolder.Alive());
    EXPECT_TRUE(below.Alive());
}

TEST_F(InstanceGuardTest, ANameThatDoesNotMatchTheBlockSavesAReusedPid) {
    platform::ScopedFakeClock clock;
    Helper reused;
    ASSERT_TRUE(reused.Start(dir_ / "Other.exe"));
    SharedState holder((folder_ + "/Vormi8Updater.exe").c_str());
    platform::NamedMutex mutex;
    // Beat 1 is long past, so the guard does try a kill. The pid is alive and belongs to this
    // user; only "Other.exe" against "vormi8updater.exe" protects it.
    HoldAsOwner(holder, mutex, static_cast<uint32_t>(reused.process.Id()), 1, "vormi8updater.exe");
    InstanceGuard guard((folder_ + "/Vormi8Updater.exe").c_str());
    HRESULT hr = S_OK;
    RunOnFakeTime(*clock, [&] { hr = guard.Open(); });
    EXPECT_EQ(hr, UPD_E_INSTANCE_RUNNING);
    EXPECT_TRUE(reused.Alive());
    EXPECT_EQ(KillStaleInstance(guard), S_FALSE);  // nothing found in the folder either
}

TEST_F(InstanceGuardTest, TheOwnerFillsTheBlockAndClearsItOnClose) {
    platform::ScopedFakeClock clock;
    const std::string longName = std::string("Vormi8Updater_") + std::string(31, 'X');  // 45 characters
    InstanceGuard guard((folder_ + "/" + longName).c_str());
    ASSERT_EQ(guard.Open(), S_OK);  // a free lock is taken at once
    SharedStateBlock* b = guard.Block();
    EXPECT_EQ(b->pid, GetCurrentProcessId());
    EXPECT_EQ(b->alive, 1u);
    EXPECT_EQ(b->heartbeat, static_cast<uint32_t>(clock->UnixSeconds()));
    // The block keeps 40 characters of the lower-cased name: 14 up to the underscore and 26 of the
    // 31 that follow.
    EXPECT_EQ(std::string(b->name), std::string("vormi8updater_") + std::string(26, 'x'));
    EXPECT_STREQ(guard.Folder().Text(), LowerCaseText(folder_.c_str()).Text());
    // The real case is kept beside the lower-cased folder because the search for a stale updater
    // compares paths exactly.
    EXPECT_STREQ(guard.ProgramFolder().Text(), folder_.c_str());

    // A second view of the same block, opened before Close, lets the test read it after the guard
    // has given up its own.
    SharedState reader((folder_ + "/" + longName).c_str());
    ASSERT_EQ(reader.Open(), S_OK);
    guard.Close();
    const SharedStateBlock zero{};
    EXPECT_EQ(std::memcmp(reader.Block(), &zero, sizeof zero), 0);
}

}  // namespace
}  // namespace updater
