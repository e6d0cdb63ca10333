/*
 * Looks up the service's settings in two ini files whose paths the constructor builds from the
 * program folder. Values are not kept in the object: a getter asks its file on each call, and the
 * test file's getters do so only if the constructor found that file.
 */
#include "updater/service/updater_config.h"

#include "platform/base/profile.h"
#include "updater/engine/runtime/file_io.h"

namespace updater {

UpdaterConfig::UpdaterConfig(const char* programFolder) : folder_(programFolder) {
    path_ = programFolder;
    AppendPath(path_, kTestIniName);
    configPath_ = programFolder;
    AppendPath(configPath_, "updater/config");
    // The size itself is not used; a successful call shows that the file exists. A test file
    // created later stays ignored by this object.
    int64_t size = 0;
    present_ = Succeeded(GetFileSize64(path_.Text(), &size));
}

int UpdaterConfig::ReadTestInt(const char* section, const char* key, int def) const {
    if (!present_) return def;
    return static_cast<int>(GetPrivateProfileInt(section, key, def, path_.Text()));
}

int UpdaterConfig::LogFlags() const {
    return ReadTestInt("app", "LogFlags", 0);
}

int UpdaterConfig::TrafficLimitIn() const {
    return ReadTestInt("Nework", "TrafficLimitIn", kDefaultTrafficLimitIn);
}

int UpdaterConfig::TrafficLimitOut() const {
    return ReadTestInt("Nework", "TrafficLimitOut", kDefaultTrafficLimitOut);
}

int UpdaterConfig::SilentSetup() const {
    return ReadTestInt("App", "SilentSetup", 1);
}

String UpdaterConfig::StatsSite() const {
    if (!present_) return String();
    // One byte beyond the limit holds the NUL; a longer value is cut to 99 characters.
    char site[kStatsSiteLimit + 1] = {};
    GetPrivateProfileString("Stats", "Site", "", site, sizeof site, path_.Text());
    return String(site);
}

int UpdaterConfig::AutorunEnable() const {
    return static_cast<int>(GetPrivateProfileInt("Autorun", "Enable", 1, configPath_.Text()));
}

int UpdaterConfig::UserId() const {
    return static_cast<int>(GetPrivateProfileInt("Player", "UserId", 0, configPath_.Text()));
}

}  // namespace updater
