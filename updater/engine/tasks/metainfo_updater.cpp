/*
 * Asks for a metainfo file over lent connections in repeating cycles and passes at most one answer
 * per cycle to the host. OnConnected sends the request, the first 200 or 304 head makes its
 * connection current_, and OnBody gathers the bytes if there are any; both paths end in Apply.
 * replied_ closes a cycle to further answers, and asked_ limits the requests within it. The timer
 * tick closes stalled connections, opens the next cycle and gives connections back once a reply is
 * in.
 */
#include "updater/engine/tasks/metainfo_updater.h"

#include <strings.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/base/clock.h"

namespace updater {

MetainfoUpdater::MetainfoUpdater(IMetainfoHost* host, ConnectionScheduler* scheduler, const char* url)
    : host_(host),
      scheduler_(scheduler),
      timer_(this, &MetainfoUpdater::OnTimer, this, QueueTimer::kGuarded) {
    requestPath_ = url ? url : "";
    requestPath_ += ".torrent";
    haveMetainfo_ = host_->GetHeldMetainfo(&metainfoLength_, metainfoMd5_);
    if (Logs()) LogWrite(host_->GetLogFlags(), "BT-METAINFO - Updater created of %s", requestPath_.Text());
}

MetainfoUpdater::~MetainfoUpdater() {
    timer_.Stop();
    if (Logs()) LogWrite(host_->GetLogFlags(), "BT-METAINFO - Updater deleted of %s", requestPath_.Text());
}

// started_ and the cycle state are set before Register, so the first lend finds them ready. If the
// timer cannot start, the registration is taken back, as no tick would ever open a new cycle.
HRESULT MetainfoUpdater::Start() {
    ScopedLock g(lock_);
    started_ = true;
    replied_ = false;
    asked_.clear();
    lastCycle_ = GetTickCount64();
    HRESULT hr = scheduler_->Register(this, host_->GetSiteRegistry(), kMetainfoFirstConnections);
    if (Succeeded(hr)) hr = timer_.Start(kMetainfoTickMs, kMetainfoTickMs);
    if (Failed(hr)) {
        started_ = false;
        scheduler_->Unregister(this);
    }
    return hr;
}

void MetainfoUpdater::Stop() {
    timer_.Stop();  // before lock_: a running tick only tries it
    ScopedLock g(lock_);
    started_ = false;
    scheduler_->Unregister(this);
}

// The host is asked into locals first; the three members then change together under lock_, so no
// event sees the length of one copy with the digest of another.
void MetainfoUpdater::TakeHeldMetainfo() {
    int32_t length = 0;
    char md5[33] = {};
    bool have = host_->GetHeldMetainfo(&length, md5);
    ScopedLock g(lock_);
    haveMetainfo_ = have;
    metainfoLength_ = have ? length : 0;
    std::copy(md5, md5 + sizeof(md5), metainfoMd5_);
    if (!have) metainfoMd5_[0] = '\0';
}

HRESULT MetainfoUpdater::OnConnected(HttpConnection* c) {
    ScopedLock g(lock_);
    if (std::find(held_.begin(), held_.end(), c) == held_.end()) held_.push_back(c);
    // A lend after the cycle's reply, or a second one to an endpoint asked
    // in this cycle (after a close), waits for the next cycle.
    if (!started_ || replied_ || !MarkAsked(c)) return S_OK;
    if (Logs())
        LogWrite(host_->GetLogFlags(), "BT-METAINFO - Update request to %s%s", EndpointText(c).text,
                 requestPath_.Text());
    c->SetWholeBody(false);
    return c->SendConditionalGet(requestPath_.Text(), haveMetainfo_ ? metainfoMd5_ : nullptr);
}

bool MetainfoUpdater::MarkAsked(HttpConnection* c) {
    // Address and port share one key: 0x0A000001 with port 80 gives 0x0A0000010050. The address is
    // widened before the shift so that its upper bits are not lost.
    uint64_t key = uint64_t{c->Ip()} << 16 | c->Port();
    if (std::find(asked_.begin(), asked_.end(), key) != asked_.end()) return false;
    asked_.push_back(key);
    return true;
}

void MetainfoUpdater::OnEnded(HttpConnection* c) {
    ScopedLock g(lock_);
    held_.erase(std::remove(held_.begin(), held_.end(), c), held_.end());
    if (current_ == c) current_ = nullptr;
}

HRESULT MetainfoUpdater::OnResponseHead(HttpConnection* c) {
    const HttpHeader& h = c->Header();
    int status = h.StatusCode();
    if (status != 200 && status != 304) return UPD_E_HTTP_UNEXPECTED;
    bool notModified = false;
    {
        ScopedLock g(lock_);
        if (!started_ || replied_) return E_ABORT;
        if (!current_) current_ = c;
        if (current_ != c) return E_ABORT;
        const char* md5 = h.Field("content-md5");
        if (md5) {
            if (status == 304) {
                // A 304 is believed only if it names the copy held here; its hexadecimal digits
                // may come in either case.
                if (!haveMetainfo_ || strcasecmp(md5, metainfoMd5_) != 0) return UPD_E_HTTP_UNEXPECTED;
                notModified = true;
            }
        } else {
            if (status != 200) return UPD_E_HTTP_UNEXPECTED;
            notModified =
                haveMetainfo_ && h.BodyKind() == HttpBody::kLength && h.ContentLength() == metainfoLength_;
        }
        if (!notModified) {
            // The length must be known and lie between 1 and 4194304. Zero is refused because an
            // empty body would tell the host that nothing changed.
            if (h.BodyKind() != HttpBody::kLength || h.ContentLength() < 1 ||
                h.ContentLength() > kMetainfoBodyLimit)
                return UPD_E_HTTP_UNEXPECTED;
            // Restarts the 120 s count, so the next cycle is measured from this head and not from
            // the request.
            lastCycle_ = GetTickCount64();
            (void)scheduler_->Register(this, host_->GetSiteRegistry(), 1);
            body_.Rewind();
            return S_OK;
        }
        replied_ = true;
    }
    Apply(c, nullptr, 0);
    // The body of a 200 that counts as not modified is not wanted; the
    // connection stays usable.
    return status == 200 ? UPD_E_HTTP_REUSE : S_OK;
}

HRESULT MetainfoUpdater::OnBody(HttpConnection* c, const char* data, int64_t offset, int length) {
    ByteBuffer whole;
    {
        ScopedLock g(lock_);
        if (c != current_ || replied_) return E_ABORT;
        int64_t expected = c->Header().ContentLength();
        // Pieces must join up exactly: for a Content-Length of 1000, 600 bytes at offset 0 are
        // stored and wait, and 400 at offset 600 complete the body.
        if (offset != body_.Size() || length < 0 || offset + length > kMetainfoBodyLimit ||
            offset + length > expected)
            return UPD_E_HTTP_UNEXPECTED;
        if (!body_.Append(data, static_cast<uint32_t>(length))) return E_OUTOFMEMORY;
        if (body_.Size() < expected) return S_OK;
        // Moved into a local so that the host can read it without lock_ held while other events
        // use the members.
        whole = std::move(body_);
        replied_ = true;
    }
    Apply(c, whole.Begin(), whole.Size());
    return S_OK;
}

void MetainfoUpdater::Apply(HttpConnection* c, const uint8_t* body, uint32_t length) {
    if (Logs())
        LogWrite(host_->GetLogFlags(), "BT-METAINFO - %s from %s%s",
                 length == 0 ? "NotModified" : "Downloaded", EndpointText(c).text, requestPath_.Text());
    // Refused: the next cycle asks against what the host holds now.
    if (Failed(host_->OnMetainfo(this, body, length))) TakeHeldMetainfo();
}

void MetainfoUpdater::OnTimer(void* context) {
    static_cast<MetainfoUpdater*>(context)->OnTick();
}

void MetainfoUpdater::OnTick() {
    // Giving up after ten tries only puts the work off to the next tick, as cycle and stall are
    // worked out from stored times.
    for (int i = 0; i < 10; ++i) {
        if (lock_.TryEnter()) {
            ScopedLock g(lock_, kAdoptLock);
            if (started_) TickBody();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // real time: a back-off, no time-out
    }
}

void MetainfoUpdater::TickBody() {
    auto now32 = static_cast<uint32_t>(GetTickCount64());
    for (size_t i = held_.size(); i-- > 0;) {
        HttpConnection* c = held_[i];
        if (c->RequestStateNow() == REQUEST_IDLE) continue;
        // Sending and receiving both count as activity, so a slow body stays as long as its pieces
        // come less than 60 s apart.
        uint32_t lastMove = std::max(c->LastRequestSent(), c->LastDataReceived());
        if (now32 - lastMove < kMetainfoStallMs) continue;
        // Freed at once, so another connection's reply can be taken before OnEnded comes; late
        // bytes from this one get E_ABORT in OnBody.
        if (current_ == c) current_ = nullptr;
        c->Close();  // its OnEnded comes later, on the connection's own event
    }
    uint64_t now = GetTickCount64();
    if (now - lastCycle_ >= kMetainfoCycleMs) {
        lastCycle_ = now;
        replied_ = false;
        asked_.clear();
        // Connections still lent from the last cycle ask at once; the
        // scheduler adds the others.
        for (HttpConnection* c : held_) {
            // MarkAsked comes last because it records the endpoint: a connection skipped for
            // another reason must not use up that endpoint's one request in the cycle.
            if (c->State() != SOCKET_OPEN || c->RequestStateNow() != REQUEST_IDLE ||
                c->CloseAfterResponse() || !MarkAsked(c))
                continue;
            (void)c->SendConditionalGet(requestPath_.Text(), haveMetainfo_ ? metainfoMd5_ : nullptr);
        }
        (void)scheduler_->Register(this, host_->GetSiteRegistry(), kMetainfoFirstConnections);
    } else if (replied_ && !held_.empty()) {
        // The cycle has its answer: its connections go back until the next one.
        scheduler_->Unregister(this);
    }
}

}  // namespace updater
