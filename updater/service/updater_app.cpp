#include "updater/service/updater_app.h"

#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "updater/engine/runtime/file_io.h"
#include "updater/engine/runtime/log.h"
#include "updater/engine/runtime/socket.h"
#include "updater/service/self_update.h"

namespace updater {
namespace {

constexpr LogChannel kProgramLog{nullptr, nullptr};

}  // namespace

UpdaterApp::~UpdaterApp() {
    if (agent_) agent_->StopServer();
}

HRESULT UpdaterApp::Start() {
    HRESULT hr = InstanceGuard::Open();
    if (Failed(hr)) return hr;
    hr = WsaLibrary::Start();
    if (Failed(hr)) {
        kProgramLog.Printf("Start WsaLibrary FAILED with error %s.", GetErrorText(hr));
        return hr;
    }
    config_ = RefPtr<UpdaterConfig>::Adopt(new UpdaterConfig(ProgramFolder().Text()));
    daemon_ = RefPtr<Daemon>::Adopt(new Daemon);
    hr = daemon_->Start(config_.get(), this);
    if (Failed(hr)) {
        kProgramLog.Printf("Start Daemon FAILED with error %s.", GetErrorText(hr));
        return hr;
    }
    agent_ = RefPtr<AgentServer>::Adopt(new AgentServer);
    hr = agent_->Start(daemon_.get());
    if (Failed(hr)) {
        kProgramLog.Printf("Start AgentServer FAILED with error %s.", GetErrorText(hr));
        return hr;
    }
    WritePort(agent_->Port());
    // A failure to keep the autostart entry does not stop the service.
    if (IsAutorunEnabled(*this)) (void)WriteRunValue(*this);
    // At once, not a second later: a slow start must not look stale to a
    // newcomer that is waiting for the mutex.
    Beat();
    return S_OK;
}

void UpdaterApp::Beat() {
    WriteHeartbeat(static_cast<uint32_t>(platform::GetClock().UnixSeconds()));
    WriteRate(daemon_ ? daemon_->DownloadRate() : 0);
}

void UpdaterApp::RunHeartbeat() {
    for (;;) {
        Sleep(1000);
        Beat();
    }
}

void UpdaterMain() {
    // Never destroyed: the process ends without clean-up.
    auto* app = new UpdaterApp;
    const HRESULT hr = app->Start();
    if (Failed(hr)) {
        if (hr != UPD_E_INSTANCE_RUNNING) {
            String text;
            text.AppendFormat("Updater startup failed with error %s.", GetErrorText(hr));
            String path = GetModuleDir();
            AppendPath(path, kErrorFileName);
            WriteWholeFile(path.Text(), text.Text(), static_cast<uint32_t>(text.Length()), CREATE_ALWAYS);
        }
        platform::TerminateCurrentProcess(static_cast<DWORD>(hr));
    }
    // The program's own log of the previous run: exactly the file the log
    // channel writes, never a path cut from the program's name by hand.
    char logPath[1024];
    ForceDeleteFile(BuildLogPath(logPath, sizeof logPath, nullptr));
    if (!app->GetDaemon()->IsSigned())
        kProgramLog.Printf("Running unsigned: no update signing key is built in, answers are not checked.");
    app->RunHeartbeat();
}

}  // namespace updater
