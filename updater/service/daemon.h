// The update daemon, as far as the service's start, the version query and the
// statistics report need it: the settings, the traffic limits, the site list
// and the status records. The package table, its scheduler and the download
// engine it drives join this object with the engine.
//
// Threads: every member is guarded by lock_; the version query and the
// statistics report call in from pool threads (lock order: report or query,
// then daemon).
#pragma once

#include <cstdint>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"
#include "updater/service/site_list.h"
#include "updater/service/updater_config.h"

namespace updater {

class UpdaterApp;

// Bytes per second (0: unlimited) and the burst a rate limit allows.
struct TrafficLimit {
    uint32_t bytesPerSecond = 0;
    uint32_t burst = 0;
};

inline constexpr uint32_t kMinimumBurst = 32768;

class Daemon : public RefObject {
public:
    Daemon();

    // UPD_E_WRONG_STATE when started already.
    HRESULT Start(UpdaterConfig* config, UpdaterApp* app);
    // While nobody waits for the service: the configured limits (60 and
    // 10 KB/s by default); set once and kept.
    void UpdateTrafficLimits();
    // One TaskStatusRecord (56 bytes) per package row.
    void FillStatusRecords(ByteBuffer& buffer);
    // Swarm plus HTTP download rate, bytes per second.
    uint32_t DownloadRate();

    CriticalSection& Lock() { return lock_; }
    SiteList& Sites() { return *sites_; }
    UpdaterConfig* Config() const { return config_.get(); }
    TrafficLimit DownloadLimit();
    TrafficLimit UploadLimit();
    uint32_t LogFlags();

protected:
    ~Daemon() override;

private:
    CriticalSection lock_;
    String folder_;
    RefPtr<UpdaterConfig> config_;
    UpdaterApp* app_ = nullptr;
    SiteList* sites_ = nullptr;
    TrafficLimit download_;
    TrafficLimit upload_;
    uint32_t logFlags_ = 0;
};

}  // namespace updater
