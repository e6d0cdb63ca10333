// A temporary program folder holding a real copy of the background updater
// (copied, never linked: /proc/self/exe of a link would name the build
// folder), with its library beside it, and a reader of the folder's shared
// state block. Each folder has its own runtime folder for the instance lock,
// handed to the updaters it starts.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/base/process.h"
#include "platform/base/shm.h"
#include "updater/service/shared_state.h"

namespace testing_support {

// The folder of the deliverables (GH_BIN, else bin/ beside the tests).
std::string DeliverablesDir();

class UpdaterFolder {
public:
    // |subPath| is created below a fresh temporary folder ("Hall", "a.b/hall").
    explicit UpdaterFolder(const std::string& subPath = "hall");
    ~UpdaterFolder();
    UpdaterFolder(const UpdaterFolder&) = delete;
    UpdaterFolder& operator=(const UpdaterFolder&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Path() const { return path_; }
    const std::string& Root() const { return root_; }
    const std::string& RuntimeDir() const { return runtime_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // Copies the updater into the folder under |name|.
    bool Install(const std::string& name = "Vormi8Updater.exe");
    // Starts the copy |name| with the folder's runtime folder and |env|
    // ("KEY=value") added to the environment.
    bool Start(platform::Process* process, const std::string& name = "Vormi8Updater.exe",
               const std::vector<std::string>& env = {});

    // Maps the folder's block (the hash of the lower-cased folder).
    updater::SharedStateBlock* Block();
    // Waits up to |timeoutMs| real milliseconds until the block names |pid|
    // as its live owner with a port.
    bool WaitForOwner(pid_t pid, int timeoutMs = 10000);

private:
    bool ok_ = false;
    std::string root_;
    std::string path_;
    std::string runtime_;
    platform::SharedMemory memory_;
};

}  // namespace testing_support
