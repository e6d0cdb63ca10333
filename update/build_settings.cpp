/*
 * Serves the updater's web host and signing key: a value set by a test wins over the one compiled
 * in, and one mutex guards both overrides.
 */
#include "update/build_settings.h"

#include <mutex>

#include "platform/base/signature.h"

namespace {
std::mutex settingsLock;
std::string webHostOverride;
std::string keyOverride;
bool keyOverridden = false;
}  // namespace

std::string UpdateWebHost() {
    std::lock_guard<std::mutex> lock(settingsLock);
    return webHostOverride.empty() ? GH_UPDATE_WEB_HOST : webHostOverride;
}

void SetUpdateWebHostForTests(const std::string& host) {
    std::lock_guard<std::mutex> lock(settingsLock);
    webHostOverride = host;
}

bool UpdateSigningKey(uint8_t key[32]) {
    std::string hex;
    {
        // The lock covers just the copy; the conversion below works on the local string.
        std::lock_guard<std::mutex> lock(settingsLock);
        hex = keyOverridden ? keyOverride : GH_UPDATE_SIGNING_KEY;
    }
    return !hex.empty() && platform::HexToBytes(hex, key, platform::kSignaturePublicKeySize);
}

void SetUpdateSigningKeyForTests(const std::string& hex) {
    std::lock_guard<std::mutex> lock(settingsLock);
    keyOverride = hex;
    keyOverridden = !hex.empty();
}
