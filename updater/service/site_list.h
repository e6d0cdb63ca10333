// The service's update sites and proxy. The sites come from updater/sites
// (or a downloaded updater/sites_new that replaces it once it parses), else
// from six built-in hosts; each site line is "name|httpPort|udpPort|peerPort".
// The proxy text ("host:port", empty for direct) is kept in updater/proxy.
//
// Threads: embedded in the daemon and guarded by the daemon lock; the files
// are touched only under it.
#pragma once

#include <cstdint>

#include "updater/engine/runtime/result.h"
#include "updater/engine/runtime/string.h"
#include "updater/engine/tasks/entry_registry.h"

namespace updater {

inline constexpr uint32_t kSiteFileLimit = 5120;  // bytes; a larger file is refused whole
inline constexpr uint32_t kProxyFileLimit = 300;  // bytes; a larger file is deleted
inline constexpr uint16_t kBuiltInHttpPort = 184;
inline constexpr uint16_t kBuiltInUdpPort = 8905;
inline constexpr uint16_t kBuiltInPeerPort = 18905;
inline constexpr char kSitesFile[] = "/updater/sites";
inline constexpr char kSitesNewFile[] = "/updater/sites_new";
inline constexpr char kProxyFile[] = "/updater/proxy";

// Skips leading blanks, tabs, CR and LF and cuts the trailing ones in place.
char* TrimText(char* text);
// Adds every valid line of |data| (|length| bytes, NULs allowed) to the
// registry: names trimmed and lower-cased, ports read as decimal 16-bit
// values. Lines with fewer than three '|', an empty name or three zero ports
// are skipped.
void ParseSiteText(const char* data, uint32_t length, IEntryRegistry* registry);
// Reads a site file of at most kSiteFileLimit bytes into the registry (which
// the caller cleared) and its CRC-32 over the raw bytes; UPD_E_FILE_TOO_LARGE
// for a larger file, UPD_E_NO_CONTENT when no line is valid.
HRESULT LoadSiteFile(const char* path, IEntryRegistry* registry, uint32_t* crc);
// The six built-in hosts with 184, 8905 and 18905.
HRESULT AddBuiltInSites(IEntryRegistry* registry);

class SiteList {
public:
    // |programFolder| as GetModuleDir gives it.
    explicit SiteList(const char* programFolder);
    ~SiteList();
    SiteList(const SiteList&) = delete;
    SiteList& operator=(const SiteList&) = delete;

    // At daemon start: the proxy, then the site files or the built-in sites.
    void Load();
    HRESULT LoadProxy();
    HRESULT LoadSites();
    // Once set, the built-in flag stays for the rest of the process.
    void UseBuiltIn();
    // After a download of sites_new: a list that parses replaces the sites.
    HRESULT ReloadDownloaded();
    // Stores and persists a different proxy text (empty deletes the file).
    void SetProxy(const char* text);

    IEntryRegistry* Registry() const { return registry_; }
    uint32_t Crc() const { return crc_; }
    const String& Proxy() const { return proxy_; }
    bool BuiltIn() const { return builtIn_; }

private:
    String PathOf(const char* name) const;

    String folder_;
    bool builtIn_ = false;
    IEntryRegistry* registry_;
    uint32_t crc_ = 0;
    String proxy_;
};

}  // namespace updater
