// The background updater's process: the start sequence (instance guard,
// socket layer, settings, daemon, agent server) and the main thread's
// heartbeat loop. All real work runs on pool threads; there is no orderly
// shutdown, the process runs until something ends it.
//
// Threads: Start and the heartbeat belong to the main thread.
#pragma once

#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"
#include "updater/service/agent_server.h"
#include "updater/service/daemon.h"
#include "updater/service/instance_guard.h"
#include "updater/service/updater_config.h"

namespace updater {

inline constexpr char kErrorFileName[] = "Vormi8Updater_error.log";

class UpdaterApp : public InstanceGuard {
public:
    explicit UpdaterApp(const char* programPath = nullptr) : InstanceGuard(programPath) {}
    ~UpdaterApp() override;

    // 0 on success; the first failing step's code otherwise (its line is in
    // the program's log, except for the guard's).
    HRESULT Start();
    // One beat: the time and the download rate into the block.
    void Beat();
    [[noreturn]] void RunHeartbeat();

    // The running file is the one with |md5|: 1. Another file has it: it is
    // put in place and started, and this process ends. Negative otherwise.
    HRESULT UpdateSelf(const uint8_t md5[16]);
    HRESULT FindSelfByMd5(const uint8_t md5[16], String* path);
    // Puts the downloaded |path| in place as Vormi8Updater.exe and starts it;
    // a signed build moves nothing unless path + ".sig" verifies, and then
    // deletes the download.
    HRESULT InstallSelf(const char* path);
    // |path| + ".sig" verifies under the daemon's key, else the build's (true
    // without a key).
    bool SignatureValid(const char* path);
    // The key InstallSelf uses before the daemon runs (tests).
    void SetSigningKey(const uint8_t key[32]);

    UpdaterConfig* Config() const { return config_.get(); }
    Daemon* GetDaemon() const { return daemon_.get(); }
    AgentServer* Agent() const { return agent_.get(); }

private:
    RefPtr<UpdaterConfig> config_;
    RefPtr<Daemon> daemon_;
    RefPtr<AgentServer> agent_;
    bool keySet_ = false;
    uint8_t key_[32] = {};
};

// The process entry: never returns.
[[noreturn]] void UpdaterMain();

}  // namespace updater
