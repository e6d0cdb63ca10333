/*
 * Runs one download as a state machine that leaves idle for a metainfo fetch, a swarm or an HTTP
 * worker, and ends done or failed. The start calls create the first worker; after that
 * EvaluateLocked, reached from the timer tick or from a worker's Poke, reads the worker's result
 * and decides whether to finish, fall back to HTTP or fail. A metainfo fetch hands over to the
 * swarm through OnMetainfo instead. State and result are set together under lock_, and a failed
 * start is often just left in the result for the next evaluation to act on.
 */
#include "updater/engine/tasks/torrent_task.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/file_io.h"

namespace updater {

namespace {

int64_t NowSeconds() {
    return platform::GetClock().UnixSeconds();
}

}  // namespace

bool IsUsableMetainfo(const Metainfo& metainfo) {
    return metainfo.BufferLength() > 0 && metainfo.FileCount() == 1 && metainfo.PieceCount() > 0;
}

// The peer id fills bytes 6 to 25. The gaps at 26-27, 36-39 and 65-71 are never written after the
// memset, so they stay zero. Only address and port are converted; the other numbers keep the
// host's byte order.
void WritePeerRecord(const PeerInfo& peer, uint8_t out[kPeerRecordSize]) {
    std::memset(out, 0, kPeerRecordSize);
    uint32_t ip = htonl(peer.ip);
    uint16_t port = htons(peer.port);
    std::memcpy(out + 0, &ip, 4);
    std::memcpy(out + 4, &port, 2);
    std::memcpy(out + 6, peer.peerId, kPeerIdSize);
    std::memcpy(out + 28, &peer.connectedAt, 4);
    std::memcpy(out + 32, &peer.havePercent, 4);
    std::memcpy(out + 40, &peer.downloadLastSecond, 4);
    std::memcpy(out + 44, &peer.uploadLastSecond, 4);
    std::memcpy(out + 48, &peer.downloadTotal, 8);
    std::memcpy(out + 56, &peer.uploadTotal, 8);
    // Keeps the low four flag bits, so 0xF3 is written as 0x03.
    out[64] = peer.flags & 0x0F;
}

TorrentTask::TorrentTask(DownloadEngine* engine, const TorrentSwarmParts& parts)
    : engine_(engine),
      parts_(parts),
      logFlags_(engine->GetLogFlags()),
      timer_(this, &TorrentTask::OnTimer, this, QueueTimer::kGuarded) {}

// Close comes first because the timer and the workers call back into this object and may read the
// own site list, which is released only once they are stopped. The engine is told last, with lock_
// free, since its lock ranks before lock_.
TorrentTask::~TorrentTask() {
    Close();
    {
        ScopedLock g(lock_);
        sink_.Reset();
    }
    if (ownSites_) ownSites_->Release();
    engine_->RemoveTorrentTask(this);
}

// ---- state and workers (under lock_) ----

void TorrentTask::SetState(int32_t state) {
    state_ = state;
}

int64_t TorrentTask::StallSeconds() const {
    return (options_.load() & OPT_LONG_STALL) ? kLongStallSeconds : kStallSeconds;
}

void TorrentTask::StartTimer() {
    (void)timer_.Start(kTaskTickMs, kTaskTickMs, WT_EXECUTELONGFUNCTION);
}

// Moves the references out rather than releasing them here. Callers declare their Dropped before
// the ScopedLock, so it is destroyed after the lock is left, and a worker's last release never
// runs under lock_. Swapping those two declarations would break that.
void TorrentTask::StopWorkers(Dropped* dropped) {
    if (updater_) {
        updater_->Stop();
        dropped->updater = std::move(updater_);
    }
    if (swarm_) {
        swarm_->Stop();
        dropped->swarm = std::move(swarm_);
    }
    if (http_) {
        http_->Stop();
        dropped->http = std::move(http_);
    }
}

// On failure |out| is left cleared, so callers may ignore the result and test the metainfo itself
// later.
HRESULT TorrentTask::LoadLocalMetainfo(Metainfo* out) {
    String file = path_ + ".torrent";
    HRESULT hr = out->LoadFile(file.Text());
    if (Succeeded(hr) && !IsUsableMetainfo(*out)) hr = UPD_E_METAINFO;
    if (Failed(hr)) out->Clear();
    return hr;
}

// Enters TASK_BT even when the start fails. The negative result then makes the next evaluation
// switch to HTTP or report the failure, which it would not do for an idle task.
HRESULT TorrentTask::StartSwarm(Dropped* dropped) {
    if (swarm_) {
        swarm_->Stop();
        dropped->swarm = std::move(swarm_);
    }
    HRESULT hr = UPD_E_METAINFO;
    if (IsUsableMetainfo(metainfo_)) {
        // A copy for this run: the peer id and the proxy are read anew at each start, and parts_
        // stays as the engine gave it.
        TorrentSwarmParts parts = parts_;
        std::memcpy(parts.peerId, engine_->GetPeerId(), kPeerIdSize);
        parts.proxy = parts_.scheduler->Proxy();
        swarm_ = RefPtr<TorrentSwarm>::Adopt(new (std::nothrow) TorrentSwarm(this, std::move(parts)));
        if (swarm_) {
            TorrentSwarmStart start;
            start.metainfo = &metainfo_;
            start.path = path_.Text();
            start.url = url_.Text();
            start.options = static_cast<uint32_t>(options_.load());
            start.logFlags = logFlags_.load();
            start.md5 = hasMd5_ ? md5_ : nullptr;
            hr = swarm_->Start(start);
        } else {
            hr = E_OUTOFMEMORY;
        }
    }
    result_ = hr;
    SetState(TASK_BT);
    totalSize_ = metainfo_.TotalSize();
    return hr;
}

// As in StartSwarm, the state changes even on failure. An expected size of -1 goes into totalSize_
// as it is, and EvaluateLocked replaces it once the worker knows better.
HRESULT TorrentTask::StartHttp(Dropped* dropped) {
    if (http_) {
        http_->Stop();
        dropped->http = std::move(http_);
    }
    HRESULT hr = E_OUTOFMEMORY;
    http_ = RefPtr<HttpFileDownload>::Adopt(
        new (std::nothrow) HttpFileDownload(this, parts_.scheduler.get(), logFlags_.load()));
    if (http_) hr = http_->Start(path_.Text(), url_.Text(), expectedSize_.load(), hasMd5_ ? md5_ : nullptr);
    result_ = hr;
    SetState(TASK_HTTP);
    totalSize_ = expectedSize_.load();
    return hr;
}

// A usable local copy is loaded first, so that GetHeldMetainfo can offer it to the updater and
// OnMetainfo can start the swarm from it when no new body comes. If the updater does not start,
// the state is still TASK_METAINFO and the error waits in the result.
HRESULT TorrentTask::FetchMetainfo(Dropped* dropped) {
    if (updater_) {
        updater_->Stop();
        dropped->updater = std::move(updater_);
    }
    metainfo_.Clear();
    (void)LoadLocalMetainfo(&metainfo_);  // kept only when usable
    SetState(TASK_METAINFO);
    // The stall time of the fetch counts from here.
    metainfoSince_ = NowSeconds();
    HRESULT hr = E_OUTOFMEMORY;
    updater_ = RefPtr<MetainfoUpdater>::Adopt(new (std::nothrow)
                                                  MetainfoUpdater(this, parts_.scheduler.get(), url_.Text()));
    if (updater_) hr = updater_->Start();
    if (Failed(hr)) result_ = hr;
    return hr;
}

// ---- starting and stopping ----

HRESULT TorrentTask::Start(const char* url, const char* path, int64_t size, const uint8_t* md5) {
    Dropped dropped;
    ScopedLock g(lock_);
    if (state_.load() != TASK_IDLE) return UPD_E_WRONG_STATE;
    url_ = url ? url : "";
    path_ = path ? path : "";
    if (url_.IsEmpty() || path_.IsEmpty()) return E_INVALIDARG;
    expectedSize_ = size;
    totalSize_ = size;
    hasMd5_ = md5 != nullptr;
    if (md5) std::memcpy(md5_, md5, kMd5Size);
    result_ = S_OK;
    startTime_ = static_cast<int32_t>(NowSeconds());
    downloadMeter_.Reset();
    uploadMeter_.Reset();
    int32_t options = options_.load();
    HRESULT hr = S_OK;
    if (!(options & OPT_BT)) {
        if ((options & OPT_HTTP) && !(options & OPT_NO_HTTP_START))
            hr = StartHttp(&dropped);
        else
            hr = E_INVALIDARG;  // no usable mode: the task stays idle
    } else if (options & OPT_LOCAL_METAINFO) {
        metainfo_.Clear();
        (void)LoadLocalMetainfo(&metainfo_);
        hr = StartSwarm(&dropped);
    } else {
        (void)FetchMetainfo(&dropped);  // a failed start shows in the result
    }
    // Started after failures too: the tick is what turns a negative result from StartSwarm,
    // StartHttp or FetchMetainfo into a fallback or a report. When no mode was usable the task is
    // still idle and the tick returns at once.
    StartTimer();
    return hr;
}

HRESULT TorrentTask::StartWithMetainfo(const char* url, const char* path, const uint8_t* metainfo,
                                       uint32_t length) {
    Dropped dropped;
    ScopedLock g(lock_);
    if (state_.load() != TASK_IDLE) return UPD_E_WRONG_STATE;
    if (!path || !*path) return E_INVALIDARG;
    url_ = url ? url : "";
    path_ = path;
    // No size comes from the caller, so GetTotalSize falls through to totalSize_, which StartSwarm
    // fills from the metainfo.
    expectedSize_ = -1;
    totalSize_ = 0;
    hasMd5_ = false;
    result_ = S_OK;
    startTime_ = static_cast<int32_t>(NowSeconds());
    // Handing over a metainfo asks for swarm mode, whatever the options said before.
    options_ = options_.load() | OPT_BT;
    downloadMeter_.Reset();
    uploadMeter_.Reset();
    HRESULT hr = metainfo ? metainfo_.LoadBuffer(metainfo, length) : E_INVALIDARG;
    if (Succeeded(hr) && !IsUsableMetainfo(metainfo_)) hr = UPD_E_METAINFO;
    // The state is still idle here. Without the HTTP fallback below it stays so, and the error is
    // only returned and kept in the result; the sink hears nothing.
    if (Failed(hr)) {
        metainfo_.Clear();
        result_ = hr;
    } else {
        hr = StartSwarm(&dropped);
    }
    int32_t options = options_.load();
    // Falls back at once instead of waiting for a tick. A swarm that failed to start may still be
    // held, so it is stopped before the HTTP worker takes the same target path.
    if (Failed(hr) && (options & OPT_HTTP) && !(options & OPT_NO_HTTP_START)) {
        if (swarm_) {
            swarm_->Stop();
            dropped.swarm = std::move(swarm_);
        }
        hr = StartHttp(&dropped);
    }
    StartTimer();
    return hr;
}

void TorrentTask::Stop() {
    timer_.Stop();  // before lock_: a running tick only tries it
    Dropped dropped;
    ScopedLock g(lock_);
    if (state_.load() != TASK_IDLE) StopWorkers(&dropped);
    SetState(TASK_IDLE);
}

// Returns the task to its defaults for another start. The tag, the sink and the own site list are
// left as they were.
void TorrentTask::Close() {
    Stop();
    Dropped dropped;
    ScopedLock g(lock_);
    downloadMeter_.Reset();
    uploadMeter_.Reset();
    downloadLimit_ = nullptr;
    uploadLimit_ = nullptr;
    StopWorkers(&dropped);
    metainfo_.Clear();
    url_ = "";
    path_ = "";
    logFlags_ = engine_->GetLogFlags();
    SetState(TASK_IDLE);
    result_ = S_OK;
    options_ = OPT_HTTP | OPT_BT;
    startTime_ = 0;
    expectedSize_ = 0;
    totalSize_ = 0;
    hasMd5_ = false;
}

// ---- settings ----

void TorrentTask::SetLogFlags(uint32_t flags) {
    ScopedLock g(lock_);
    logFlags_ = flags;
    if (swarm_) swarm_->SetLogFlags(flags);
    if (http_) http_->SetLogFlags(flags);
}

HRESULT TorrentTask::SetSiteRegistry(IEntryRegistry* sites) {
    ScopedLock g(lock_);
    if (state_.load() != TASK_IDLE) return UPD_E_WRONG_STATE;
    if (!sites) {
        useOwnSites_ = false;  // the list itself stays until the task goes: workers may hold it
        return S_OK;
    }
    if (!ownSites_) ownSites_ = CreateEntryRegistry();
    if (!ownSites_) return E_OUTOFMEMORY;
    ownSites_->CopyFrom(sites);
    // Set after the copy, because GetSiteRegistry reads the flag without lock_ and would otherwise
    // hand out a list that is null or not yet filled.
    useOwnSites_ = true;
    return S_OK;
}

HRESULT TorrentTask::SetSink(ITaskSink* sink) {
    RefPtr<ITaskSink> old;  // released after lock_
    ScopedLock g(lock_);
    old = std::move(sink_);
    sink_ = RefPtr<ITaskSink>(sink);
    return S_OK;
}

HRESULT TorrentTask::SetDownloadLimit(RateLimit* limit) {
    ScopedLock g(lock_);
    if (state_.load() != TASK_IDLE) return UPD_E_DOWNLOAD_BUSY;
    // A plain pointer with no reference taken: the caller keeps the limit alive until it is
    // replaced or the task is closed.
    downloadLimit_ = limit;
    return S_OK;
}

HRESULT TorrentTask::SetUploadLimit(RateLimit* limit) {
    ScopedLock g(lock_);
    if (state_.load() != TASK_IDLE) return UPD_E_DOWNLOAD_BUSY;
    uploadLimit_ = limit;
    return S_OK;
}

// ---- what the workers read (lock-free) ----

IEntryRegistry* TorrentTask::GetSiteRegistry() {
    return useOwnSites_.load() ? ownSites_ : engine_->GetSiteRegistry();
}

RateLimit* TorrentTask::GetDownloadLimit() {
    if (RateLimit* own = downloadLimit_.load()) return own;
    // Every state but TASK_BT gets the HTTP limit, the metainfo fetch and an idle task included.
    return state_.load() == TASK_BT ? engine_->GetBtDownloadLimit() : engine_->GetHttpDownloadLimit();
}

RateLimit* TorrentTask::GetUploadLimit() {
    if (RateLimit* own = uploadLimit_.load()) return own;
    return engine_->GetUploadLimit();
}

// Workers may call this with their own lock held, so it must not take lock_. Bytes go to the
// engine's swarm or HTTP count by the current state, so a metainfo fetch counts as HTTP.
void TorrentTask::AddDownloaded(int64_t bytes) {
    if (bytes <= 0) return;
    downloadMeter_.Add(bytes);
    if (state_.load() == TASK_BT)
        engine_->BtDownloadMeter().Add(bytes);
    else
        engine_->AddHttpDownloaded(bytes);
}

void TorrentTask::AddUploaded(int64_t bytes) {
    if (bytes <= 0) return;
    uploadMeter_.Add(bytes);
    engine_->UploadMeter().Add(bytes);
}

// The evaluation is queued, not run here: a worker may hold its own lock, and taking lock_ under
// it would reverse the lock order.
void TorrentTask::Poke() {
    (void)QueueWorkItem(this, &TorrentTask::Evaluate);
}

// ---- metainfo ----

bool TorrentTask::GetHeldMetainfo(int32_t* length, char md5Hex[33]) {
    ScopedLock g(lock_);
    if (metainfo_.BufferLength() == 0) return false;
    *length = static_cast<int32_t>(metainfo_.BufferLength());
    Md5Hex(metainfo_.Buffer(), metainfo_.BufferLength(), md5Hex);
    return true;
}

// A length of 0 means that the held copy stands, which is accepted only if that copy is usable.
// S_OK says that the metainfo was taken, not that the swarm started.
HRESULT TorrentTask::OnMetainfo(MetainfoUpdater* updater, const uint8_t* body, uint32_t length) {
    Dropped dropped;
    ScopedLock g(lock_);
    // Comparing the pointer turns away a late call from an updater that has since been stopped or
    // replaced.
    if (state_.load() != TASK_METAINFO || updater != updater_.get()) return UPD_E_WRONG_STATE;
    if (length > 0) {
        // Checked in a copy first: a body that is no usable metainfo leaves the held one.
        Metainfo fresh;
        HRESULT hr = fresh.LoadBuffer(body, length);
        if (Failed(hr)) return hr;
        if (!IsUsableMetainfo(fresh)) return UPD_E_METAINFO;
        hr = metainfo_.LoadBuffer(body, length);
        if (Failed(hr)) return hr;
        String file = path_ + ".torrent";
        (void)WriteWholeFile(file.Text(), body, length, CREATE_ALWAYS);  // a cache: a failure is ignored
    } else if (!IsUsableMetainfo(metainfo_)) {
        return E_UNEXPECTED;
    }
    updater_->Stop();
    dropped.updater = std::move(updater_);
    (void)StartSwarm(&dropped);  // a failed start shows in the result
    return S_OK;
}

// ---- the tick and the evaluation ----

void TorrentTask::OnTimer(void* context) {
    static_cast<TorrentTask*>(context)->OnTick();
}

// Tries for the lock up to ten times, about 1 ms apart, and then gives the tick up. Nothing is
// lost, as the next tick judges the same state afresh.
void TorrentTask::OnTick() {
    for (int i = 0; i < 10; ++i) {
        if (lock_.TryEnter()) {
            Dropped dropped;
            ScopedLock g(lock_, kAdoptLock);
            EvaluateLocked(&dropped);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // real time: a back-off, no time-out
    }
}

void TorrentTask::Evaluate() {
    Dropped dropped;
    ScopedLock g(lock_);
    EvaluateLocked(&dropped);
}

// The order matters: the worker's result is read first, then stalls may turn a good result into a
// time-out, and only then is a negative result answered with a fallback or a failure. |state| is
// the state on entry, so a worker started further down is first judged by the next evaluation.
void TorrentTask::EvaluateLocked(Dropped* dropped) {
    int32_t state = state_.load();
    // An idle task has nothing to judge (a Poke queued before a Stop lands here).
    if (state == TASK_IDLE || state == TASK_FAILED || state == TASK_DONE) return;
    int32_t options = options_.load();
    if (state == TASK_BT && result_.load() >= 0 && swarm_) {
        result_ = swarm_->Result();
        if (result_.load() >= 0 && swarm_->IsComplete()) {
            Complete();
            return;
        }
    }
    // Every piece matched the metainfo, the whole file not the caller's
    // digest (at the end or at the start): that metainfo describes another
    // file, and must not steer the HTTP fallback's piece checks or the next
    // fetch. The part file holds that other file's bytes, which a progress
    // record of an earlier HTTP run would now vouch for: the fallback starts
    // afresh.
    if (state == TASK_BT && result_.load() == UPD_E_MD5_MISMATCH) {
        (void)ForceDeleteFile((path_ + ".torrent").Text());
        (void)ForceDeleteFile((path_ + ".qx_prog").Text());
        (void)ForceDeleteFile((path_ + kPartSuffix).Text());
    }
    // The worker learns an unknown size from its first reply; a completion
    // poked before any tick takes it too.
    if (state == TASK_HTTP && totalSize_.load() <= 0 && http_ && http_->ExpectedSize() > 0)
        totalSize_ = http_->ExpectedSize();
    if (state == TASK_HTTP && result_.load() >= 0 && http_) {
        result_ = http_->Result();
        if (result_.load() >= 0 && http_->State() == HTTP_DONE) {
            Complete();
            return;
        }
    }
    // Stalls: a swarm that stored no payload, or a metainfo that did not come.
    if ((options & OPT_HTTP) && result_.load() >= 0) {
        int64_t now = NowSeconds();
        // With a swarm started at second 1000 and nothing stored, 1029 is still fine and 1030
        // times out; with OPT_LONG_STALL that moves to 1600. A start time of 0 is not counted as a
        // stall.
        if (state == TASK_BT && swarm_ && swarm_->StoredBytes() == 0 && swarm_->StartTime() > 0 &&
            now - swarm_->StartTime() >= StallSeconds())
            result_ = UPD_E_DOWNLOAD_TIMEOUT;
        if (state == TASK_METAINFO && now - metainfoSince_ >= StallSeconds())
            result_ = UPD_E_DOWNLOAD_TIMEOUT;
    }
    if (result_.load() >= 0) return;
    // StartHttp overwrites the result, so the check after this block fails the task only if the
    // HTTP start failed too, or if no fallback was possible. A failure in TASK_HTTP skips this
    // block and is final.
    if ((state == TASK_METAINFO || state == TASK_BT) && (options & OPT_HTTP)) {
        if (updater_) {
            updater_->Stop();
            dropped->updater = std::move(updater_);
        }
        if (swarm_) {
            swarm_->Stop();
            dropped->swarm = std::move(swarm_);
        }
        (void)StartHttp(dropped);
    }
    if (result_.load() < 0) Fail(result_.load());
}

// The worker is kept, not dropped, so a finished swarm can go on seeding. EvaluateLocked returns
// early in TASK_DONE, so the sink's work item is queued once per run.
void TorrentTask::Complete() {
    result_ = S_OK;
    SetState(TASK_DONE);
    if (sink_) (void)QueueWorkItem(this, &TorrentTask::Notify);
}

void TorrentTask::Fail(HRESULT code) {
    result_ = code;
    SetState(TASK_FAILED);
    if (sink_) (void)QueueWorkItem(this, &TorrentTask::Notify);
}

void TorrentTask::Notify() {
    RefPtr<ITaskSink> sink;
    String url;
    HRESULT result = S_OK;
    {
        ScopedLock g(lock_);
        int32_t state = state_.load();
        // The task may have been stopped or restarted since this item was queued; then there is no
        // end to report.
        if ((state != TASK_FAILED && state != TASK_DONE) || !sink_) return;
        sink = sink_;
        url = url_;
        result = result_.load();
    }
    // Called on local copies with lock_ free, so the sink may call back into the task, even to
    // close it or replace the sink.
    sink->OnTaskEvent(static_cast<ITorrentTask*>(this), url.Text(), result);
}

// ---- progress ----

const char* TorrentTask::GetUrl() {
    ScopedLock g(lock_);
    // The text belongs to url_, so a later start or Close may invalidate the pointer. An empty URL
    // gives null, while GetPath gives an empty text.
    return url_.IsEmpty() ? nullptr : url_.Text();
}

const char* TorrentTask::GetPath() {
    ScopedLock g(lock_);
    return path_.Text();
}

// A positive size from the caller wins; 0 or -1 means unknown and gives way to what the worker or
// the metainfo reported. It takes no lock, so GetBytesLeft can call it under lock_.
int64_t TorrentTask::GetTotalSize() {
    int64_t expected = expectedSize_.load();
    return expected > 0 ? expected : totalSize_.load();
}

int64_t TorrentTask::GetBytesDone() {
    ScopedLock g(lock_);
    switch (state_.load()) {
        case TASK_BT:
            return swarm_ ? std::max<int64_t>(0, swarm_->TotalSize() - swarm_->BytesLeft()) : 0;
        case TASK_HTTP:
            // Clamped because the size may still be unknown: -1 - 0 would otherwise show as -1
            // bytes done.
            return http_ ? std::max<int64_t>(0, http_->ExpectedSize() - http_->BytesLeft()) : 0;
        case TASK_DONE:
            return totalSize_.load();
        default:
            return 0;
    }
}

int64_t TorrentTask::GetBytesLeft() {
    ScopedLock g(lock_);
    int32_t state = state_.load();
    if (state == TASK_BT && swarm_) return swarm_->BytesLeft();
    if (state == TASK_HTTP && http_) return http_->BytesLeft();
    if (state == TASK_DONE) return 0;
    return GetTotalSize();
}

float TorrentTask::GetProgress() {
    ScopedLock g(lock_);
    switch (state_.load()) {
        case TASK_BT:
            return swarm_ ? swarm_->Progress() : 0.0f;
        case TASK_HTTP: {
            if (!http_) return 0.0f;
            int32_t s = http_->State();
            int64_t size = http_->ExpectedSize();
            // While downloading, the size counts only once it is not negative; a finished worker
            // counts in any case. A known size of 0 is complete and must not reach the division
            // below.
            bool known = (s == HTTP_DOWNLOADING && size >= 0) || s == HTTP_DONE;
            if (!known) return 0.0f;
            if (size <= 0) return 100.0f;
            int64_t left = http_->BytesLeft();
            // Rounds the remaining share down to hundredths of a percent: 100000 left of 300000
            // gives floor(3333.3) / 100 = 33.33, so 66.67. Less than 0.01 % left already shows as
            // 100, so completion is judged by the state.
            return static_cast<float>(100.0 - std::floor(static_cast<double>(left) * 10000.0 / size) / 100.0);
        }
        case TASK_DONE:
            return 100.0f;
        default:
            return 0.0f;
    }
}

// Takes a reference under lock_ and lists the peers after leaving it, so a Stop meanwhile cannot
// free the swarm in use. The buffer must hold |count| records of 72 bytes: 720 bytes for 10 peers.
int32_t TorrentTask::GetPeers(void* buffer, int32_t count) {
    RefPtr<TorrentSwarm> swarm;
    {
        ScopedLock g(lock_);
        swarm = swarm_;
    }
    if (!swarm || swarm->Mode() == SWARM_STOPPED) return 0;
    if (!buffer) return swarm->ListPeers(nullptr, 0);
    if (count < 1) return 0;
    std::vector<PeerInfo> peers(static_cast<size_t>(count));
    // Capped at |count|, so that a larger return value cannot lead the loop past either buffer.
    int n = std::min(swarm->ListPeers(peers.data(), count), count);
    auto* out = static_cast<uint8_t*>(buffer);
    for (int i = 0; i < n; ++i) WritePeerRecord(peers[static_cast<size_t>(i)], out + i * kPeerRecordSize);
    return n;
}

}  // namespace updater
