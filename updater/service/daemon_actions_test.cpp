/*
 * Checks how the daemon handles client downloads, version answers and the start of the launcher. A
 * test hands in a request through AddClientDownload or an answer through ApplyVersionInfo, then
 * plays the engine's part by calling OnTaskEvent with the batch task and an item's path. Results
 * are read from the fake engine's call log, the row flags, the download limit and the files in the
 * test folder. A file that an event depends on has to be written before that event is raised.
 * LaunchTest adds real processes, so its checks wait for files those processes write.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "platform/base/file.h"
#include "platform/base/file_copy.h"
#include "platform/base/process.h"
#include "platform/base/signature.h"
#include "testing/daemon_fixture.h"
#include "testing/real_peer.h"
#include "updater/service/agent_protocol.h"
#include "updater/service/agent_server.h"

namespace updater {
namespace {

using DaemonActionsTest = testing_support::DaemonFixture;
using DaemonDownloadsTest = testing_support::DaemonFixture;
using testing_support::Key;
using testing_support::NameOf;
using testing_support::UrlOf;

// A version answer: serial 1, updater version 0, site CRC, threshold, entries.
ByteBuffer Answer(uint32_t siteCrc, std::vector<std::array<uint32_t, 3>> entries) {
    // The head takes 40 bytes and an entry 12 (key, size, flags), little-endian, so an answer with
    // two entries is 64 bytes long. Head bytes not written here stay zero through the initialiser.
    ByteBuffer b;
    uint8_t head[40] = {};
    WriteLe32(head, 1);
    WriteLe32(head + 24, siteCrc);
    WriteLe32(head + 32, 0xFFFFFFFF);
    b.Append(head, sizeof head);
    for (const auto& e : entries) {
        uint8_t entry[12];
        WriteLe32(entry, e[0]);
        WriteLe32(entry + 4, e[1]);
        WriteLe32(entry + 8, e[2]);
        b.Append(entry, sizeof entry);
    }
    return b;
}

// The version goes little-endian into the first four of eight bytes, the rest stay zero. A failed
// ASSERT returns from this helper alone: the failure is recorded, but the calling test runs on.
void WriteClientVersion(const std::string& folder, uint32_t version) {
    std::string bytes(8, '\0');
    WriteLe32(reinterpret_cast<uint8_t*>(bytes.data()), version);
    ASSERT_TRUE(platform::WriteWholeFile(folder + "/(Version)", bytes));
}

// A URL path needs its leading slash and the target must not be empty. The zero count and the
// empty log show that the refusal comes before a node or a batch item exists.
TEST_F(DaemonDownloadsTest, BadPathsAreRefusedAndNothingIsCreated) {
    EXPECT_EQ(daemon_->AddClientDownload("ps/file", "t", -1, nullptr, nullptr), UPD_E_URL);
    EXPECT_EQ(daemon_->AddClientDownload("", "t", -1, nullptr, nullptr), UPD_E_URL);
    EXPECT_EQ(daemon_->AddClientDownload("/ps/file", "", -1, nullptr, nullptr), UPD_E_NO_PATH);
    EXPECT_EQ(daemon_->ClientDownloadCount(), 0);
    EXPECT_EQ(engine_->log.Count("AddItem"), 0);
    EXPECT_EQ(daemon_->RemoveClientDownload("/ps/unknown"), 1);
}

// The second request differs in case alone, so it joins the first node: no second AddItem, the
// target stays "a", and the ring holds one entry although two agents asked.
TEST_F(DaemonDownloadsTest, OnePathIsOneItemWithTheFirstTargetAndTheRequestKeepsItsCase) {
    RefPtr<AgentServer> first = RefPtr<AgentServer>::Adopt(new AgentServer);
    RefPtr<AgentServer> second = RefPtr<AgentServer>::Adopt(new AgentServer);
    ASSERT_EQ(daemon_->AddClientDownload("/PS/File.DAT", (dir_ / "a").c_str(), -1, nullptr, first.get()),
              S_OK);
    ASSERT_EQ(daemon_->AddClientDownload("/ps/file.dat", (dir_ / "b").c_str(), -1, nullptr, second.get()),
              S_OK);
    EXPECT_EQ(engine_->log.Count("AddItem"), 1);
    EXPECT_TRUE(engine_->log.Has("AddItem /PS/File.DAT"));
    EXPECT_EQ(engine_->batch->ItemOf("/PS/File.DAT").path, dir_ / "a");
    EXPECT_EQ(daemon_->ClientDownloadCount(), 1);
    EXPECT_EQ(daemon_->RingSize(), 1);
    // The batch reports the request's own spelling; the node is found folded.
    daemon_->OnTaskEvent(static_cast<IBatchTask*>(engine_->batch), "/PS/File.DAT", S_OK);
    EXPECT_EQ(daemon_->ClientDownloadCount(), 0);
    EXPECT_EQ(daemon_->RingSize(), 0);
}

// The site CRC in the answer differs from that of the local list, which makes the daemon fetch the
// list for itself. An agent joining that download puts it in the ring as well; cancelling takes it
// out of the ring but must leave the item running, because the daemon still needs it.
TEST_F(DaemonDownloadsTest, TheDaemonsOwnSiteDownloadOutlivesTheAgentThatJoinedIt) {
    ASSERT_TRUE(platform::WriteWholeFile(dir_ / "updater/sites", "127.0.0.1|1|1|1\n"));
    daemon_->ApplyVersionInfo(Answer(0x12345678, {}), "");
    ASSERT_TRUE(engine_->log.Has("AddItem /ps/vmyx/sites"));
    RefPtr<AgentServer> agent = RefPtr<AgentServer>::Adopt(new AgentServer);
    ASSERT_EQ(daemon_->AddClientDownload("/ps/vmyx/sites", (dir_ / "x").c_str(), -1, nullptr, agent.get()),
              S_OK);
    EXPECT_EQ(daemon_->RingSize(), 1);
    EXPECT_EQ(daemon_->DownloadLimit().bytesPerSecond, 0u);  // waiting
    daemon_->CancelClientDownloads();
    EXPECT_EQ(daemon_->RingSize(), 0);
    EXPECT_EQ(daemon_->ClientDownloadCount(), 1);
    EXPECT_FALSE(engine_->log.Has("RemoveItem /ps/vmyx/sites"));
    EXPECT_EQ(daemon_->DownloadLimit().bytesPerSecond, 61440u);  // back at once
    // The test supplies the fetched list itself, and does so before the event, since the
    // successful end is what makes the daemon pass a new registry to the batch.
    ASSERT_TRUE(platform::WriteWholeFile(dir_ / "updater/sites_new", "127.0.0.2|2|2|2\n"));
    daemon_->OnTaskEvent(static_cast<IBatchTask*>(engine_->batch), "/ps/vmyx/sites", S_OK);
    EXPECT_TRUE(engine_->log.Has("BatchSetSiteRegistry"));
    EXPECT_EQ(daemon_->ClientDownloadCount(), 0);
}

// The download ends with E_FAIL on purpose: the limit returns because nobody waits any more,
// whether or not the file arrived. A limit of 0 means unlimited.
TEST_F(DaemonDownloadsTest, TheLimitsComeBackWhenTheLastAgentDownloadEnds) {
    RefPtr<AgentServer> agent = RefPtr<AgentServer>::Adopt(new AgentServer);
    ASSERT_EQ(daemon_->AddClientDownload("/ps/a", (dir_ / "a").c_str(), -1, nullptr, agent.get()), S_OK);
    EXPECT_EQ(daemon_->DownloadLimit().bytesPerSecond, 0u);
    daemon_->OnTaskEvent(static_cast<IBatchTask*>(engine_->batch), "/ps/a", E_FAIL);
    EXPECT_EQ(daemon_->DownloadLimit().bytesPerSecond, 61440u);
}

// The fixture's daemon was running before the list was written, so a new one is started over the
// same folder. A separate SiteList supplies the CRC that the answer must match.
TEST_F(DaemonActionsTest, TheLocalSiteCrcStartsNoSiteDownload) {
    ASSERT_TRUE(platform::WriteWholeFile(dir_ / "updater/sites", "127.0.0.1|1|1|1\n"));
    RefPtr<UpdaterConfig> config = RefPtr<UpdaterConfig>::Adopt(new UpdaterConfig(dir_.Path().c_str()));
    SiteList sites(dir_.Path().c_str());
    sites.Load();
    daemon_->Shutdown();
    daemon_ = RefPtr<Daemon>::Adopt(new Daemon);
    // The new engine has to be in Next() before Start runs, and engine_ must point at it, or the
    // last check would read the log of the released engine.
    engine_->Release();
    engine_ = new testing_support::FakeDownloadEngine;
    testing_support::FakeDownloadEngine::Next() = engine_;
    daemon_->SetEngineFactory(&testing_support::FakeDownloadEngine::Factory);
    ASSERT_EQ(daemon_->Start(config.get(), nullptr), S_OK);
    daemon_->ApplyVersionInfo(Answer(sites.Crc(), {}), "");
    EXPECT_FALSE(engine_->log.Has("AddItem /ps/vmyx/sites"));
}

// With the client at Key(2), row 2 counts as installed and row 3 is fetched. Of the files,
// 01000001 is older than the client and 99999999 has no row, so both go; 1203 is too short to hold
// a full key and is left alone.
TEST_F(DaemonActionsTest, RowsAtOrBelowTheClientAreInstalledAndOlderFilesGo) {
    WriteClientVersion(dir_.Path(), Key(2));
    for (const char* name :
         {"update_01000001.exe", "update_01000002.exe", "update_99999999.exe", "update_1203.exe"})
        ASSERT_TRUE(platform::WriteWholeFile(dir_ / (std::string("updater/") + name), "x"));
    daemon_->ApplyVersionInfo(Answer(0, {{Key(3), 100, 0}, {Key(2), 100, 0}}), "");
    EXPECT_TRUE(Row(Key(2)).flags & PKG_INSTALLED);
    EXPECT_FALSE(Row(Key(3)).flags & PKG_INSTALLED);
    EXPECT_FALSE(engine_->log.Has("AddItem " + UrlOf(Key(2))));
    EXPECT_TRUE(engine_->log.Has("AddItem " + UrlOf(Key(3))));
    EXPECT_TRUE(Exists("updater/update_01000002.exe"));
    EXPECT_FALSE(Exists("updater/update_01000001.exe"));
    EXPECT_FALSE(Exists("updater/update_99999999.exe"));
    EXPECT_TRUE(Exists("updater/update_1203.exe"));
}

TEST_F(DaemonActionsTest, WithoutAClientVersionNothingStartsAndTheWatcherIsTold) {
    RefPtr<AgentServer> agent = RefPtr<AgentServer>::Adopt(new AgentServer);
    ASSERT_EQ(agent->Start(daemon_.get()), S_OK);
    const int fd = testing_support::ConnectLoopback(agent->Port());
    // The explicit length 16 is needed because the greeting contains zero bytes, which would
    // otherwise end the string early. The 16-byte reply is read off first so that the loop below
    // starts at a frame boundary.
    ASSERT_TRUE(testing_support::WriteAll(fd, std::string("\x10\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0", 16)));
    std::string got;
    ASSERT_TRUE(testing_support::ReadExactly(fd, 16, &got, 5000));
    daemon_->SetWatcher(agent.get(), 0);
    daemon_->ApplyVersionInfo(Answer(0, {{Key(3), 100, 0}}), "");
    EXPECT_EQ(engine_->log.Count("AddItem " + UrlOf(Key(3))), 0);
    // Other frames may arrive before the notice, so they are skipped. The loop reads 12 bytes at a
    // time and would lose its place on a longer frame, hence the length check on every round.
    for (;;) {
        got.clear();
        ASSERT_TRUE(testing_support::ReadExactly(fd, 12, &got, 5000));
        const auto* h = reinterpret_cast<const uint8_t*>(got.data());
        ASSERT_EQ(ReadLe32(h), 12u);
        if (ReadLe32(h + 4) != AGENT_MSG_NOTICE) continue;
        EXPECT_EQ(static_cast<HRESULT>(ReadLe32(h + 8)), UPD_E_NO_CLIENT_VERSION);
        break;
    }
    close(fd);
    // The daemon pushes to its watcher, so it has to let go of the agent before the agent's server
    // stops.
    daemon_->ClearWatcher();
    agent->StopServer();
}

// Puts the client at Key(1) and lists two required packages of 10 bytes, so a launch needs both.
// One test program is copied under three names; a started copy leaves its arguments in a file
// named after itself plus ".args".
class LaunchTest : public testing_support::DaemonFixture {
public:
    void SetUp() override {
        DaemonFixture::SetUp();
        WriteClientVersion(dir_.Path(), Key(1));
        const std::string standin = std::string(GH_BUILD_DIR) + "/tests/test_standin";
        for (const char* name : {"Launcher.exe", "Patch.exe", "Quelmo.exe"})
            ASSERT_TRUE(platform::CopyFileOver(standin, dir_ / name));
        daemon_->ApplyVersionInfo(Answer(0, {{Key(3), 10, PKG_REQUIRED}, {Key(2), 10, PKG_REQUIRED}}), "");
    }
    // Processes started from the test folder have to end before the base fixture is torn down.
    void TearDown() override {
        platform::KillProcessesByPath(dir_ / "Launcher.exe");
        platform::KillProcessesByPath(dir_ / "Patch.exe");
        DaemonFixture::TearDown();
    }
    // The file is written first, with the 10 bytes the answer announced, because the event makes
    // the daemon look at what is on disk. The event counts only while the row is active and the
    // URL matches exactly.
    void Complete(uint32_t key) {
        WriteFile("updater/" + NameOf(key), 10);
        daemon_->OnTaskEvent(static_cast<IBatchTask*>(engine_->batch), UrlOf(key).c_str(), S_OK);
    }
    bool Launched() { return WaitForFile(dir_ / "Launcher.exe.args"); }
    static bool WaitForFile(const std::string& path) {
        // Polls for at most 200 times 10 ms, about two seconds, since a started process writes its
        // file in its own time.
        for (int i = 0; i < 200; ++i) {
            if (platform::FileExists(path)) return true;
            usleep(10000);
        }
        return false;
    }
};

// After the first package LaunchIfReady still meets an incomplete required row and returns. The
// second one completes the set; the recorded working directory must be the client's folder.
TEST_F(LaunchTest, TheLauncherStartsOnceEveryRequiredPackageIsOnDisk) {
    Complete(Key(2));
    EXPECT_FALSE(platform::FileExists(dir_ / "Launcher.exe.args"));
    Complete(Key(3));
    ASSERT_TRUE(Launched());
    std::string args;
    ASSERT_TRUE(platform::ReadWholeFile(dir_ / "Launcher.exe.args", args));
    EXPECT_EQ(args, "-silent\ncwd=" + dir_.Path() + "\n");
}

TEST_F(LaunchTest, NoLaunchWhileThePatchProgramRuns) {
    platform::Process patch;
    ASSERT_TRUE(patch.Spawn(dir_ / "Patch.exe", {dir_ / "Patch.exe"}));
    // The args file proves that the patch program is really running before the packages complete.
    ASSERT_TRUE(WaitForFile(dir_ / "Patch.exe.args"));
    Complete(Key(2));
    Complete(Key(3));
    // A missing launch cannot be waited for, so a wrongly started launcher gets 200 ms to leave
    // its file.
    usleep(200000);
    EXPECT_FALSE(platform::FileExists(dir_ / "Launcher.exe.args"));
    patch.Terminate(0);
    patch.Wait(5000);
}

// A complete package without an accepted signature has to hold back the launcher, even when the
// other required package has passed its check.
TEST_F(LaunchTest, WithTheSigningKeySetAnUnsignedPackageNeverCounts) {
    uint8_t pub[32], sec[64];
    ASSERT_TRUE(platform::MakeSigningKeyPair(pub, sec));
    daemon_->SetSigningKey(pub);
    Complete(Key(2));
    // The signature is fetched beside the package; a bad one is never taken.
    EXPECT_TRUE(engine_->log.Has("AddItem " + UrlOf(Key(2)) + ".sig"));
    ASSERT_TRUE(
        platform::WriteWholeFile(dir_ / ("updater/" + NameOf(Key(2)) + ".sig"), std::string(64, 's')));
    // This text names no package for OnPackageEvent: its last twelve characters, "0002.exe.sig",
    // hold a dot where digits are needed, so the key is 0. The event reaches the signature through
    // OnClientDownloadEvent.
    daemon_->OnTaskEvent(static_cast<IBatchTask*>(engine_->batch), (UrlOf(Key(2)) + ".sig").c_str(), S_OK);
    EXPECT_FALSE(Row(Key(2)).signatureChecked);
    // The second package with a good signature: still no launch.
    std::string data(10, 'p');
    uint8_t sig[64];
    // The signed data has to equal the ten bytes that Complete writes into the package file.
    ASSERT_TRUE(platform::SignDetached(data.data(), data.size(), sec, sig));
    ASSERT_TRUE(platform::WriteWholeFile(dir_ / ("updater/" + NameOf(Key(3)) + ".sig"),
                                         std::string(reinterpret_cast<char*>(sig), 64)));
    Complete(Key(3));
    EXPECT_TRUE(Row(Key(3)).signatureChecked);
    usleep(200000);
    EXPECT_FALSE(platform::FileExists(dir_ / "Launcher.exe.args"));
    // The next answer fetches the first one's signature again; a good one
    // launches.
    daemon_->ApplyVersionInfo(Answer(0, {{Key(3), 10, PKG_REQUIRED}, {Key(2), 10, PKG_REQUIRED}}), "");
    // Both package files have the same content, so the signature made for Key(3) fits Key(2) too.
    ASSERT_TRUE(platform::WriteWholeFile(dir_ / ("updater/" + NameOf(Key(2)) + ".sig"),
                                         std::string(reinterpret_cast<char*>(sig), 64)));
    daemon_->OnTaskEvent(static_cast<IBatchTask*>(engine_->batch), (UrlOf(Key(2)) + ".sig").c_str(), S_OK);
    EXPECT_TRUE(Launched());
}

}  // namespace
}  // namespace updater
