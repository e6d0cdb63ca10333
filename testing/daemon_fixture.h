// A started update daemon on a fake engine and the fake clock, in a
// temporary program folder with its updater/ folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "testing/fake_engine.h"
#include "updater/engine/runtime/socket.h"
#include "updater/engine/runtime/temp_dir_for_test.h"
#include "updater/service/daemon.h"

namespace testing_support {

using updater::RefPtr;
using updater::TaskRecord;

// Sets the top byte to 1 and puts |last| in the low bits, so Key(5) is 0x01000005. Values up to
// 0xFF stay within the lowest byte.
inline constexpr uint32_t Key(uint32_t last) {
    return 0x01000000u | last;
}

// Prints the key's four bytes from high to low in decimal, each with at least two digits: Key(12)
// gives "update_01000012.exe".
inline std::string NameOf(uint32_t key) {
    char text[32];
    std::snprintf(text, sizeof text, "update_%02u%02u%02u%02u.exe", key >> 24, (key >> 16) & 0xFF,
                  (key >> 8) & 0xFF, key & 0xFF);
    return text;
}

inline std::string UrlOf(uint32_t key) {
    return "/ps/vmyx/update/" + NameOf(key);
}

class DaemonFixture : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_EQ(updater::WsaLibrary::Start(), updater::S_OK);
        ASSERT_TRUE(platform::MakeDirectories(dir_ / "updater"));
        // The engine has to be in Next() and the factory set before Start, so that a factory call
        // made from there on finds this engine.
        engine_ = new FakeDownloadEngine;
        FakeDownloadEngine::Next() = engine_;
        config_ = RefPtr<updater::UpdaterConfig>::Adopt(new updater::UpdaterConfig(dir_.Path().c_str()));
        daemon_ = RefPtr<updater::Daemon>::Adopt(new updater::Daemon);
        daemon_->SetEngineFactory(&FakeDownloadEngine::Factory);
        ASSERT_EQ(daemon_->Start(config_.get(), nullptr), updater::S_OK);
        daemon_->SetClientVersion(1, 0xFFFFFFFF);
    }
    // The daemon goes first, while its engine is still alive. Next() is then cleared so that no
    // later factory call gets an old pointer, and the fixture's own reference is given up last.
    void TearDown() override {
        daemon_->Shutdown();
        daemon_.Reset();
        FakeDownloadEngine::Next() = nullptr;
        engine_->Release();
    }
    int64_t Now() { return platform::GetClock().UnixSeconds(); }
    TaskRecord Row(uint32_t key) {
        for (const TaskRecord& r : daemon_->Rows())
            if (r.key == key) return r;
        // A missing key fails the test but doesn't stop it; the caller goes on with a default
        // record.
        ADD_FAILURE() << "no row " << key;
        return {};
    }
    void WriteFile(const std::string& relative, size_t size) {
        ASSERT_TRUE(platform::WriteWholeFile(dir_ / relative, std::string(size, 'p')));
    }
    bool Exists(const std::string& relative) { return platform::FileExists(dir_ / relative); }

    // Declared first, so it is built before the other members and destroyed after them.
    platform::ScopedFakeClock clock_;
    updater::TempDirForTest dir_;
    FakeDownloadEngine* engine_ = nullptr;
    RefPtr<updater::UpdaterConfig> config_;
    RefPtr<updater::Daemon> daemon_;
};

}  // namespace testing_support
