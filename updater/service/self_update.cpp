// The service keeps itself current and keeps its autostart entry.
//
// Where this differs from the Windows shape:
// - The running program is never moved away: the old program is copied to
//   Vormi8Updater_old and the new one renamed over Vormi8Updater.exe (the
//   running process keeps its file), so a kill at any step leaves a whole
//   Vormi8Updater.exe. Every copy is written beside and renamed into place.
// - Names are compared exactly (Linux file names have case); the ELF magic
//   stands for "MZ", the version record for the version resource.
// - A signed build installs nothing whose signature (path + ".sig") does not
//   verify, and deletes such a download.
// - The autostart entry is compared exactly after "." and ".." are resolved.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/file.h"
#include "platform/base/file_copy.h"
#include "platform/base/find_file.h"
#include "platform/base/machine.h"
#include "platform/base/process.h"
#include "platform/base/signature.h"
#include "updater/engine/runtime/file_io.h"
#include "updater/service/build_settings.h"
#include "updater/service/process_utils.h"
#include "updater/service/self_update.h"
#include "updater/service/updater_app.h"

namespace updater {
namespace {

constexpr HRESULT kFileNotFound = HResultFromWin32(2);

std::string FolderOf(const UpdaterApp& app) {
    return app.ProgramFolder().Text();
}

// Makes a rename in |folder| durable.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// "." and ".." resolved without touching the disk.
std::string Normalized(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t next = path.find('/', at);
        if (next == std::string::npos) next = path.size();
        const std::string part = path.substr(at, next - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = next + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

}  // namespace

HRESULT ListUpdaterFiles(const UpdaterApp& app, std::vector<std::string>* list) {
    std::vector<platform::FolderEntry> entries;
    int err = 0;
    const std::string folder = FolderOf(app);
    if (!platform::ListFolder(folder + "/" + kUpdaterFilePrefix + "*", &entries, &err))
        return err == ENOENT ? S_OK : HResultFromErrno(err);
    for (const platform::FolderEntry& e : entries) {
        if (e.isDirectory) continue;
        const std::string path = folder + "/" + e.name;
        std::string head;
        // A file that cannot be read stays listed; one that is no ELF file goes.
        if (platform::ReadWholeFile(path, head) && head.compare(0, 4,
                                                                "\x7f"
                                                                "ELF") != 0)
            continue;
        list->push_back(path);
    }
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
    return S_OK;
}

HRESULT UpdaterApp::FindSelfByMd5(const uint8_t md5[16], String* path) {
    uint8_t digest[16];
    const std::string current = FolderOf(*this) + "/" + kUpdaterProgram;
    if (Succeeded(FileMd5(current.c_str(), digest, kSelfImageLimit)) &&
        std::equal(digest, digest + 16, md5)) {
        *path = String(current.c_str());
        return S_OK;
    }
    std::vector<std::string> list;
    HRESULT result = ListUpdaterFiles(*this, &list);
    for (const std::string& p : list) {
        const HRESULT hr = FileMd5(p.c_str(), digest, kSelfImageLimit);
        if (Succeeded(hr) && std::equal(digest, digest + 16, md5)) {
            *path = String(p.c_str());
            return S_OK;
        }
        if (Failed(hr) && Succeeded(result)) result = hr;
    }
    return Failed(result) ? result : kFileNotFound;
}

HRESULT UpdaterApp::UpdateSelf(const uint8_t md5[16]) {
    String path;
    HRESULT hr = FindSelfByMd5(md5, &path);
    if (Failed(hr)) return hr;
    return InstallSelf(path.Text());
}

void UpdaterApp::SetSigningKey(const uint8_t key[32]) {
    keySet_ = true;
    std::copy(key, key + 32, key_);
}

bool UpdaterApp::SignatureValid(const char* path) {
    if (daemon_) return daemon_->SignatureValid(path);
    uint8_t key[platform::kSignaturePublicKeySize];
    if (keySet_)
        std::copy(key_, key_ + sizeof key, key);
    else if (!platform::HexToBytes(GH_UPDATER_SIGNING_KEY, key, sizeof key))
        return true;  // unsigned build
    std::string signature, data;
    return platform::ReadWholeFile(std::string(path) + ".sig", signature) &&
           signature.size() == platform::kSignatureSize && platform::ReadWholeFile(path, data) &&
           platform::VerifyDetachedSignature(reinterpret_cast<const uint8_t*>(signature.data()), data.data(),
                                             data.size(), key);
}

HRESULT UpdaterApp::InstallSelf(const char* path) {
    const std::string folder = FolderOf(*this);
    std::string from(path);
    std::string name = from.substr(from.rfind('/') + 1);
    // What runs now needs no check: nothing moves and nothing starts.
    if (name == ProgramName().Text()) return 1;
    HRESULT hr = CheckInternalName(from.c_str());
    if (Failed(hr)) return hr;
    if (!SignatureValid(from.c_str())) {
        if (name != kUpdaterProgram) {
            ForceDeleteFile(from.c_str());
            ForceDeleteFile((from + ".sig").c_str());
        }
        return UPD_E_SIGNATURE;
    }
    // Whether the running program's path now holds the new program.
    bool replaced = false;
    if (name != kUpdaterProgram) {
        const std::string running = folder + "/" + ProgramName().Text();
        if (std::string(ProgramName().Text()) != kUpdaterOld)
            (void)platform::CopyFileOver(running, folder + "/" + kUpdaterOld);
        (void)platform::CopyFileOver(from, folder + "/" + kUpdaterBackup);
        int err = 0;
        if (platform::RenameFile(from, folder + "/" + kUpdaterProgram, &err)) {
            SyncFolder(folder);
            ForceDeleteFile((from + ".sig").c_str());
            from = folder + "/" + kUpdaterProgram;
            name = kUpdaterProgram;
            replaced = name == ProgramName().Text();
        }
    }
    if (name == ProgramName().Text() && !replaced) return 1;
    hr = StartProgram(from.c_str(), /*check*/ true);
    if (Failed(hr)) return hr;
    platform::TerminateCurrentProcess(static_cast<DWORD>(UPD_E_RESTART_UPDATER));
}

std::string GetUpdaterConfigPath(const UpdaterApp& app) {
    return FolderOf(app) + "/updater/config";
}

bool IsAutorunEnabled(const UpdaterApp& app) {
    return !app.Config() || app.Config()->AutorunEnable() != 0;
}

int RunValueNeedsWrite(const UpdaterApp& app) {
    std::string program;
    if (!platform::ReadAutorunEntry(kUpdaterInternalName, &program) || program.size() > 1024) return 1;
    return Normalized(program) == Normalized(FolderOf(app) + "/" + kUpdaterProgram) ? 0 : 1;
}

HRESULT WriteRunValue(const UpdaterApp& app) {
    if (RunValueNeedsWrite(app) == 0) return S_OK;
    int err = 0;
    if (!platform::WriteAutorunEntry(kUpdaterInternalName, FolderOf(app) + "/" + kUpdaterProgram, &err))
        return HResultFromErrno(err);
    return S_OK;
}

}  // namespace updater
