// The HTTP-mode worker of one download: fetches the file from the sites of
// its host's site list over several keep-alive connections, one byte range
// per request, into a part file (data "<target>.qx_part", progress
// "<target>.qx_prog"), so a stopped or killed download resumes where it
// stopped. An unknown size is learned with a one-byte probe. When every block
// is in, the file is checked against its MD5 (when one is known), takes the
// target's name and the progress record is deleted.
//
// Where this differs from a plain reading of the worker's rules:
// - Completion is also queued from Start and from every tick when nothing is
//   missing, so a part file that is complete already (a crash between the
//   last write and the rename) finishes without any site.
// - One request asks for at most 256 MiB; the rest of its range stays lent.
// - An existing target counts as done only when a size or an MD5 is known
//   and it matches.
// - "content-md5" is taken as the whole file's digest only in the sites' 32
//   hexadecimal digits; a base64 digest (a standard server's, of the part)
//   is ignored.
// - Content ranges are parsed strictly: digits only, first <= last < total.
// - A 416 answer with "bytes */0" to the probe is an empty file.
// - After a final MD5 mismatch the progress record is deleted, so the next
//   start downloads again instead of trusting a "complete" record.
// - The data is synced before the rename and the folder after it.
// - With "<target>.torrent" beside the target (a torrent download that fell
//   back to HTTP), every piece's SHA-1 is checked before the rename; failed
//   pieces are missing again and downloaded once more, since the sites send
//   no digest of their own.
// - Endpoint failures never end the download: the worker registers again
//   every 60 s, and its owner decides when to give up.
//
// Threads: entered from connection events (pool threads), the timer, the
// completion work item and the owner (Start, Stop, reads). lock_ guards the
// records, the part file, the texts and the digest; state_, result_ and
// expectedSize_ are atomics that the owner reads without it. Under lock_ the
// worker calls the scheduler (which never calls back under its own lock) and
// sends on connections; it calls the host's Poke only after leaving it. The
// timer never waits for lock_: ten tries with 1 ms real-time pauses.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "updater/engine/runtime/http_connection.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/runtime/string.h"
#include "updater/engine/tasks/connection_scheduler.h"
#include "updater/engine/tasks/part_file.h"
#include "updater/engine/tasks/rate_limit.h"
#include "updater/engine/tasks/rate_meter.h"

namespace updater {

// One request asks for at most this much; the rest of its range stays lent.
inline constexpr int64_t kMaxRangeRequest = int64_t{256} << 20;
inline constexpr uint32_t kRequestTimeoutMs = 16000;
inline constexpr uint64_t kReregisterMs = 60000;
inline constexpr int32_t kHttpWantedConnections = 5;

// What the owning task gives its HTTP-mode worker. Every call is cheap and
// takes no lock the worker may be waiting for.
class IHttpDownloadHost {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    // The sites to fetch from (no reference added; alive while the task is).
    virtual IEntryRegistry* GetSiteRegistry() = 0;
    // The limit in force now, or null.
    virtual RateLimit* GetDownloadLimit() = 0;
    virtual void AddDownloaded(int64_t bytes) = 0;
    // The worker's state or result changed.
    virtual void Poke() = 0;
    virtual ~IHttpDownloadHost() = default;
};

enum HttpDownloadState : int32_t {
    HTTP_IDLE = 0,
    HTTP_DONE = 1,
    HTTP_STARTED = 2,
    HTTP_PROBING = 3,
    HTTP_DOWNLOADING = 4,
};

class HttpFileDownload : public RefObject, public IHttpSink {
public:
    HttpFileDownload(IHttpDownloadHost* host, ConnectionScheduler* scheduler, uint32_t logFlags);

    // Starts from scratch or resumes; 1 when the target is complete already.
    // |expectedSize| < 0 is unknown; |md5| is 16 bytes or null.
    HRESULT Start(const char* path, const char* url, int64_t expectedSize, const uint8_t* md5);
    void Stop();
    void SetLogFlags(uint32_t flags) { logFlags_ = flags; }

    int32_t State() const { return state_.load(); }
    HRESULT Result() const { return result_.load(); }
    int64_t ExpectedSize() const { return expectedSize_.load(); }
    int64_t BytesLeft();
    // Percent of the file on disk, 0 while the size is unknown.
    double Progress();
    RateMeter& DownloadMeter() { return downloadMeter_; }

    // IHttpSink
    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    HRESULT OnConnected(HttpConnection* connection) override;
    void OnEnded(HttpConnection* connection) override;
    HRESULT OnResponseHead(HttpConnection* connection) override;
    HRESULT OnBody(HttpConnection* connection, const char* data, int64_t offset, int length) override;

protected:
    ~HttpFileDownload() override;

private:
    struct Record {
        HttpConnection* connection;
        int64_t requestedOffset;  // -1: no range request outstanding
        int64_t requestedLength;
        int64_t position;  // where the next body byte belongs
    };

    static void OnTimer(void* context);
    void OnTick();
    void TickBody();  // under lock_
    Record& RecordFor(HttpConnection* c);
    static uint64_t Owner(HttpConnection* c) { return reinterpret_cast<uintptr_t>(c); }
    HRESULT RequestNextRange(Record& r);
    HRESULT SendRange(HttpConnection* c, int64_t offset, int64_t length);
    HRESULT CheckTarget();
    void Fail(HRESULT code);
    void QueueCompletion();
    void Complete();
    // With "<target>.torrent" beside the target: checks every piece's SHA-1
    // and marks the failed ones missing again (|failed| counts them).
    HRESULT VerifyAgainstTorrent(int32_t* failed);
    void ReleaseConnections();  // under lock_
    bool Active() const {
        int32_t s = state_.load();
        return s >= HTTP_STARTED && s <= HTTP_DOWNLOADING;
    }
    double ProgressLocked() const;
    void CountReceived(int64_t bytes);

    RefPtr<IHttpDownloadHost> host_;
    RefPtr<ConnectionScheduler> scheduler_;
    CriticalSection lock_;
    QueueTimer timer_;
    std::atomic<uint32_t> logFlags_;
    std::atomic<int32_t> state_{HTTP_IDLE};
    std::atomic<HRESULT> result_{S_OK};
    std::atomic<int64_t> expectedSize_{0};
    RateMeter downloadMeter_;
    String path_;
    String url_;
    bool hasMd5_ = false;
    uint8_t md5_[kMd5Size] = {};
    PartFile partFile_;
    std::vector<Record> records_;
    uint64_t lastActivity_ = 0;
    bool completionQueued_ = false;
};

// Reads "bytes FIRST-LAST/TOTAL" strictly: digits only, first <= last <
// total, nothing after. "bytes */TOTAL" gives first = last = -1.
bool ParseContentRange(const char* text, int64_t* first, int64_t* last, int64_t* total);

}  // namespace updater
