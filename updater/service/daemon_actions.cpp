// What the daemon does with a version answer: the proxy that worked, its own
// update, a new site list, the client version, the package rows and their
// clean-up; and the signature checks of what it downloads.
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/base/signature.h"
#include "updater/engine/runtime/file_io.h"
#include "updater/service/agent_protocol.h"
#include "updater/service/daemon.h"
#include "updater/service/updater_app.h"
#include "updater/service/version_answer.h"

namespace updater {
namespace {

// Byte offsets into the body of a version answer: a fixed part of 40 bytes, then entries of 12
// bytes each. Its numbers are read as little-endian 32-bit values.
constexpr uint32_t kInfoUpdaterVersionAt = 4;
constexpr uint32_t kInfoMd5At = 8;
constexpr uint32_t kInfoSiteCrcAt = 24;
constexpr uint32_t kInfoThresholdAt = 32;
constexpr uint32_t kInfoEntriesAt = 40;
constexpr uint32_t kEntrySize = 12;

}  // namespace

bool Daemon::SignatureValid(const char* path) {
    ScopedLock lock(lock_);
    if (!signed_) return true;
    std::string signature, data;
    // A missing file, an unreadable one or a signature of the wrong length counts as invalid
    // rather than as an error.
    if (!platform::ReadWholeFile(std::string(path) + kSignatureSuffix, signature) ||
        signature.size() != platform::kSignatureSize || !platform::ReadWholeFile(path, data))
        return false;
    return platform::VerifyDetachedSignature(reinterpret_cast<const uint8_t*>(signature.data()), data.data(),
                                             data.size(), key_);
}

// Ends in one of three ways: the row is marked checked, a signature that does not fit is deleted,
// or a missing one is requested. In the last case OnPackageSignature finishes the work.
void Daemon::CheckRowSignature(int i) {
    TaskRecord& row = rows_[i];
    if (!signed_) {
        row.signatureChecked = true;
        return;
    }
    if (SignatureValid(row.localPath.Text())) {
        row.signatureChecked = true;
        return;
    }
    const String sig = row.localPath + kSignatureSuffix;
    // A signature that does not fit goes; the next answer fetches it again.
    if (platform::FileExists(sig.Text())) {
        ForceDeleteFile(sig.Text());
        return;
    }
    const String url = row.urlPath + kSignatureSuffix;
    (void)AddClientDownload(url.Text(), sig.Text(), platform::kSignatureSize, nullptr, nullptr,
                            &Daemon::OnPackageSignature);
}

void Daemon::OnPackageSignature(ClientDownload* node, HRESULT result) {
    for (TaskRecord& row : rows_) {
        // The callback gets no row, so the row is found by its path: the download's target is the
        // package path plus the suffix. If the row has gone meanwhile, nothing happens.
        if (!(row.localPath + kSignatureSuffix == node->targetPath)) continue;
        // The row stays unchecked, so a later check can ask for the signature again.
        if (Failed(result)) return;
        if (SignatureValid(row.localPath.Text())) {
            row.signatureChecked = true;
            LaunchIfReady();
        } else {
            ForceDeleteFile(node->targetPath.Text());
        }
        return;
    }
}

void Daemon::OnSitesDownloaded(ClientDownload*, HRESULT result) {
    if (Failed(result) || !sites_ || Failed(sites_->ReloadDownloaded())) return;
    if (engine_) engine_->SetSiteRegistry(sites_->Registry());
    // The batch needs its own call: the engine refuses a new list while any task exists, and the
    // batch lives as long as the daemon runs.
    if (batch_) batch_->SetSiteRegistry(sites_->Registry());
}

void Daemon::OnUpdaterDownloaded(ClientDownload* node, HRESULT result) {
    // After one part has failed, the event of the other part finds nothing pending and ends here.
    if (pendingUpdater_.IsEmpty()) return;
    if (Failed(result)) {
        // Nothing half-checked stays behind to be found by its MD5 later.
        ForceDeleteFile(pendingUpdater_.Text());
        ForceDeleteFile((pendingUpdater_ + kSignatureSuffix).Text());
        pendingUpdater_ = String();
        updaterParts_ = 0;
        return;
    }
    (void)node;
    // Signed builds wait for two parts, so the count goes from 2 to 1 and returns, then to 0 and
    // installs. Unsigned ones go from 1 to 0 at once.
    if (--updaterParts_ > 0) return;
    const String path = pendingUpdater_;
    pendingUpdater_ = String();
    if (app_) (void)app_->InstallSelf(path.Text());
}

// Tries UpdateSelf with the MD5 first and downloads only if that does not succeed. Version 0 names
// no updater, and a pending one is not started twice.
void Daemon::CheckSelfUpdate(int32_t updaterVersion, const uint8_t md5[16]) {
    ScopedLock lock(lock_);
    if (app_ && Succeeded(app_->UpdateSelf(md5))) return;
    if (updaterVersion == 0 || !pendingUpdater_.IsEmpty()) return;
    String name;
    name.AppendFormat("%s%d.exe", "Vormi8Updater", updaterVersion);
    const String url = String(kUpdaterUrlFolder) + name.Text();
    const String target = folder_ + "/" + name.Text();
    // Set before the requests, because a refused one runs OnUpdaterDownloaded straight away, and
    // that needs the path and the count.
    pendingUpdater_ = target;
    updaterParts_ = signed_ ? 2 : 1;
    // The signature first: it is small, and the program waits for both.
    if (signed_) {
        const HRESULT hr =
            AddClientDownload((url + kSignatureSuffix).Text(), (target + kSignatureSuffix).Text(),
                              platform::kSignatureSize, nullptr, nullptr, &Daemon::OnUpdaterDownloaded);
        // The failed request has already cleared the pending state through its callback, so the
        // program is not fetched either.
        if (Failed(hr)) return;
    }
    (void)AddClientDownload(url.Text(), target.Text(), -1, md5, nullptr, &Daemon::OnUpdaterDownloaded);
}

// Rows are brought up to date first, then cleaned up, and only then shown to the watcher and
// scheduled. A body shorter than the fixed part is ignored whole.
void Daemon::ApplyVersionInfo(const ByteBuffer& body, const char* proxy) {
    ScopedLock lock(lock_);
    const uint8_t* b = body.Begin();
    if (body.Size() < kInfoEntriesAt) return;
    if (sites_) sites_->SetProxy(proxy);
    CheckSelfUpdate(static_cast<int32_t>(ReadLe32(b + kInfoUpdaterVersionAt)), b + kInfoMd5At);
    // The list is fetched only when its checksum differs from the one in use; OnSitesDownloaded
    // puts it to work.
    if (sites_ && ReadLe32(b + kInfoSiteCrcAt) != sites_->Crc()) {
        const String target = folder_ + "/updater/sites_new";
        (void)AddClientDownload(kSitesUrl, target.Text(), -1, nullptr, nullptr, &Daemon::OnSitesDownloaded);
    }
    noClientVersion_ = false;
    threshold_ = ReadLe32(b + kInfoThresholdAt);
    clientVersion_ = ReadClientVersion(folder_.Text());
    // A body of 70 bytes has 30 after the fixed part, which makes 2 entries; the 6 bytes left over
    // are ignored.
    const uint32_t n = (body.Size() - kInfoEntriesAt) / kEntrySize;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = b + kInfoEntriesAt + i * kEntrySize;
        // An entry holds the key, the size and the flags, 4 bytes each.
        AddOrUpdatePackage(ReadLe32(e), static_cast<int32_t>(ReadLe32(e + 4)), ReadLe32(e + 8));
    }
    // The bound is the key of the last entry, at offset 52 when there are two. Without entries
    // there is no last one to read, so no clean-up runs.
    if (n > 0) CleanupPackages(ReadLe32(b + kInfoEntriesAt + (n - 1) * kEntrySize));
    if (stats_) stats_->ResetLastReport();
    // Without a client version the rows are kept but nothing is scheduled here; the watcher gets a
    // notice instead of the task list.
    if (clientVersion_ == 0) {
        noClientVersion_ = true;
        if (watcher_) watcher_->PushNotice(UPD_E_NO_CLIENT_VERSION);
        return;
    }
    if (watcher_) watcher_->PushTaskList(this);
    // Not throttled, so new rows need not wait for the 5 second gap between throttled passes.
    Schedule(platform::GetClock().UnixSeconds(), /*throttled*/ false);
}

}  // namespace updater
