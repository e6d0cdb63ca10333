/*
 * Loads the service's site list and proxy text from small files under the program folder and
 * writes the proxy back when it changes. Load tries the downloaded list, then the current one, and
 * last the built-in hosts. File bytes go from LoadSiteFile through ParseSiteText to ParseLine,
 * which puts valid lines into an entry registry. A SiteList owns one registry for its whole life;
 * reloads change its contents, not the pointer.
 */
#include "updater/service/site_list.h"

#include <cstring>
#include <string>

#include "platform/base/file.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/file_io.h"
#include "updater/service/build_settings.h"
#include "updater/service/shared_state.h"
#include "updater/service/version_key.h"

namespace updater {
namespace {

bool IsTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decimal digits after optional blanks, up to the first other character,
// kept as a 16-bit value.
uint16_t ReadPort(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    uint32_t v = 0;
    // The mask keeps v below 2^24, so v * 10 + 9 cannot overflow 32 bits, and it leaves the low 16
    // bits exact. 70000 thus becomes 70000 - 65536 = 4464; no digits at all give 0.
    for (; p < end && *p >= '0' && *p <= '9'; ++p) v = (v * 10 + static_cast<uint32_t>(*p - '0')) & 0xFFFFFFu;
    return static_cast<uint16_t>(v);
}

void ParseLine(const char* line, const char* end, IEntryRegistry* registry) {
    const char* bars[3];
    int found = 0;
    for (const char* p = line; p < end && found < 3; ++p) {
        if (*p == '|') bars[found++] = p;
    }
    if (found < 3) return;
    std::string name(line, static_cast<size_t>(bars[0] - line));
    // TrimText writes into the copy's own buffer, which std::string ends with a NUL; a NUL inside
    // the name cuts it there.
    String trimmed = LowerCaseText(TrimText(name.data()));
    if (trimmed.IsEmpty()) return;
    const uint16_t http = ReadPort(bars[0] + 1, bars[1]);
    const uint16_t udp = ReadPort(bars[1] + 1, bars[2]);
    // The last port may run to the end of the line but stops at the first non-digit: x|1|2|3|4
    // gives 3, and a CR ends it too.
    const uint16_t peer = ReadPort(bars[2] + 1, end);
    if (http == 0 && udp == 0 && peer == 0) return;
    registry->Set(trimmed.Text(), http, udp, peer);
}

const char* const kBuiltInSites[] = {GH_UPDATER_BUILTIN_SITES};

}  // namespace

char* TrimText(char* text) {
    if (!text) return text;
    while (IsTrimmed(*text)) ++text;
    size_t n = std::strlen(text);
    while (n > 0 && IsTrimmed(text[n - 1])) text[--n] = 0;
    return text;
}

void ParseSiteText(const char* data, uint32_t length, IEntryRegistry* registry) {
    const char* end = data + length;
    const char* line = data;
    while (line < end) {
        // memchr goes by length, so a NUL in the data does not end the scan; a last line without
        // LF runs to end.
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* lineEnd = nl ? nl : end;
        ParseLine(line, lineEnd, registry);
        line = nl ? nl + 1 : end;
    }
}

HRESULT LoadSiteFile(const char* path, IEntryRegistry* registry, uint32_t* crc) {
    *crc = 0;
    // One byte more than the limit, for the NUL after a file of exactly the limit.
    char buffer[kSiteFileLimit + 1];
    uint32_t size = kSiteFileLimit;
    HRESULT hr = ReadWholeFile(path, buffer, &size, /*exact*/ true);
    if (hr == E_OUTOFMEMORY) return UPD_E_FILE_TOO_LARGE;
    if (Failed(hr)) return hr;
    buffer[size] = 0;
    *crc = Crc32(0, buffer, size);
    ParseSiteText(buffer, size, registry);
    // The count covers the whole registry, so entries left from before would make a file without a
    // valid line look like a success.
    return registry->GetCount() > 0 ? S_OK : UPD_E_NO_CONTENT;
}

HRESULT AddBuiltInSites(IEntryRegistry* registry) {
    for (const char* host : kBuiltInSites)
        registry->Set(host, kBuiltInHttpPort, kBuiltInUdpPort, kBuiltInPeerPort);
    return registry->GetCount() > 0 ? S_OK : UPD_E_NO_CONTENT;
}

SiteList::SiteList(const char* programFolder) : folder_(programFolder), registry_(CreateEntryRegistry()) {}

SiteList::~SiteList() {
    registry_->Release();
}

String SiteList::PathOf(const char* name) const {
    return folder_ + name;
}

void SiteList::Load() {
    LoadProxy();
    if (Failed(LoadSites())) UseBuiltIn();
}

HRESULT SiteList::LoadProxy() {
    proxy_ = "";
    const String path = PathOf(kProxyFile);
    char buffer[kProxyFileLimit];
    uint32_t size = kProxyFileLimit;
    HRESULT hr = ReadWholeFile(path.Text(), buffer, &size, /*exact*/ true);
    if (Succeeded(hr)) {
        // A file of exactly 300 bytes gives up its last byte to the NUL and yields 299 characters.
        buffer[size < kProxyFileLimit ? size : kProxyFileLimit - 1] = 0;
        proxy_ = buffer;
        return S_OK;
    }
    // A missing file just leaves the proxy empty. After any other failure the file is deleted, so
    // that the next start does not meet it again.
    if (hr != HResultFromWin32(ERROR_FILE_NOT_FOUND) && hr != HResultFromWin32(ERROR_PATH_NOT_FOUND))
        ForceDeleteFile(path.Text());
    return hr;
}

HRESULT SiteList::LoadSites() {
    registry_->Clear();
    crc_ = 0;
    const String fresh = PathOf(kSitesNewFile);
    const String current = PathOf(kSitesFile);
    if (Succeeded(LoadSiteFile(fresh.Text(), registry_, &crc_))) {
        platform::RenameFile(fresh.Text(), current.Text());
        return S_OK;
    }
    registry_->Clear();
    return LoadSiteFile(current.Text(), registry_, &crc_);
}

void SiteList::UseBuiltIn() {
    builtIn_ = true;
    registry_->Clear();
    AddBuiltInSites(registry_);
}

HRESULT SiteList::ReloadDownloaded() {
    // Parsed into a registry of its own, so a failed download leaves the live entries and crc_
    // untouched.
    IEntryRegistry* fresh = CreateEntryRegistry();
    const String path = PathOf(kSitesNewFile);
    uint32_t crc = 0;
    HRESULT hr = LoadSiteFile(path.Text(), fresh, &crc);
    if (Succeeded(hr)) {
        platform::RenameFile(path.Text(), PathOf(kSitesFile).Text());
        registry_->CopyFrom(fresh);
        crc_ = crc;
    }
    fresh->Release();
    return hr;
}

void SiteList::SetProxy(const char* text) {
    // An unchanged text returns before the file is touched.
    if (CompareText(text, proxy_.Text()) == 0) return;
    proxy_ = text ? text : "";
    const String path = PathOf(kProxyFile);
    if (!proxy_.IsEmpty()) {
        WriteWholeFile(path.Text(), proxy_.Text(), static_cast<uint32_t>(proxy_.Length()), CREATE_ALWAYS);
    } else {
        ForceDeleteFile(path.Text());
    }
}

}  // namespace updater
