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
#include "updater/service/agent_server.h"
#include "updater/service/site_list.h"
#include "updater/service/stats_report.h"
#include "updater/service/updater_config.h"

namespace updater {

class UpdaterApp;
class DaemonVersionQuery;
class VersionQuery;

// Bytes per second (0: unlimited) and the burst a rate limit allows.
struct TrafficLimit {
    uint32_t bytesPerSecond = 0;
    uint32_t burst = 0;
};

inline constexpr uint32_t kMinimumBurst = 32768;
// The serial of the last applied version answer (4 bytes, little-endian).
inline constexpr char kSerialFile[] = "/updater/serial";

class Daemon : public RefObject, public IStatsSource, public IAgentDaemon {
public:
    Daemon();

    // UPD_E_WRONG_STATE when started already.
    HRESULT Start(UpdaterConfig* config, UpdaterApp* app);
    // While nobody waits for the service: the configured limits (60 and
    // 10 KB/s by default); while a client watches without being busy: no
    // limit (both rates 0, the bursts kept).
    void UpdateTrafficLimits();

    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    // The agent server's calls (under the server lock).
    void SetWatcher(AgentServer* server, uint8_t busy) override;
    void ClearWatcher() override;
    void SetProxy(const char* text) override;
    // Client downloads run on the batch task, which this daemon does not
    // hold yet: refused with E_NOTIMPL, nothing is kept.
    HRESULT AddClientDownload(const char* url, const char* target, int64_t size, const uint8_t* md5,
                              AgentServer* agent) override;
    HRESULT RemoveClientDownload(const char* url) override;
    void CancelClientDownloads() override;
    int32_t GetActiveItems(ByteBuffer& buffer) override;
    String ProgramFolder() override;
    // One TaskStatusRecord (56 bytes) per package row.
    void FillStatusRecords(ByteBuffer& buffer) override;
    String ProxyText() override;
    // Swarm plus HTTP download rate, bytes per second.
    uint32_t DownloadRate();

    // Starts a version query when none runs.
    void StartVersionQuery();
    // Stops and drops a running query.
    void StopVersionQuery();
    // Stops the query and the statistics report (nothing in a normal run
    // stops the daemon; tests do).
    void Shutdown();
    StatsReport* Stats() const { return stats_.get(); }
    // The answer of the current query (on a pool thread, outside its lock):
    // remembers the proxy and the serial, and lets the statistics report go.
    void OnVersionResult(VersionQuery* query, const ByteBuffer& body, const char* proxy);
    // The signing key of version answers (32 bytes; null: unsigned). Set
    // from the build setting at start; tests set their own before Start.
    void SetSigningKey(const uint8_t* key);
    bool IsSigned();
    // The last applied answer (empty before the first).
    void CopyLastAnswer(ByteBuffer& out);
    bool QueryRunning();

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
    RefPtr<AgentServer> watcher_;
    uint8_t busy_ = 0;
    TrafficLimit download_;
    TrafficLimit upload_;
    uint32_t logFlags_ = 0;
    DaemonVersionQuery* query_ = nullptr;
    RefPtr<StatsReport> stats_;
    int64_t queryStart_ = 0;
    bool signed_ = false;
    bool keySet_ = false;
    uint8_t key_[32] = {};
    uint32_t lastSerial_ = 0;
    ByteBuffer lastAnswer_;
};

}  // namespace updater
