/*
 * Sets up a private program folder, starts updaters from it and watches the shared memory block
 * that belongs to it. The block's name comes from the lower-cased folder path, so a fresh folder
 * keeps a test apart from other instances. A test checks Ok, then calls Install, Start and
 * WaitForOwner; the destructor unmaps the block, unlinks it by name and deletes the tree.
 */
#include "testing/updater_folder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/base/file.h"
#include "platform/base/file_copy.h"
#include "platform/base/path.h"
#include "updater/engine/runtime/hash_name.h"

namespace testing_support {

std::string DeliverablesDir() {
    if (const char* bin = std::getenv("GH_BIN")) return bin;
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminating zero, so one byte is kept free for it. A test at /build/tests/x
    // gives /build/bin.
    if (n <= 0) return "";
    self[n] = 0;
    return (std::filesystem::path(self).parent_path().parent_path() / "bin").string();
}

UpdaterFolder::UpdaterFolder(const std::string& subPath) {
    std::string pattern = (std::filesystem::temp_directory_path() / "updsvc-XXXXXX").string();
    // mkdtemp fills in the name in place. If it fails, root_ stays empty, which keeps the
    // destructor from deleting anything.
    if (!mkdtemp(pattern.data())) return;
    root_ = pattern;
    path_ = root_ + "/" + subPath;
    runtime_ = root_ + "/run";
    ok_ = platform::MakeDirectories(path_) && platform::MakeDirectories(runtime_);
    if (ok_) std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
}

UpdaterFolder::~UpdaterFolder() {
    memory_.Close();
    // A killed updater's descriptors may close a moment after it was
    // collected, so the close above need not have been the last: the block of
    // this folder goes now, by its name.
    const updater::String lower = updater::LowerCaseText(path_.c_str());
    // The name is derived as in Block(); the two must change together, or the block would outlive
    // the test.
    const updater::String name =
        updater::KernelObjectName(updater::kStateNamePart, updater::HashName(lower.Text()));
    ::shm_unlink(
        ("/gh-" + std::to_string(::geteuid()) + "-" + platform::ObjectFileName(name.Text())).c_str());
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

bool UpdaterFolder::Install(const std::string& name) {
    const std::string bin = DeliverablesDir();
    // The library is copied only when absent, so installing a second name leaves alone a file that
    // a running updater may have mapped.
    return platform::CopyFileOver(bin + "/Vormi8Updater.exe", File(name)) &&
           (platform::FileExists(File("libplatform.so")) ||
            platform::CopyFileOver(bin + "/libplatform.so", File("libplatform.so")));
}

bool UpdaterFolder::Start(platform::Process* process, const std::string& name,
                          const std::vector<std::string>& env) {
    // The service keeps its autostart entry: in the test's runtime folder,
    // never the user's own.
    std::vector<std::string> argv{"env", "XDG_RUNTIME_DIR=" + runtime_,
                                  "XDG_CONFIG_HOME=" + runtime_ + "/config"};
    // env applies assignments in order, so the caller's entries come after the two above and can
    // override them. The program path must come last.
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(File(name));
    // env replaces itself with the updater: the process is the updater's.
    return process->Spawn("/usr/bin/env", argv);
}

updater::SharedStateBlock* UpdaterFolder::Block() {
    // The mapping is opened once and kept; a failed open returns null, and the next call tries
    // again.
    if (!memory_.IsOpen()) {
        const updater::String lower = updater::LowerCaseText(path_.c_str());
        const updater::String name =
            updater::KernelObjectName(updater::kStateNamePart, updater::HashName(lower.Text()));
        if (!memory_.Open(name.Text(), sizeof(updater::SharedStateBlock))) return nullptr;
    }
    return static_cast<updater::SharedStateBlock*>(memory_.Data());
}

bool UpdaterFolder::WaitForOwner(pid_t pid, int timeoutMs) {
    updater::SharedStateBlock* b = Block();
    if (!b) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Another process writes these fields, hence the atomic loads. The pid check rules out a
        // different owner, and the port must be non-zero before the wait succeeds.
        if (std::atomic_ref<uint32_t>(b->alive).load() == 1 &&
            std::atomic_ref<uint32_t>(b->pid).load() == static_cast<uint32_t>(pid) &&
            std::atomic_ref<uint16_t>(b->port).load() != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace testing_support
