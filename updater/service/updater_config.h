// The service's read-only settings: Vormi8Updater_test.ini beside the program
// (read only when it existed at start; otherwise every key has its default
// without any file access) and updater/config (always read, so a missing
// file gives the defaults).
//
// Threads: immutable after construction; any thread.
#pragma once

#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/string.h"

namespace updater {

inline constexpr char kTestIniName[] = "Vormi8Updater_test.ini";
inline constexpr int kDefaultTrafficLimitIn = 60;   // KB/s
inline constexpr int kDefaultTrafficLimitOut = 10;  // KB/s
inline constexpr int kStatsSiteLimit = 99;

class UpdaterConfig : public RefObject {
public:
    explicit UpdaterConfig(const char* programFolder);

    bool Present() const { return present_; }
    // The program folder the settings belong to.
    const String& Folder() const { return folder_; }
    const String& Path() const { return path_; }
    const String& ConfigPath() const { return configPath_; }

    // [app] LogFlags, [Nework] TrafficLimitIn and TrafficLimitOut (KB/s),
    // [App] SilentSetup and [Stats] Site (at most 99 characters; empty when
    // not given).
    int LogFlags() const;
    int TrafficLimitIn() const;
    int TrafficLimitOut() const;
    int SilentSetup() const;
    String StatsSite() const;
    // [Autorun] Enable and [Player] UserId of updater/config.
    int AutorunEnable() const;
    int UserId() const;

private:
    int ReadTestInt(const char* section, const char* key, int def) const;

    bool present_ = false;
    String folder_;
    String path_;
    String configPath_;
};

}  // namespace updater
