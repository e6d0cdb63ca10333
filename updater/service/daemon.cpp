/*
 * Brings the daemon's parts up in order, reacts to its clients and takes the parts down again.
 * Start ends with the first version query; its answer arrives in OnVersionResult, which stores it,
 * hands it to ApplyVersionInfo and drops the query so that another can start. The engine gets the
 * two rate limits by address, and UpdateTrafficLimits switches them between the configured values
 * and unlimited. The state is shared under lock_, which methods take again when they call each
 * other; Shutdown lets go of it before it stops the report and closes the tasks and the engine.
 */
#include "updater/service/daemon.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/signature.h"
#include "updater/engine/runtime/file_io.h"
#include "updater/service/build_settings.h"
#include "updater/service/daemon_version_query.h"
#include "updater/service/version_answer.h"

namespace updater {
namespace {

// The burst is two seconds of traffic but at least kMinimumBurst: 60 KB/s gives 61440 bytes per
// second and a burst of 122880, while 10 KB/s gives 10240 and its burst of 20480 is raised to
// 32768. Zero or less gives rate 0, which is unlimited.
TrafficLimit LimitOf(int kilobytes) {
    TrafficLimit l;
    const uint32_t kb = kilobytes > 0 ? static_cast<uint32_t>(kilobytes) : 0;
    l.bytesPerSecond = kb * 1024;
    l.burst = kb * 2048 > kMinimumBurst ? kb * 2048 : kMinimumBurst;
    return l;
}

}  // namespace

Daemon::Daemon()
    : timer_(this, &Daemon::TimerTick, this, QueueTimer::kGuarded), random_([] { return std::rand(); }) {
    engineFactory_ = &CreateDownloadEngine;
}

Daemon::~Daemon() {
    for (TaskRecord& row : rows_) ReleaseRowTask(row);
    // After Shutdown both pointers are null, so nothing is closed or released twice.
    if (batch_) {
        batch_->Close();
        batch_->Release();
    }
    if (engine_) {
        engine_->Shutdown();
        engine_->Release();
    }
    if (query_) query_->Release();
    // Goes after the engine and the query, which were both given its registry.
    delete sites_;
}

void Daemon::SetRandom(std::function<int()> random) {
    ScopedLock lock(lock_);
    random_ = std::move(random);
}

HRESULT Daemon::EnsureEngine() {
    // No factory is not a failure: engine_ and batch_ stay null, and their users test for that.
    if (!engineFactory_) return S_OK;
    engine_ = engineFactory_();
    if (!engine_) return E_OUTOFMEMORY;
    if (config_->Present()) engine_->SetLogFlags(logFlags_);
    engine_->SetSiteRegistry(sites_->Registry());
    // HTTP and swarm traffic draw on the same download limit. UpdateTrafficLimits later changes
    // just these objects and makes no call to the engine.
    engine_->SetHttpDownloadLimit(&downloadLimit_);
    engine_->SetBtDownloadLimit(&downloadLimit_);
    engine_->SetUploadLimit(&uploadLimit_);
    HRESULT hr = engine_->CreateBatchTask(&batch_);
    if (Failed(hr)) return hr;
    batch_->SetSink(this);
    return S_OK;
}

HRESULT Daemon::Start(UpdaterConfig* config, UpdaterApp* app) {
    ScopedLock lock(lock_);
    // config_ doubles as the mark of a started daemon.
    if (config_) return UPD_E_WRONG_STATE;
    folder_ = config->Folder();
    app_ = app;
    config_ = RefPtr<UpdaterConfig>(config);
    // Needs config_, and fills the limits before EnsureEngine hands them to the engine.
    UpdateTrafficLimits();
    sites_ = new SiteList(folder_.Text());
    sites_->Load();
    logFlags_ = config_->Present() ? static_cast<uint32_t>(config_->LogFlags()) : 0;
    HRESULT hr = EnsureEngine();
    if (Failed(hr)) return hr;
    // A key set before Start, even a null one, wins over the build setting. A setting that is not
    // 64 hexadecimal digits leaves the daemon as it was.
    if (!keySet_) {
        uint8_t key[32];
        if (platform::HexToBytes(GH_UPDATER_SIGNING_KEY, key, sizeof key)) SetSigningKey(key);
    }
    uint8_t serial[4];
    uint32_t size = sizeof serial;
    const String serialPath = folder_ + kSerialFile;
    // A missing file or one of another length leaves the serial at 0. The bytes 01 02 00 00 give
    // 513; the top byte is cast first because shifting it by 24 could overflow an int.
    if (Succeeded(ReadWholeFile(serialPath.Text(), serial, &size, true)) && size == 4)
        lastSerial_ = serial[0] | serial[1] << 8 | serial[2] << 16 | static_cast<uint32_t>(serial[3]) << 24;
    stats_ = RefPtr<StatsReport>::Adopt(new StatsReport(this, config_.get()));
    hr = stats_->Start();
    if (Failed(hr)) return hr;
    hr = timer_.Start(1000, 1000, WT_EXECUTELONGFUNCTION);
    if (Failed(hr)) return hr;
    // Comes last, since the query needs the site list, the key and the serial from the steps
    // above.
    StartVersionQuery();
    return S_OK;
}

void Daemon::Shutdown() {
    // The tick takes the lock: stop the timer outside it.
    timer_.Stop();
    StopVersionQuery();
    RefPtr<StatsReport> stats;
    {
        ScopedLock lock(lock_);
        stats = stats_;
    }
    // The report takes the daemon lock inside its own: stop it outside ours.
    if (stats) stats->Stop();
    // The tasks hold the daemon as their sink: closing them breaks the cycle.
    std::vector<RefPtr<ITorrentTask>> tasks;
    IBatchTask* batch = nullptr;
    IDownloadEngine* engine = nullptr;
    {
        ScopedLock lock(lock_);
        for (TaskRecord& row : rows_) {
            // Moves the tasks out under the lock so they can be closed after it is released; the
            // rows stay in the table, no longer active.
            if (row.task) tasks.push_back(std::move(row.task));
            row.flags &= static_cast<uint16_t>(~PKG_ACTIVE);
        }
        batch = std::exchange(batch_, nullptr);
        engine = std::exchange(engine_, nullptr);
    }
    for (auto& task : tasks) task->Close();
    if (batch) {
        batch->Close();
        batch->Release();
    }
    if (engine) {
        engine->Shutdown();
        engine->Release();
    }
}

String Daemon::ProxyText() {
    ScopedLock lock(lock_);
    return sites_ ? sites_->Proxy() : String();
}

// Null means unsigned and still sets keySet_, which keeps Start from putting the build's key in
// its place.
void Daemon::SetSigningKey(const uint8_t* key) {
    ScopedLock lock(lock_);
    keySet_ = true;
    signed_ = key != nullptr;
    if (key) std::memcpy(key_, key, sizeof key_);
}

bool Daemon::IsSigned() {
    ScopedLock lock(lock_);
    return signed_;
}

bool Daemon::QueryRunning() {
    ScopedLock lock(lock_);
    return query_ != nullptr;
}

// Replaces whatever the caller's buffer held with a copy made under the lock.
void Daemon::CopyLastAnswer(ByteBuffer& out) {
    ScopedLock lock(lock_);
    out.Rewind();
    out.Append(lastAnswer_.Begin(), lastAnswer_.Size());
}

void Daemon::StartVersionQuery() {
    ScopedLock lock(lock_);
    // One query runs at a time, and none before Start has created the site list.
    if (query_ || !sites_) return;
    queryStart_ = platform::GetClock().UnixSeconds();
    query_ = new DaemonVersionQuery;
    // Key and minimum serial have to be in place before the query starts.
    if (signed_) {
        query_->SetSigningKey(key_);
        query_->SetMinimumSerial(lastSerial_);
    }
    if (Failed(query_->Start(this, sites_->Registry(), sites_->Proxy().Text(),
                             ReadClientVersion(folder_.Text())))) {
        // A query that failed to start is dropped at once; left in query_, it would block each
        // later attempt.
        query_->Stop();
        query_->Release();
        query_ = nullptr;
    }
}

void Daemon::StopVersionQuery() {
    ScopedLock lock(lock_);
    if (!query_) return;
    query_->Stop();
    query_->Release();
    query_ = nullptr;
}

// Runs on a pool thread, so the lock comes first and the state is checked under it.
void Daemon::OnVersionResult(VersionQuery* query, const ByteBuffer& body, const char* proxy) {
    ScopedLock lock(lock_);
    // A query stopped or replaced meanwhile, for example by SetProxy, may still deliver; its
    // answer is ignored.
    if (!query_ || query != query_) return;
    sites_->SetProxy(proxy);
    const uint32_t serial = VersionSerial(body.Begin(), body.Size());
    // The file is written only when the serial changes, lowest byte first as Start reads it: 513
    // is stored as 01 02 00 00.
    if (serial != lastSerial_) {
        lastSerial_ = serial;
        const uint8_t bytes[4] = {static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8),
                                  static_cast<uint8_t>(serial >> 16), static_cast<uint8_t>(serial >> 24)};
        const String path = folder_ + kSerialFile;
        WriteWholeFile(path.Text(), bytes, sizeof bytes, CREATE_ALWAYS);
    }
    lastAnswer_.Rewind();
    lastAnswer_.Append(body.Begin(), body.Size());
    // The engine's HTTP traffic takes the road the answer came by.
    if (engine_) engine_->SetProxy(proxy);
    ApplyVersionInfo(body, proxy);
    // query_ is cleared before Stop, so anything that looks at the daemon from here on finds no
    // query running.
    DaemonVersionQuery* done = query_;
    query_ = nullptr;
    done->Stop();
    done->Release();
}

void Daemon::UpdateTrafficLimits() {
    ScopedLock lock(lock_);
    if (!config_) return;
    if (Waiting()) {
        // Unlimited while someone waits; the bursts stay.
        if (downloadLimit_.Rate() > 0) {
            downloadLimit_.Set(0, downloadLimit_.Capacity());
            uploadLimit_.Set(0, uploadLimit_.Capacity());
        }
        return;
    }
    // Already throttled: the settings are not read again until the limits have been lifted once.
    if (downloadLimit_.Rate() > 0) return;
    const TrafficLimit in = LimitOf(config_->TrafficLimitIn());
    const TrafficLimit out = LimitOf(config_->TrafficLimitOut());
    downloadLimit_.Set(static_cast<int32_t>(in.bytesPerSecond), static_cast<int32_t>(in.burst));
    uploadLimit_.Set(static_cast<int32_t>(out.bytesPerSecond), static_cast<int32_t>(out.burst));
}

// The new watcher must be stored before the limits are worked out, because they depend on who
// waits.
void Daemon::SetWatcher(AgentServer* server, uint8_t busy) {
    ScopedLock lock(lock_);
    watcher_ = RefPtr<AgentServer>(server);
    busy_ = busy;
    StartVersionQuery();
    UpdateTrafficLimits();
    if (busy) return;
    // Someone waits: a stalled swarm falls back to HTTP after 30 s again.
    for (TaskRecord& row : rows_) {
        if (!row.task) continue;
        const int32_t options = row.task->GetOptions();
        if (options & OPT_LONG_STALL) row.task->SetOptions(options & ~OPT_LONG_STALL);
    }
}

void Daemon::ClearWatcher() {
    ScopedLock lock(lock_);
    watcher_.Reset();
    UpdateTrafficLimits();
}

void Daemon::SetProxy(const char* text) {
    ScopedLock lock(lock_);
    if (!sites_) return;
    const char* now = sites_->Proxy().Text();
    // Null counts as the empty text. An unchanged proxy leaves the running query alone.
    if (std::strcmp(now, text ? text : "") == 0) return;
    sites_->SetProxy(text);
    // The new proxy is stored first because StartVersionQuery reads it from the site list, and the
    // old query must go because StartVersionQuery does nothing while one exists.
    StopVersionQuery();
    StartVersionQuery();
}

String Daemon::ProgramFolder() {
    ScopedLock lock(lock_);
    return folder_;
}

uint32_t Daemon::DownloadRate() {
    return 0;
}

TrafficLimit Daemon::DownloadLimit() {
    ScopedLock lock(lock_);
    return {static_cast<uint32_t>(downloadLimit_.Rate()), static_cast<uint32_t>(downloadLimit_.Capacity())};
}

TrafficLimit Daemon::UploadLimit() {
    ScopedLock lock(lock_);
    return {static_cast<uint32_t>(uploadLimit_.Rate()), static_cast<uint32_t>(uploadLimit_.Capacity())};
}

uint32_t Daemon::LogFlags() {
    ScopedLock lock(lock_);
    return logFlags_;
}

}  // namespace updater
