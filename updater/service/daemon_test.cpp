#include "updater/service/daemon.h"

#include <gtest/gtest.h>

#include "platform/base/file.h"
#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

TEST(UpdaterConfigTest, WithoutTheSettingsFileEveryKeyHasItsDefaultForGood) {
    TempDirForTest dir;
    RefPtr<UpdaterConfig> config = RefPtr<UpdaterConfig>::Adopt(new UpdaterConfig(dir.Path().c_str()));
    ASSERT_TRUE(
        platform::WriteWholeFile(dir / kTestIniName,
                                 "[app]\nLogFlags=7\n[Nework]\nTrafficLimitIn=5\n[App]\nSilentSetup=0\n"
                                 "[Stats]\nSite=10.0.0.1\n"));
    // Created after the start: nothing changes.
    EXPECT_FALSE(config->Present());
    EXPECT_EQ(config->LogFlags(), 0);
    EXPECT_EQ(config->TrafficLimitIn(), 60);
    EXPECT_EQ(config->TrafficLimitOut(), 10);
    EXPECT_EQ(config->SilentSetup(), 1);
    EXPECT_TRUE(config->StatsSite().IsEmpty());
    EXPECT_EQ(config->AutorunEnable(), 1);
    EXPECT_EQ(config->UserId(), 0);

    RefPtr<UpdaterConfig> later = RefPtr<UpdaterConfig>::Adopt(new UpdaterConfig(dir.Path().c_str()));
    EXPECT_TRUE(later->Present());
    EXPECT_EQ(later->LogFlags(), 7);
    EXPECT_EQ(later->TrafficLimitIn(), 5);
    EXPECT_EQ(later->TrafficLimitOut(), 10);  // missing key
    EXPECT_EQ(later->SilentSetup(), 0);
    EXPECT_STREQ(later->StatsSite().Text(), "10.0.0.1");
    ASSERT_TRUE(platform::MakeDirectories(dir / "updater"));
    ASSERT_TRUE(
        platform::WriteWholeFile(dir / "updater/config", "[Player]\nUserId=17\n[Autorun]\nEnable=0\n"));
    EXPECT_EQ(config->UserId(), 17);  // always read
    EXPECT_EQ(config->AutorunEnable(), 0);
}

TEST(DaemonTest, TrafficLimitsFollowTheSettings) {
    struct Case {
        const char* ini;  // null: no settings file
        TrafficLimit download;
        TrafficLimit upload;
    } cases[] = {
        {nullptr, {61440, 122880}, {10240, 32768}},
        {"[Nework]\nTrafficLimitIn=10\n", {10240, 32768}, {10240, 32768}},
        {"[Nework]\nTrafficLimitIn=100\nTrafficLimitOut=17\n", {102400, 204800}, {17408, 34816}},
    };
    for (const Case& c : cases) {
        TempDirForTest dir;
        if (c.ini) {
            ASSERT_TRUE(platform::WriteWholeFile(dir / kTestIniName, c.ini));
        }
        RefPtr<UpdaterConfig> config = RefPtr<UpdaterConfig>::Adopt(new UpdaterConfig(dir.Path().c_str()));
        RefPtr<Daemon> daemon = RefPtr<Daemon>::Adopt(new Daemon);
        ASSERT_EQ(daemon->Start(config.get(), nullptr), S_OK);
        EXPECT_EQ(daemon->Start(config.get(), nullptr), UPD_E_WRONG_STATE);
        EXPECT_EQ(daemon->DownloadLimit().bytesPerSecond, c.download.bytesPerSecond)
            << (c.ini ? c.ini : "none");
        EXPECT_EQ(daemon->DownloadLimit().burst, c.download.burst) << (c.ini ? c.ini : "none");
        EXPECT_EQ(daemon->UploadLimit().bytesPerSecond, c.upload.bytesPerSecond) << (c.ini ? c.ini : "none");
        EXPECT_EQ(daemon->UploadLimit().burst, c.upload.burst) << (c.ini ? c.ini : "none");
        EXPECT_EQ(daemon->LogFlags(), 0u);
        daemon->StopVersionQuery();
    }
}

}  // namespace
}  // namespace updater
