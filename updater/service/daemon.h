// The update daemon: it owns the download engine and one batch task, keeps
// the table of update packages the version answer names, and once a second
// decides which five of them may download or seed. It throttles the engine
// while nobody waits for it, is the sink of every engine task, and answers
// the agent server.
//
// Where this differs from a plain reading of the daemon's rules:
// - A new torrent task gets the site list's registry itself: the engine
//   refuses a new list while any task exists, and the batch lives all run.
// - Status records are zero-filled whole (they leave the process).
// - The random source of the preference rule and the timer's 1 ms waits go
//   through injectable hooks (SetRandom, the platform clock).
// - Without an engine (none built in and no factory set) the daemon runs its
//   version query and report but starts no package.
//
// Threads: every member is guarded by lock_ (re-entrant). Lock order: agent
// server lock, then lock_, then the agent server's push lock; the version
// query and the statistics report call in from pool threads (report or
// query, then daemon). Task events arrive from engine threads outside the
// tasks' locks; tasks are closed under lock_, which is sound only because a
// task's Close never waits for a sink call in flight.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/tasks/engine_iface.h"
#include "updater/service/agent_server.h"
#include "updater/service/site_list.h"
#include "updater/service/stats_report.h"
#include "updater/service/task_record.h"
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

using EngineFactory = IDownloadEngine* (*)();

class Daemon;
struct ClientDownload;
// Called under the daemon lock when a daemon-owned download ends.
using ClientDownloadCallback = void (Daemon::*)(ClientDownload* node, HRESULT result);

// One file the batch fetches for the agent client or the daemon itself. Two
// requesters of one URL share the node (and the first one's target).
struct ClientDownload {
    RefPtr<AgentServer> agent;  // set exactly while the node is in the ring
    ClientDownloadCallback callback = nullptr;
    String key;          // the URL path folded to lower case: the table key
    String requestPath;  // as the first requester gave it: what the batch fetches
    String targetPath;
    int64_t startTime = 0;  // 0 until handed to the batch
    uint32_t hash = 0;
};

inline constexpr size_t kClientDownloadBuckets = 1009;
inline constexpr char kSitesUrl[] = "/ps/vmyx/sites";
inline constexpr char kUpdaterUrlFolder[] = "/ps/vmyx/daemon/";
inline constexpr char kSignatureSuffix[] = ".sig";

inline constexpr HRESULT kDiskFull = static_cast<HRESULT>(0x80070070);
inline constexpr int64_t kQueryRestartSeconds = 30;
inline constexpr int64_t kQueryPeriodSeconds = 7200;
inline constexpr int64_t kThrottledScheduleSeconds = 5;

class Daemon : public RefObject, public IStatsSource, public IAgentDaemon, public ITaskSink {
public:
    Daemon();

    // UPD_E_WRONG_STATE when started already.
    HRESULT Start(UpdaterConfig* config, UpdaterApp* app);
    // While nobody waits for the service: the configured limits (60 and
    // 10 KB/s by default); while a client watches without being busy: no
    // limit (both rates 0, the bursts kept).
    void UpdateTrafficLimits();

    void Destroy() override { RefObject::Destroy(); }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    // The agent server's calls (under the server lock).
    void SetWatcher(AgentServer* server, uint8_t busy) override;
    void ClearWatcher() override;
    void SetProxy(const char* text) override;
    // An agent's download (no callback).
    HRESULT AddClientDownload(const char* url, const char* target, int64_t size, const uint8_t* md5,
                              AgentServer* agent) override;
    // UPD_E_URL for an empty path or one without a leading '/', UPD_E_NO_PATH
    // for an empty target; nothing is created then.
    HRESULT AddClientDownload(const char* url, const char* target, int64_t size, const uint8_t* md5,
                              AgentServer* agent, ClientDownloadCallback callback);
    int ClientDownloadCount();
    int RingSize();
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

    // Before Start: where the engine comes from (tests give fakes).
    void SetEngineFactory(EngineFactory factory) { engineFactory_ = factory; }
    // The preference rule's random source (default: rand).
    void SetRandom(std::function<int()> random);
    // The timer's work; public so tests tick it on the fake clock.
    void OnTimer();
    // ITaskSink: a torrent task or the batch ended an item.
    void OnTaskEvent(void* task, const char* text, HRESULT result) override;
    void OnPackageEvent(void* task, const char* text, HRESULT result);
    // One scheduling pass; |throttled| passes run at most every 5 s.
    void Schedule(int64_t now, bool throttled);
    // Takes the version answer's entry into the package table.
    void AddOrUpdatePackage(uint32_t key, int32_t size, uint32_t flags);
    // Stops rows below |bound| and deletes package files that no row wants.
    void CleanupPackages(uint32_t bound);
    // Starts the launcher when every required package is on disk.
    void LaunchIfReady();
    void SetClientVersion(uint32_t version, uint32_t threshold);
    // Copies of the rows, for tests and the status records.
    std::vector<TaskRecord> Rows();
    // What a version answer does: proxy, self update, site list, client
    // version, package rows, clean-up, and the report's next tick.
    void ApplyVersionInfo(const ByteBuffer& body, const char* proxy);
    void CheckSelfUpdate(int32_t updaterVersion, const uint8_t md5[16]);
    // True when |path| + ".sig" holds a valid signature of |path| (always
    // true in an unsigned build).
    bool SignatureValid(const char* path);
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
    static void TimerTick(void* self);
    bool Waiting() const;
    int FindRow(uint32_t key) const;
    int ConsiderRow(int row, int slots[kScheduleSlots], int64_t now);
    int PreferRow(int a, int b, int64_t now);
    void StartRow(int row, int64_t now);
    void StopRow(int row, int64_t now);
    void EndRow(int row, HRESULT result, int64_t now);
    void ReleaseRowTask(TaskRecord& row);
    void CheckRowFile(int row);
    void RestartStalledRow(int row, int64_t now);
    HRESULT EnsureEngine();
    void PushPackageDone(uint32_t key, HRESULT result);
    // The batch ended the item of |url|: the client download of it, if any.
    void OnClientDownloadEvent(const char* url, HRESULT result);
    ClientDownload* FindClientDownload(const char* key);
    void EndClientDownload(ClientDownload* node, bool notify, HRESULT result);
    int DropClientDownload(ClientDownload* node);
    void LeaveRing(ClientDownload* node);
    void OnSitesDownloaded(ClientDownload* node, HRESULT result);
    void OnUpdaterDownloaded(ClientDownload* node, HRESULT result);
    void OnPackageSignature(ClientDownload* node, HRESULT result);
    // A complete row of a signed build: checks or fetches its signature.
    void CheckRowSignature(int row);

    QueueTimer timer_;
    EngineFactory engineFactory_ = nullptr;
    IDownloadEngine* engine_ = nullptr;
    IBatchTask* batch_ = nullptr;
    RateLimit downloadLimit_;
    RateLimit uploadLimit_;
    std::vector<TaskRecord> rows_;
    uint32_t clientVersion_ = 0;
    uint32_t threshold_ = 0;
    bool noClientVersion_ = false;
    bool inSchedule_ = false;
    int64_t lastSchedule_ = 0;
    std::function<int()> random_;
    // Client downloads by folded URL, and the ring of those with an agent
    // in the order they joined.
    std::vector<std::vector<std::unique_ptr<ClientDownload>>> downloads_;
    std::vector<ClientDownload*> ring_;
    // A downloaded updater waiting for its signature (or the other way round).
    String pendingUpdater_;
    int updaterParts_ = 0;

    CriticalSection lock_;
    String folder_;
    RefPtr<UpdaterConfig> config_;
    UpdaterApp* app_ = nullptr;
    SiteList* sites_ = nullptr;
    RefPtr<AgentServer> watcher_;
    uint8_t busy_ = 0;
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
