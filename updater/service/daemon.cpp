#include "updater/service/daemon.h"


namespace updater {
namespace {

TrafficLimit LimitOf(int kilobytes) {
    TrafficLimit l;
    const uint32_t kb = kilobytes > 0 ? static_cast<uint32_t>(kilobytes) : 0;
    l.bytesPerSecond = kb * 1024;
    l.burst = kb * 2048 > kMinimumBurst ? kb * 2048 : kMinimumBurst;
    return l;
}

}  // namespace

Daemon::Daemon() = default;

Daemon::~Daemon() {
    delete sites_;
}

HRESULT Daemon::Start(UpdaterConfig* config, UpdaterApp* app) {
    ScopedLock lock(lock_);
    if (config_) return UPD_E_WRONG_STATE;
    folder_ = config->Folder();
    app_ = app;
    config_ = RefPtr<UpdaterConfig>(config);
    UpdateTrafficLimits();
    sites_ = new SiteList(folder_.Text());
    sites_->Load();
    logFlags_ = config_->Present() ? static_cast<uint32_t>(config_->LogFlags()) : 0;
    return S_OK;
}

void Daemon::UpdateTrafficLimits() {
    ScopedLock lock(lock_);
    if (download_.bytesPerSecond > 0 || !config_) return;
    const TrafficLimit in = LimitOf(config_->TrafficLimitIn());
    const TrafficLimit out = LimitOf(config_->TrafficLimitOut());
    download_ = in;
    upload_ = out;
}

void Daemon::FillStatusRecords(ByteBuffer&) {
    ScopedLock lock(lock_);
}

uint32_t Daemon::DownloadRate() {
    return 0;
}

TrafficLimit Daemon::DownloadLimit() {
    ScopedLock lock(lock_);
    return download_;
}

TrafficLimit Daemon::UploadLimit() {
    ScopedLock lock(lock_);
    return upload_;
}

uint32_t Daemon::LogFlags() {
    ScopedLock lock(lock_);
    return logFlags_;
}

}  // namespace updater
