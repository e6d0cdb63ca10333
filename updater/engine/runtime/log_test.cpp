/*
 * Checks path building and bounded formatting on plain buffers, and the two sinks through the
 * LogTest fixture. The fixture names the program inside a temporary folder and collects debug
 * lines in a vector, so a test logs through the public calls and then reads back the files or the
 * vector. Expected offsets follow from the fixed width of the stamps: 22 characters with the line
 * break in a file, 14 in debug output.
 */
#include "updater/engine/runtime/log.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

TEST(LogPath, NamesBesideTheProgram) {
    char buf[1024];
    EXPECT_STREQ(BuildLogPathFor(buf, sizeof buf, "/x/Vormi8Updater.exe", "qxfer"),
                 "/x/Vormi8Updater_qxfer.log");
    EXPECT_STREQ(BuildLogPathFor(buf, sizeof buf, "/x/Vormi8Updater.exe", nullptr), "/x/Vormi8Updater.log");
    EXPECT_STREQ(BuildLogPathFor(buf, sizeof buf, "/x/Vormi8Updater.exe", ""), "/x/Vormi8Updater.log");
    EXPECT_STREQ(BuildLogPathFor(buf, sizeof buf, "/x/tool", "qxfer"), "/x/tool_qxfer.log");
    EXPECT_STREQ(BuildLogPathFor(buf, sizeof buf, ".exe", "n"), ".exe_n.log")
        << "needs more than 4 characters";
    // 924 is one character above the limit, so the whole path is replaced rather than cut.
    std::string longPath(924, 'a');
    EXPECT_STREQ(BuildLogPathFor(buf, sizeof buf, longPath.c_str(), "q"), "unknown_q.log");
    // The slash and 922 letters make 923 characters, the longest path still accepted.
    std::string atLimit = "/" + std::string(922, 'b');
    EXPECT_EQ(std::string(BuildLogPathFor(buf, sizeof buf, atLimit.c_str(), "q")), atLimit + "_q.log");
    // Eight bytes hold seven characters and the NUL, so "/x/a_qxfer.log" ends after "_qx".
    char small[8];
    EXPECT_STREQ(BuildLogPathFor(small, sizeof small, "/x/a.exe", "qxfer"), "/x/a_qx");
}

TEST(BoundedFormat, CutsAndTerminates) {
    char buf[6];
    EXPECT_EQ(BoundedFormat(buf, sizeof buf, "%s", "abc"), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(BoundedFormat(buf, sizeof buf, "%s", "abcdefgh"), 5);
    EXPECT_STREQ(buf, "abcde");
    // A marker that would change if a call with size 0 still wrote its terminator.
    buf[0] = 'z';
    EXPECT_EQ(BoundedFormat(buf, 0, "%s", "abc"), 0);
    EXPECT_EQ(buf[0], 'z') << "size 0 writes nothing";
    EXPECT_EQ(BoundedFormat(buf, -3, "%s", "abc"), 0);
}

// Redirects both process-wide log settings for one test. The sink holds a pointer to the fixture,
// so TearDown must remove it before the fixture's members go away.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = dir_ / "Vormi8Updater.exe";
        SetLogProgramPath(program_.c_str());
        SetDebugOutput([this](std::string_view line) {
            // The sink runs on whichever thread traces, and the logger calls it without holding a
            // lock of its own.
            std::lock_guard<std::mutex> g(debugMutex_);
            debug_.emplace_back(line);
        });
    }
    void TearDown() override {
        SetLogProgramPath(nullptr);
        SetDebugOutput(nullptr);
    }
    std::string Read(const std::string& name) {
        std::string out;
        platform::ReadWholeFile(dir_ / name, out);
        return out;
    }

    TempDirForTest dir_;
    std::string program_;
    std::mutex debugMutex_;
    std::vector<std::string> debug_;
    platform::ScopedFakeClock clock_;
};

TEST_F(LogTest, LineFormatAndChannels) {
    // Without a name the line goes to the program's own log; without a tag the message follows the
    // time stamp directly.
    LogChannel start{nullptr, nullptr};
    start.Printf("Start WsaLibrary FAILED with error %s.", "x");
    LogChannel tagged{"qxfer", "swarm"};
    tagged.Printf("n=%d", 5);
    std::string own = Read("Vormi8Updater.log");
    // "\n[Y-MM-DD hh:mm:ss]" then the message right after the bracket.
    ASSERT_EQ(own.size(), 22u + std::string("Start WsaLibrary FAILED with error x.").size()) << own;
    EXPECT_EQ(own[0], '\n');
    EXPECT_EQ(own[1], '[');
    EXPECT_EQ(own[21], ']');
    EXPECT_EQ(own.substr(22), "Start WsaLibrary FAILED with error x.");
    std::string engine = Read("Vormi8Updater_qxfer.log");
    // Position 21 is the bracket that closes the stamp, which shows that the tag follows it
    // without a space.
    EXPECT_EQ(engine.substr(21), "][swarm]n=5");
    // The time stamp follows the clock in force.
    time_t now = static_cast<time_t>(clock_->UnixSeconds());
    struct tm t {};
    localtime_r(&now, &t);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "[%d-%02d-%02d %02d:%02d:%02d]", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    EXPECT_EQ(own.substr(1, 21), stamp);
    // Lines accumulate.
    start.Printf("second");
    // Skips the first line and the 22 characters in front of the second message.
    EXPECT_EQ(Read("Vormi8Updater.log").substr(own.size() + 22), "second");
}

TEST_F(LogTest, FlagsChooseTheSinks) {
    // One case for the debug output, one for the file and one without a sink bit, which LogEnabled
    // stops. The message prints the flags in hex, so each line tells which case wrote it.
    uint32_t cases[] = {LOGF_DEBUG_OUTPUT | LOGF_TRACKER, LOGF_FILE | LOGF_TRACKER, LOGF_TRACKER};
    for (uint32_t flags : cases) {
        if (LogEnabled(flags, LOGF_TRACKER)) LogWrite(flags, "tracker %x", flags);
    }
    // A sink bit alone is not enough: the category bit must match too.
    EXPECT_FALSE(LogEnabled(LOGF_FILE | LOGF_SWARM, LOGF_TRACKER));
    std::string file = Read("Vormi8Updater_qxfer.log");
    EXPECT_NE(file.find("tracker 10000004"), std::string::npos);
    EXPECT_EQ(file.find("tracker 20000004"), std::string::npos);
    EXPECT_EQ(file.find("tracker 4"), std::string::npos);
    ASSERT_EQ(debug_.size(), 1u);
    // "[hh:mm:ss:mmm]" + message + "\n".
    EXPECT_EQ(debug_[0].substr(0, 1), "[");
    EXPECT_EQ(debug_[0][13], ']');
    EXPECT_EQ(debug_[0].substr(14), "tracker 20000004\n");
}

// The milliseconds belong to the same wall-clock reading as the seconds; a
// monotonic clock whose milliseconds run ahead must not show through.
TEST_F(LogTest, DebugStampIsOneWallClockReading) {
    platform::FakeClock clock(1000700, 1700000000);
    platform::SetClock(&clock);
    // The running total is 200, 400, 900, 1100 and 1950 ms, so the fourth stamp crosses into the
    // next second while its milliseconds fall from 900 to 100.
    const uint64_t steps[] = {200, 200, 500, 200, 850};
    int64_t elapsed = 0;
    std::string previous;
    for (uint64_t step : steps) {
        clock.Advance(step);
        elapsed += static_cast<int64_t>(step);
        DebugTrace("x");
        ASSERT_FALSE(debug_.empty());
        time_t seconds = static_cast<time_t>(1700000000 + elapsed / 1000);
        struct tm t {};
        localtime_r(&seconds, &t);
        char expected[32];
        std::snprintf(expected, sizeof expected, "[%02d:%02d:%02d:%03d]", t.tm_hour, t.tm_min, t.tm_sec,
                      static_cast<int>(elapsed % 1000));
        std::string stamp = debug_.back().substr(0, 14);
        EXPECT_EQ(stamp, expected) << "after " << elapsed << " ms";
        // The fields are padded with zeros, so comparing the texts compares the times.
        EXPECT_GE(stamp, previous) << "stamps go forward within a day";
        previous = stamp;
    }
    // The local clock is about to be destroyed, so the fixture's clock must be in force again
    // before that.
    platform::SetClock(&*clock_);
}

TEST_F(LogTest, DebugLinesAreCutTo999) {
    std::string message(1500, 'm');
    DebugTrace("%s", message.c_str());
    ASSERT_EQ(debug_.size(), 1u);
    // 14 characters of stamp, the 999 that remain of 1500, and the line break, which is added
    // after the cut.
    EXPECT_EQ(debug_[0].size(), 14u + 999 + 1);
}

TEST_F(LogTest, UnwritableFileDropsTheLine) {
    SetLogProgramPath((dir_ / "missing/folder/prog.exe").c_str());
    LogChannel c{"qxfer", nullptr};
    c.Printf("lost");  // must neither fail nor create the folder
    EXPECT_FALSE(platform::FileExists(dir_ / "missing"));
}

// Eight threads append 200 lines each to one file. Each thread has its own letter and body length,
// from 300 to 559 characters, so a piece of another thread's line would break the comparison.
TEST_F(LogTest, ConcurrentLinesNeverInterleave) {
    const int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::string body(300 + t * 37, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) LogWrite(LOGF_FILE, "T%d L%d %s", t, i, body.c_str());
        });
    }
    for (auto& th : threads) th.join();
    std::string file = Read("Vormi8Updater_qxfer.log");
    std::istringstream in(file);
    std::string line;
    std::map<int, int> perThread;
    int lines = 0;
    // Each record begins with its line break, so the first line read is empty and the last record
    // ends with the file.
    std::getline(in, line);  // before the first line break
    EXPECT_TRUE(line.empty());
    while (std::getline(in, line)) {
        ++lines;
        int t = -1, i = -1;
        // Without the line break the stamp takes 21 characters, and LogWrite adds no tag, so the
        // message starts there.
        ASSERT_EQ(std::sscanf(line.c_str() + 21, "T%d L%d", &t, &i), 2) << line.substr(0, 60);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        std::string expected = "T" + std::to_string(t) + " L" + std::to_string(i) + " " +
                               std::string(300 + t * 37, static_cast<char>('a' + t));
        EXPECT_EQ(line.substr(21), expected);
        // The map starts each thread at 0, so a lost, repeated or swapped line fails here.
        EXPECT_EQ(i, perThread[t]++) << "lines of one thread keep their order";
    }
    EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace updater
