/*
 * Checks the package table: which rows run, when failed or stalled rows are tried again, how
 * events and files change a row, and what the status records contain. Tests add rows with
 * AddOrUpdatePackage, run Schedule unthrottled and move the fake clock instead of waiting. The
 * fake engine records the calls it gets, and the test raises OnTaskEvent in its place. The last
 * two tests call PreferRowOf directly with a context of their own, without a daemon.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "testing/daemon_fixture.h"
#include "testing/fake_engine.h"
#include "testing/real_peer.h"
#include "updater/engine/runtime/socket.h"
#include "updater/engine/runtime/temp_dir_for_test.h"
#include "updater/service/agent_server.h"
#include "updater/service/daemon.h"

namespace updater {
namespace {

using DaemonPackagesTest = testing_support::DaemonFixture;
using testing_support::Key;
using testing_support::NameOf;
using testing_support::UrlOf;

// Keys go in out of order to show that the choice follows the key and not the order of arrival.
// Rows 1 to 5 get the slots; 6 and 7 are considered but must not reach the engine.
TEST_F(DaemonPackagesTest, OfSevenEligibleRowsTheFiveSmallestKeysRun) {
    for (uint32_t k : {7u, 3u, 5u, 1u, 6u, 2u, 4u}) daemon_->AddOrUpdatePackage(Key(k), 100, 0);
    daemon_->Schedule(Now(), false);
    for (uint32_t k = 1; k <= 7; ++k) {
        EXPECT_EQ(engine_->log.Has("AddItem " + UrlOf(Key(k))), k <= 5) << k;
        EXPECT_EQ(Row(Key(k)).Active(), k <= 5) << k;
    }
    EXPECT_EQ(engine_->log.Count("AddItem"), 5);
}

TEST_F(DaemonPackagesTest, AWatcherLiftsBothLimitsAndTheyComeBackWhenItLeaves) {
    // HTTP and swarm downloads share one limit object, so the checks on httpLimit hold for both.
    ASSERT_EQ(engine_->httpLimit, engine_->btLimit);
    ASSERT_NE(engine_->httpLimit, nullptr);
    EXPECT_EQ(engine_->httpLimit->Rate(), 61440);
    EXPECT_EQ(engine_->httpLimit->Capacity(), 122880);
    EXPECT_EQ(engine_->uploadLimit->Rate(), 10240);
    RefPtr<AgentServer> agent = RefPtr<AgentServer>::Adopt(new AgentServer);
    // A busy watcher does not count as waiting, so the rates stay. The call with 0 sets them to 0,
    // which means unlimited, while the capacity remains.
    daemon_->SetWatcher(agent.get(), 1);  // busy: the limits stay
    EXPECT_EQ(engine_->httpLimit->Rate(), 61440);
    daemon_->SetWatcher(agent.get(), 0);
    EXPECT_EQ(engine_->httpLimit->Rate(), 0);
    EXPECT_EQ(engine_->uploadLimit->Rate(), 0);
    EXPECT_EQ(engine_->httpLimit->Capacity(), 122880);
    daemon_->ClearWatcher();
    EXPECT_EQ(engine_->httpLimit->Rate(), 61440);
    EXPECT_EQ(engine_->uploadLimit->Rate(), 10240);
}

// The two steps add up to the wait: 9000 + 1000 ms is ten seconds, 3599000 + 1000 ms is an hour.
// The first step stops one second short, where a retry would be too early.
TEST_F(DaemonPackagesTest, AFailedRowWaitsTenSecondsWhileWaitedForAndAnHourWhenIdle) {
    RefPtr<AgentServer> agent = RefPtr<AgentServer>::Adopt(new AgentServer);
    struct Case {
        bool waiting;
        uint64_t tooEarlyMs, dueMs;
    } cases[] = {{true, 9000, 1000}, {false, 3599000, 1000}};
    uint32_t k = 1;
    for (const Case& c : cases) {
        if (c.waiting)
            daemon_->SetWatcher(agent.get(), 0);
        else
            daemon_->ClearWatcher();
        // Just the next AddItem fails. By the second case the first row is already active and
        // makes no new call, so the failure hits the new key.
        engine_->batch->failNext = {E_FAIL};
        daemon_->AddOrUpdatePackage(Key(k), 100, 0);
        daemon_->Schedule(Now(), false);
        const std::string add = "AddItem " + UrlOf(Key(k));
        ASSERT_EQ(engine_->log.Count(add), 1);
        EXPECT_EQ(Row(Key(k)).lastResult, E_FAIL);
        clock_->Advance(c.tooEarlyMs);
        daemon_->Schedule(Now(), false);
        EXPECT_EQ(engine_->log.Count(add), 1) << c.waiting;
        clock_->Advance(c.dueMs);
        daemon_->Schedule(Now(), false);
        EXPECT_EQ(engine_->log.Count(add), 2) << c.waiting;
        // A new key per case gives a row without an earlier result and a log count that starts at
        // zero.
        ++k;
    }
}

TEST_F(DaemonPackagesTest, ACompleteRowWhoseFileShrankLosesFlagAndFileAndNothingElse) {
    WriteFile("updater/" + NameOf(Key(1)), 100);
    WriteFile("updater/keep.txt", 3);
    daemon_->AddOrUpdatePackage(Key(1), 100, 0);
    ASSERT_TRUE(Row(Key(1)).Complete());
    // One byte short of the row's 100: the next AddOrUpdatePackage runs CheckRowFile, which clears
    // the flag and deletes the file. The unrelated file shows that nothing else in the folder is
    // touched.
    WriteFile("updater/" + NameOf(Key(1)), 99);
    daemon_->AddOrUpdatePackage(Key(1), 100, 0);
    EXPECT_FALSE(Row(Key(1)).Complete());
    EXPECT_FALSE(Exists("updater/" + NameOf(Key(1))));
    EXPECT_TRUE(Exists("updater/keep.txt"));
}

// Runs the agent over a real socket, since the push to the watcher can be seen only as a frame on
// the wire.
TEST_F(DaemonPackagesTest, ABatchItemEndingWellCompletesItsRowAndTellsTheWatchingClient) {
    RefPtr<AgentServer> agent = RefPtr<AgentServer>::Adopt(new AgentServer);
    ASSERT_EQ(agent->Start(daemon_.get()), S_OK);
    const int fd = testing_support::ConnectLoopback(agent->Port());
    ASSERT_GE(fd, 0);
    std::string hello("\x10\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0", 16);
    ASSERT_TRUE(testing_support::WriteAll(fd, hello));
    std::string got;
    ASSERT_TRUE(testing_support::ReadExactly(fd, 16, &got, 5000));
    daemon_->SetWatcher(agent.get(), 0);
    daemon_->AddOrUpdatePackage(Key(1), 100, 0);
    daemon_->AddOrUpdatePackage(Key(2), 100, 0);
    daemon_->Schedule(Now(), false);
    ASSERT_TRUE(Row(Key(1)).Active());
    // Same length, no row of that key; then a text of another folder.
    daemon_->OnTaskEvent(static_cast<IBatchTask*>(engine_->batch), UrlOf(Key(3)).c_str(), S_OK);
    daemon_->OnTaskEvent(static_cast<IBatchTask*>(engine_->batch),
                         ("/ps/vmyx/xxxxxx/" + NameOf(Key(2))).c_str(), S_OK);
    EXPECT_FALSE(Row(Key(2)).Complete());
    EXPECT_TRUE(Row(Key(2)).Active());
    // "Done before" counts as success: the row completes, and both its stored result and the
    // pushed one become 0.
    daemon_->OnTaskEvent(static_cast<IBatchTask*>(engine_->batch), UrlOf(Key(1)).c_str(), UPD_E_DONE_BEFORE);
    const TaskRecord row = Row(Key(1));
    EXPECT_TRUE(row.Complete());
    EXPECT_FALSE(row.Active());
    EXPECT_EQ(row.lastResult, 0);
    // Frame 17 with result 0 and the key (skipping the timer's frames).
    for (;;) {
        got.clear();
        ASSERT_TRUE(testing_support::ReadExactly(fd, 12, &got, 5000));
        const auto* h = reinterpret_cast<const uint8_t*>(got.data());
        std::string payload;
        // A frame's length includes its 12 header bytes, so the rest is length minus 12. It is
        // read even for frames that are skipped, or the next header would start in the middle of a
        // payload.
        if (ReadLe32(h) > 12) {
            ASSERT_TRUE(testing_support::ReadExactly(fd, ReadLe32(h) - 12, &payload, 5000));
        }
        if (ReadLe32(h + 4) != AGENT_MSG_PACKAGE_DONE) continue;
        EXPECT_EQ(ReadLe32(h + 8), 0u);
        EXPECT_EQ(ReadLe32(reinterpret_cast<const uint8_t*>(payload.data())), Key(1));
        break;
    }
    close(fd);
    daemon_->ClearWatcher();
    agent->StopServer();
}

// The clean-up deletes 99999999, which has no row, and keeps 1203, whose name is too short for a
// key. The row itself survives it and then takes the disk-full result from the event.
TEST_F(DaemonPackagesTest, DiskFullCleansUpBeforeTheEvent) {
    WriteFile("updater/update_99999999.exe", 5);
    WriteFile("updater/update_1203.exe", 5);
    daemon_->AddOrUpdatePackage(Key(1), 100, 0);
    daemon_->Schedule(Now(), false);
    daemon_->OnTaskEvent(static_cast<IBatchTask*>(engine_->batch), UrlOf(Key(1)).c_str(), kDiskFull);
    EXPECT_FALSE(Exists("updater/update_99999999.exe"));
    EXPECT_TRUE(Exists("updater/update_1203.exe"));
    EXPECT_EQ(Row(Key(1)).lastResult, kDiskFull);
}

TEST_F(DaemonPackagesTest, ASwarmRowGetsTheCurrentSiteListAndTheIdleOptions) {
    daemon_->AddOrUpdatePackage(Key(1), 100, PKG_BT);
    daemon_->Schedule(Now(), false);
    ASSERT_EQ(engine_->tasks.size(), 1u);
    EXPECT_TRUE(engine_->log.Has("SetSiteRegistry list"));
    // Nobody waits yet, so the long stall is allowed. HTTP is included because the row is newer
    // than the client.
    EXPECT_EQ(engine_->tasks[0]->options, OPT_HTTP | OPT_BT | OPT_LONG_STALL);
    EXPECT_EQ(engine_->tasks[0]->tag, static_cast<int32_t>(Key(1)));
    // A watcher that is not busy takes the long stall away.
    RefPtr<AgentServer> agent = RefPtr<AgentServer>::Adopt(new AgentServer);
    daemon_->SetWatcher(agent.get(), 0);
    EXPECT_EQ(engine_->tasks[0]->options, OPT_HTTP | OPT_BT);
    // The swarm finished: complete, still active (seeding).
    engine_->tasks[0]->state = TASK_DONE;
    daemon_->OnTaskEvent(static_cast<ITorrentTask*>(engine_->tasks[0]), UrlOf(Key(1)).c_str(), S_OK);
    EXPECT_TRUE(Row(Key(1)).Complete());
    EXPECT_TRUE(Row(Key(1)).Active());
    daemon_->ClearWatcher();
}

// 1799 seconds after the start the HTTP task is left alone; at 1800 it is closed and a second task
// takes over the same row within one Schedule call.
TEST_F(DaemonPackagesTest, ARowThatFellBackToHttpGetsAFreshSwarmAfterHalfAnHour) {
    daemon_->AddOrUpdatePackage(Key(1), 100, PKG_BT);
    daemon_->Schedule(Now(), false);
    ASSERT_EQ(engine_->tasks.size(), 1u);
    engine_->tasks[0]->state = TASK_HTTP;
    clock_->Advance(1799000);
    daemon_->Schedule(Now(), false);
    EXPECT_EQ(engine_->tasks.size(), 1u);
    clock_->Advance(1000);
    daemon_->Schedule(Now(), false);
    ASSERT_EQ(engine_->tasks.size(), 2u);
    EXPECT_TRUE(engine_->log.Has("Close " + std::to_string(Key(1))));
    EXPECT_EQ(engine_->tasks[1]->state, TASK_BT);
    EXPECT_TRUE(Row(Key(1)).Active());
}

// A record holds the key in bytes 0 to 3, the flags in 4 and 5, the name from 6 and the size at
// 36. The 19-character name ends at byte 24, so 25 to 35 must be zero and not leftover memory.
TEST_F(DaemonPackagesTest, StatusRecordsAreZeroFilledAfterTheName) {
    daemon_->AddOrUpdatePackage(Key(1), 100, 0x1000);
    ByteBuffer b;
    daemon_->FillStatusRecords(b);
    ASSERT_EQ(b.Size(), kStatusRecordSize);
    EXPECT_EQ(ReadLe32(b.Begin()), Key(1));
    EXPECT_EQ(b.Begin()[4] | b.Begin()[5] << 8, 0x1000 | PKG_LISTED);
    const std::string name(reinterpret_cast<const char*>(b.Begin() + 6));
    EXPECT_EQ(name, NameOf(Key(1)));
    for (uint32_t i = 6 + static_cast<uint32_t>(name.size()); i < 36; ++i) EXPECT_EQ(b.Begin()[i], 0) << i;
    EXPECT_EQ(ReadLe32(b.Begin() + 36), 100u);
}

TEST(PreferRowTest, OfTwoCompleteIdleRowsTheNewerKeyWinsThreeTimesInFour) {
    TaskRecord older, newer;
    older.key = Key(1);
    newer.key = Key(2);
    older.flags = newer.flags = PKG_COMPLETE | PKG_BT;
    int next = 0;
    // The random source counts 0, 1, 2, 3, which makes the outcome exact: one of four values in a
    // row picks the older key.
    PreferContext context{1000, false, 0, [&next] { return next++; }};
    int newerWins = 0;
    for (int i = 0; i < 4; ++i) newerWins += PreferRowOf(&older, &newer, context) == &newer;
    EXPECT_EQ(newerWins, 3);
}

// The threshold is Key(5). While someone waits, Key(1) lies below it and beats Key(9), although
// that one is active. Without waiting the threshold plays no part and the active row wins.
TEST(PreferRowTest, WhileWaitedForRowsUpToTheThresholdGoFirst) {
    TaskRecord low, high;
    low.key = Key(1);
    high.key = Key(9);
    high.flags = PKG_ACTIVE;
    PreferContext context{1000, true, Key(5), [] { return 0; }};
    EXPECT_EQ(PreferRowOf(&high, &low, context), &low);
    context.waiting = false;
    EXPECT_EQ(PreferRowOf(&high, &low, context), &high);  // the active one
}

}  // namespace
}  // namespace updater
