/*
 * Downloads one file over HTTP in ranges, on connections that a scheduler supplies, into a part
 * file that can be resumed. Start checks the target and registers with the scheduler; from then on
 * each connection's events drive its own chain of request, head, body and next request. When the
 * size is unknown, a one-byte probe learns it first. A timer tick closes stalled connections and
 * restarts idle ones. When no range is missing, or a local error ends the job, a queued work item
 * verifies the data, renames it to the target and publishes the result. The shared state is
 * guarded by lock_.
 */
#include "updater/engine/tasks/http_file_download.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/base/clock.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/file_io.h"
#include "updater/engine/runtime/log.h"

namespace updater {

namespace {

// Digits only, at most 18 of them (far beyond any file size).
bool ReadNumber(const char** p, int64_t* out) {
    // Moves *p and sets *out only on success. Eighteen digits stay below 10^18, so v cannot
    // overflow an int64_t. No digit at all is a failure too.
    const char* s = *p;
    int64_t v = 0;
    int n = 0;
    while (*s >= '0' && *s <= '9') {
        if (++n > 18) return false;
        v = v * 10 + (*s++ - '0');
    }
    if (n == 0) return false;
    *p = s;
    *out = v;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The sites' digest convention: exactly 32 hexadecimal digits.
bool ParseHexMd5(const char* text, uint8_t out[kMd5Size]) {
    // The length is checked first, so the loop below never reads past the text.
    if (std::strlen(text) != 2 * kMd5Size) return false;
    for (size_t i = 0; i < kMd5Size; ++i) {
        // Two digits make one byte, high half first: "4f" gives 4 << 4 | 15, which is 0x4F.
        int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        // A bad digit may leave |out| partly written, so it counts only when the result is true.
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

}  // namespace

bool ParseContentRange(const char* text, int64_t* first, int64_t* last, int64_t* total) {
    if (!text || std::strncmp(text, "bytes ", 6) != 0) return false;
    const char* p = text + 6;
    if (*p == '*') {
        ++p;
        *first = *last = -1;
    } else {
        // The tests must stay in this order: each moves p only after the one before it matched, so
        // reading stops at the NUL.
        if (!ReadNumber(&p, first) || *p++ != '-' || !ReadNumber(&p, last) || *first > *last) return false;
    }
    if (*p++ != '/' || !ReadNumber(&p, total) || *p != '\0') return false;
    // |last| is inclusive, so it must stay below the total: of 1000 bytes the last is 999.
    return *first < 0 || *last < *total;
}

HttpFileDownload::HttpFileDownload(IHttpDownloadHost* host, ConnectionScheduler* scheduler, uint32_t logFlags)
    : host_(host),
      scheduler_(scheduler),
      timer_(this, &HttpFileDownload::OnTimer, this, QueueTimer::kGuarded),
      logFlags_(logFlags) {}

// The timer and the scheduler both hold a pointer to this object, so they must be detached before
// the members go.
HttpFileDownload::~HttpFileDownload() {
    Stop();
}

// Answers UPD_E_DONE_BEFORE when the target already matches what is known of the file, and S_OK
// when the way is free, deleting a target that does not match. If the digest cannot be computed,
// that error is returned and the target is left alone.
HRESULT HttpFileDownload::CheckTarget() {
    int64_t size = 0;
    HRESULT hr = GetFileSize64(path_.Text(), &size);
    if (Failed(hr)) return S_OK;  // no target yet
    int64_t expected = expectedSize_.load();
    bool complete = expected >= 0 || hasMd5_;  // with nothing known a stale file cannot be told apart
    if (complete && expected >= 0 && size != expected) complete = false;
    // The digest is taken only when the size has not already ruled the file out.
    if (complete && hasMd5_) {
        uint8_t digest[kMd5Size];
        hr = FileDigest(path_.Text(), DigestKind::kMd5, digest);
        if (Failed(hr)) return hr;
        complete = Md5Compare(digest, md5_) == 0;
    }
    if (complete) return UPD_E_DONE_BEFORE;
    ForceDeleteFile(path_.Text());
    return S_OK;
}

// Returns S_OK once running, S_FALSE when the target was complete already, or an error. Any
// earlier job is stopped first, so even a call with bad arguments ends it.
HRESULT HttpFileDownload::Start(const char* path, const char* url, int64_t expectedSize, const uint8_t* md5) {
    Stop();
    bool done = false;
    {
        ScopedLock g(lock_);
        if (!path || !*path || !url || !*url) return E_INVALIDARG;
        path_ = path;
        // -1 stands for an unknown size and leads to the probe. 0 is a real size, that of an empty
        // file.
        expectedSize_ = expectedSize < 0 ? -1 : expectedSize;
        hasMd5_ = md5 != nullptr;
        if (md5) std::memcpy(md5_, md5, kMd5Size);
        HRESULT hr = CheckTarget();
        if (hr == UPD_E_DONE_BEFORE) {
            state_ = HTTP_DONE;
            result_ = S_OK;
            done = true;
        } else {
            // With the size unknown the part file stays closed until a probe reply tells it; the
            // code below therefore asks IsOpen before it trusts RangeCount.
            if (Succeeded(hr) && expectedSize_.load() >= 0) hr = partFile_.Open(path, expectedSize_.load());
            if (Succeeded(hr)) {
                url_ = url;
                lastActivity_ = GetTickCount64();
                hr = scheduler_->Register(this, host_->GetSiteRegistry(), kHttpWantedConnections);
            }
            if (Succeeded(hr)) hr = timer_.Start(1000, 1000, WT_EXECUTELONGFUNCTION);
            // Stop undoes whatever was set up so far. The lock is given up first because Stop must
            // end the timer before it takes lock_ itself.
            if (Failed(hr)) {
                g.Unlock();
                Stop();
                return hr;
            }
            state_ = HTTP_STARTED;
            result_ = S_OK;
            if (LogEnabled(logFlags_, LOGF_HTTP_TASK))
                LogWrite(logFlags_, "HTTP - Started '%s', %.2f%% completed", path_.Text(), ProgressLocked());
            // Every block may be on disk already; no site is needed then.
            if (partFile_.IsOpen() && partFile_.RangeCount() == 0) QueueCompletion();
        }
    }
    if (done) {
        host_->Poke();
        return S_FALSE;
    }
    return S_OK;
}

// Called with lock_ held. The records go together with the registration, as they hold bare
// pointers to the scheduler's connections.
void HttpFileDownload::ReleaseConnections() {
    scheduler_->Unregister(this);
    records_.clear();
    url_ = "";
}

void HttpFileDownload::Stop() {
    timer_.Stop();  // before lock_: a running tick only tries it
    ScopedLock g(lock_);
    if (state_.load() != HTTP_IDLE && LogEnabled(logFlags_, LOGF_HTTP_TASK))
        LogWrite(logFlags_, "HTTP - Stopped '%s', %.2f%% completed", path_.Text(), ProgressLocked());
    ReleaseConnections();
    path_ = "";
    partFile_.Close();  // the progress record stays for a later resume
    expectedSize_ = 0;
    hasMd5_ = false;
    downloadMeter_.Reset();
    state_ = HTTP_IDLE;
    result_ = S_OK;
    completionQueued_ = false;
}

// Finds the connection's record or adds one with no range requested. Do not keep the reference
// across a change to records_.
HttpFileDownload::Record& HttpFileDownload::RecordFor(HttpConnection* c) {
    for (Record& r : records_)
        if (r.connection == c) return r;
    records_.push_back(Record{c, -1, 0, -1});
    return records_.back();
}

HRESULT HttpFileDownload::OnConnected(HttpConnection* c) {
    ScopedLock g(lock_);
    if (!Active()) return S_OK;
    if (LogEnabled(logFlags_, LOGF_HTTP_CONNECTION))
        LogWrite(logFlags_, "HTTP - %s Connected", EndpointText(c).text);
    Record& r = RecordFor(c);
    // The first connection decides the phase. Others that connect while the size is still unknown
    // send a probe of their own.
    if (state_.load() == HTTP_STARTED) state_ = expectedSize_.load() >= 0 ? HTTP_DOWNLOADING : HTTP_PROBING;
    // SendRange is called directly, so requestedOffset stays -1. That is how the head and body
    // handlers recognise a probe's reply.
    if (state_.load() == HTTP_PROBING) return SendRange(c, 0, 1);  // not the connection's range
    return RequestNextRange(r);
}

HRESULT HttpFileDownload::SendRange(HttpConnection* c, int64_t offset, int64_t length) {
    char range[64];
    // The end of an HTTP range is inclusive: offset 1000 with length 500 becomes
    // "bytes=1000-1499", and the probe is "bytes=0-0".
    std::snprintf(range, sizeof(range), "bytes=%" PRId64 "-%" PRId64, offset, offset + length - 1);
    HRESULT hr = c->BeginRequest(url_.Text(), "GET");
    if (Succeeded(hr)) hr = c->AppendCommonHeaders();
    if (Succeeded(hr)) hr = c->AddHeader("Range", range);
    if (Succeeded(hr)) hr = c->EndHead();
    if (Succeeded(hr)) hr = c->SendComposed();
    if (Succeeded(hr) && LogEnabled(logFlags_, LOGF_HTTP_REQUEST))
        LogWrite(logFlags_, "HTTP - %s Request offset: %" PRId64 ", length: %" PRId64, EndpointText(c).text,
                 offset, length);
    return hr;
}

// S_OK does not mean that a request went out: the budget may be too small or no range free. The
// connection then stays idle and TickBody tries again.
HRESULT HttpFileDownload::RequestNextRange(Record& r) {
    HttpConnection* c = r.connection;
    RateLimit* limit = host_->GetDownloadLimit();
    RateBudget budget(limit);
    bool limited = limit && limit->IsActive();
    int64_t offset = 0, length = 0;
    bool sent = false;
    HRESULT hr = S_OK;
    // Under a limit a whole block must be granted or nothing is asked for. The request is then cut
    // to that block, so it never exceeds the grant.
    if (!limited || budget.Grant(kRateBlockSize) == kRateBlockSize) {
        if (partFile_.AssignRange(Owner(c), &offset, &length, r.position)) {
            length = std::min(length, limited ? int64_t{kRateBlockSize} : kMaxRangeRequest);
            hr = SendRange(c, offset, length);
            if (Succeeded(hr)) {
                r.requestedOffset = r.position = offset;
                r.requestedLength = length;
                sent = true;
                (void)budget.Spend(length);
            } else {
                // The range goes back at once, so that another connection can take it.
                partFile_.ReleaseAll(Owner(c));
            }
        }
    }
    // What was granted and not spent goes back (all of it when nothing was sent).
    if (sent)
        budget.Commit();
    else
        budget.Rollback();
    // No range to hand out is not the end by itself, since others may still be loading theirs.
    // Only a RangeCount of zero is.
    if (!sent && partFile_.IsOpen() && partFile_.RangeCount() == 0) QueueCompletion();
    return hr;
}

// Both callers count before they check the reply, so heads and refused bytes are included: this
// measures traffic, not progress.
void HttpFileDownload::CountReceived(int64_t bytes) {
    downloadMeter_.Add(bytes);
    host_->AddDownloaded(bytes);
}

// Compares a reply with what the connection's record says was asked. S_OK lets the body through to
// OnBody; an error code turns this reply down, and where Fail is called as well the whole download
// ends.
HRESULT HttpFileDownload::OnResponseHead(HttpConnection* c) {
    const HttpHeader& h = c->Header();
    CountReceived(h.HeadLength());
    ScopedLock g(lock_);
    if (!Active()) return S_OK;
    Record& r = RecordFor(c);
    int64_t first = 0, last = 0, total = 0;
    bool hasRange = ParseContentRange(h.Field("content-range"), &first, &last, &total);
    int64_t expected = expectedSize_.load();
    // The probe of an empty file: 416 "bytes */0", or a 200 of declared length 0
    // (the whole file from 0, which is all a probe from 0 may take from a 200).
    bool emptyBy416 = h.StatusCode() == 416 && hasRange && first < 0 && total == 0;
    bool emptyBy200 = h.StatusCode() == 200 && h.BodyKind() == HttpBody::kLength && h.ContentLength() == 0;
    if ((emptyBy416 || emptyBy200) && r.requestedOffset < 0 && expected < 0) {
        expectedSize_ = 0;
        HRESULT hr = partFile_.Open(path_.Text(), 0);
        // Trouble with the local file would hit every connection alike, so it ends the download
        // and not just this request.
        if (Failed(hr)) {
            Fail(hr);
            return hr;
        }
        state_ = HTTP_DOWNLOADING;
        QueueCompletion();
        return UPD_E_HTTP_REUSE;  // the error page is not wanted
    }
    // A 200 with content is refused too: its body would start at byte 0, whatever range was asked
    // for.
    if (h.StatusCode() != 206) return UPD_E_HTTP_REQUEST_FAILED;
    uint8_t digest[kMd5Size];
    const char* md5Text = h.Field("content-md5");
    if (md5Text && ParseHexMd5(md5Text, digest)) {
        // Without a digest from the caller the first one a site sends is adopted, and later
        // replies must agree with it.
        if (hasMd5_ && Md5Compare(digest, md5_) != 0) return UPD_E_MD5_MISMATCH;
        std::memcpy(md5_, digest, kMd5Size);
        hasMd5_ = true;
    }
    // A "*" range has first at -1 and carries no data. Both ends are inclusive, so "0-499" must
    // come with a length of 500.
    if (!hasRange || first < 0 || h.BodyKind() != HttpBody::kLength || h.ContentLength() != last - first + 1)
        return UPD_E_HTTP_UNEXPECTED;
    if (expected < 0 && state_.load() == HTTP_PROBING) {
        if (first != 0 || last != 0) return UPD_E_HTTP_UNEXPECTED;
        expectedSize_ = total;
        HRESULT hr = partFile_.Open(path_.Text(), total);
        if (Failed(hr)) {
            Fail(hr);
            return hr;
        }
        // The probe's own byte is still to come. When OnBody gets it, the connection asks for its
        // first real range.
        state_ = HTTP_DOWNLOADING;
        if (LogEnabled(logFlags_, LOGF_HTTP_TASK))
            LogWrite(logFlags_, "HTTP - Find file size %" PRId64 ", %.2f%% completed", total,
                     ProgressLocked());
        return S_OK;
    }
    // Several probes may be under way when one of them tells the size; the rest arrive here and
    // are accepted as single bytes. Any other reply must match exactly: with 500 bytes asked from
    // 1000, "1000-1399" is refused. The total must match as well, so a site holding a file of
    // another size is turned down.
    bool lateProbe = r.requestedOffset < 0 && first == last;
    bool asked = r.requestedOffset == first && last - first + 1 == r.requestedLength;
    if (total != expectedSize_.load() || !(lateProbe || asked)) return UPD_E_HTTP_UNEXPECTED;
    if (LogEnabled(logFlags_, LOGF_HTTP_REQUEST))
        LogWrite(logFlags_, "HTTP - %s Replying offset: %" PRId64 ", length: %" PRId64, EndpointText(c).text,
                 first, last - first + 1);
    return S_OK;
}

HRESULT HttpFileDownload::OnBody(HttpConnection* c, const char* data, int64_t offset, int length) {
    CountReceived(length);
    ScopedLock g(lock_);
    if (!Active()) return S_OK;
    Record& r = RecordFor(c);
    if (r.requestedOffset < 0) {
        // Only the probe's byte comes without a range; it is not written.
        if (offset != 0 || length != 1 || c->Header().ContentLength() != 1) return UPD_E_HTTP_UNEXPECTED;
    } else {
        // Pieces must follow one another without a gap and stay inside the request. For 500 bytes
        // from 1000 with position at 1200, the next piece must have offset 200 and at most 300
        // bytes.
        if (offset != r.position - r.requestedOffset ||
            r.position + length > r.requestedOffset + r.requestedLength ||
            c->Header().ContentLength() != r.requestedLength)
            return UPD_E_HTTP_UNEXPECTED;
        int64_t end = r.requestedOffset + r.requestedLength;
        bool more = r.position + length < end;
        HRESULT hr = partFile_.Write(Owner(c), data, r.position, length, more);
        if (hr == UPD_E_REQUEST_MISMATCH) return UPD_E_HTTP_RESET;  // the range went to someone else
        if (Failed(hr)) {
            Fail(hr);
            return hr;
        }
        lastActivity_ = GetTickCount64();
        r.position += length;
        if (more) {
            // A limit set while a long range streams: the rest comes in budgeted pieces.
            RateLimit* limit = host_->GetDownloadLimit();
            // A remainder of one block or less is allowed to finish, as it is no larger than a
            // budgeted request.
            if (end - r.position > kRateBlockSize && limit && limit->IsActive()) return UPD_E_HTTP_RESET;
            return S_OK;
        }
    }
    // Cleared before the next request, so that if none can be sent the record reads as idle and
    // the tick may use the connection.
    r.requestedOffset = -1;
    r.requestedLength = 0;
    return RequestNextRange(r);
}

// Runs in every state, without asking Active: the record must go and the connection's unfinished
// ranges must become free for others.
void HttpFileDownload::OnEnded(HttpConnection* c) {
    ScopedLock g(lock_);
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].connection == c) {
            records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    partFile_.ReleaseAll(Owner(c));
    if (LogEnabled(logFlags_, LOGF_HTTP_CONNECTION))
        LogWrite(logFlags_, "HTTP - %s End, ERROR:%s", EndpointText(c).text,
                 GetErrorText(c->RequestResult()));
}

void HttpFileDownload::OnTimer(void* context) {
    static_cast<HttpFileDownload*>(context)->OnTick();
}

void HttpFileDownload::OnTick() {
    for (int i = 0; i < 10 && Active(); ++i) {
        // The tick never waits for lock_, because Stop ends the timer before it locks. After ten
        // failed tries the work is left to the next tick.
        if (lock_.TryEnter()) {
            ScopedLock g(lock_, kAdoptLock);
            if (Active()) TickBody();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // real time: no time-out, a back-off
    }
}

void HttpFileDownload::TickBody() {
    auto now32 = static_cast<uint32_t>(GetTickCount64());
    for (size_t i = 0; i < records_.size(); ++i) {
        Record& r = records_[i];
        HttpConnection* c = r.connection;
        // A request sent from inside the last body piece leaves the connection
        // looking idle; the record knows it is outstanding.
        if (r.requestedOffset >= 0 || c->RequestStateNow() != REQUEST_IDLE) {
            uint32_t lastMove = std::max(c->LastRequestSent(), c->LastDataReceived());
            if (now32 - lastMove >= kRequestTimeoutMs) c->Close();
        } else if (c->State() == SOCKET_OPEN && !c->CloseAfterResponse() && r.requestedOffset < 0 &&
                   state_.load() == HTTP_DOWNLOADING) {
            (void)RequestNextRange(r);  // a rate-limited connection waits here for its budget
        }
    }
    uint64_t now = GetTickCount64();
    // No body data has been written for kReregisterMs, so the scheduler is asked again with the
    // host's present site list. Resetting lastActivity_ first spaces these calls out instead of
    // repeating them each tick.
    if (now - lastActivity_ >= kReregisterMs) {
        lastActivity_ = now;
        (void)scheduler_->Register(this, host_->GetSiteRegistry(), kHttpWantedConnections);
    }
    // Also picks up a finish whose work item could not be queued earlier.
    if (partFile_.IsOpen() && partFile_.RangeCount() == 0) QueueCompletion();
}

// The first error is kept; later ones, often its consequences, do not replace it. The download
// ends only when Complete runs.
void HttpFileDownload::Fail(HRESULT code) {
    HRESULT expected = result_.load();
    if (Succeeded(expected)) result_ = code;
    QueueCompletion();
}

// Keeps at most one Complete waiting. The flag is set only if queueing worked, so a later call can
// try again. Finishing gets its own work item because it unregisters the download, which should
// not happen inside the connection event that noticed the end.
void HttpFileDownload::QueueCompletion() {
    if (completionQueued_) return;
    completionQueued_ = Succeeded(QueueWorkItem(this, &HttpFileDownload::Complete));
}

// S_OK alone does not say that the data is good: the caller must also look at *failed, the number
// of pieces that did not match.
HRESULT HttpFileDownload::VerifyAgainstTorrent(int32_t* failed) {
    *failed = 0;
    String torrentPath = path_ + ".torrent";
    if (Failed(GetFileSize64(torrentPath.Text(), nullptr))) return S_OK;  // none held: nothing to check by
    Metainfo meta;
    // A metainfo that cannot be read, or describes another size, is not this
    // file's: the download stands on its own checks then.
    if (Failed(meta.LoadFile(torrentPath.Text())) || meta.TotalSize() != partFile_.Size()) return S_OK;
    return partFile_.VerifyPieces(meta, failed);
}

void HttpFileDownload::Complete() {
    {
        ScopedLock g(lock_);
        completionQueued_ = false;
        // The job may have been stopped between queueing and now.
        if (!Active()) return;
        HRESULT result = result_.load();
        // Ranges can be missing again by the time this runs, so the end is checked afresh under
        // the lock.
        if (Succeeded(result) && (!partFile_.IsOpen() || partFile_.RangeCount() > 0)) return;
        if (Succeeded(result)) {
            int32_t failed = 0;
            result = VerifyAgainstTorrent(&failed);
            if (Succeeded(result) && failed > 0) {
                if (LogEnabled(logFlags_, LOGF_HTTP_TASK))
                    LogWrite(logFlags_, "HTTP - %d pieces of '%s' failed their check, %.2f%% completed",
                             failed, path_.Text(), ProgressLocked());
                // The failed pieces are missing again: idle connections take
                // them on the next tick, and the sites are asked again.
                lastActivity_ = GetTickCount64();
                (void)scheduler_->Register(this, host_->GetSiteRegistry(), kHttpWantedConnections);
                return;
            }
            if (Failed(result)) result_ = result;
        }
        ReleaseConnections();
        if (Succeeded(result)) {
            // A failed torrent check skips this block, and the part file then stays open until
            // Stop, which lets the log line below still give the percentage.
            if (hasMd5_) result = partFile_.CheckMd5(md5_);
            // A mismatch must not leave a "complete" record behind to loop on.
            if (result == UPD_E_MD5_MISMATCH) partFile_.DeleteProgress();
            String data = partFile_.DataPath();
            String progress = partFile_.ProgressPath();
            partFile_.Close();
            // Renamed only after Close, and the progress record is deleted only after the rename:
            // if the rename fails, data and record are both still there.
            if (Succeeded(result)) result = RenamePart(data.Text(), path_.Text());
            if (Succeeded(result)) ForceDeleteFile(progress.Text());
            result_ = result;
        }
        state_ = HTTP_DONE;  // last: the owner reads the result once it sees the state
        if (LogEnabled(logFlags_, LOGF_HTTP_TASK)) {
            if (Succeeded(result))
                LogWrite(logFlags_, "HTTP - Completed '%s'", path_.Text());
            else
                LogWrite(logFlags_, "HTTP - Error '%s', %.2f%% completed, ERROR:%s", path_.Text(),
                         ProgressLocked(), GetErrorText(result));
        }
    }
    // Called after lock_ is given up, as in Start. The early returns above skip it, since nothing
    // has ended then.
    host_->Poke();
}

// Needs lock_ held. With the part file closed the answer is 100 after a successful end and 0
// otherwise. With 250 of 1000 bytes missing it is 75.
double HttpFileDownload::ProgressLocked() const {
    int64_t size = partFile_.Size();
    if (!partFile_.IsOpen()) return state_.load() == HTTP_DONE && Succeeded(result_.load()) ? 100.0 : 0.0;
    // An empty file would divide by zero below.
    if (size <= 0) return partFile_.RangeCount() == 0 ? 100.0 : 0.0;
    return static_cast<double>(size - partFile_.BytesMissing()) * 100.0 / static_cast<double>(size);
}

double HttpFileDownload::Progress() {
    ScopedLock g(lock_);
    return ProgressLocked();
}

// Also 0 while the size is unknown or after a stop, so a zero does not prove that the file is
// complete.
int64_t HttpFileDownload::BytesLeft() {
    ScopedLock g(lock_);
    return partFile_.IsOpen() ? partFile_.BytesMissing() : 0;
}

}  // namespace updater
