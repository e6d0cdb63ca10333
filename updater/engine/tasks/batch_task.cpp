/*
 * Downloads many files into memory over HTTP connections that a scheduler supplies. Items are
 * keyed by URL in items_ and move between waiting_, active_ and finished_. The connection
 * callbacks give a connection a waiting item, request the file or, under a rate limit, a piece of
 * it, then check the head and append the body. A failure is marked against the endpoint, and the
 * item waits again or ends as failed. Report takes finished items out on a pool thread and calls
 * the sink without lock_, which guards lists and connections. A one-second timer sends held-back
 * requests and closes connections whose answer is overdue.
 */
#include "updater/engine/tasks/batch_task.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/base/clock.h"
#include "updater/engine/runtime/log.h"
#include "updater/engine/tasks/http_file_download.h"

namespace updater {

namespace {

constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFF);  // E_UNEXPECTED
// TickBody registers with the scheduler again after a minute without activity, and after ten
// minutes even when data keeps coming, as long as there are items.
constexpr uint64_t kInactiveRegisterMs = 60000;
constexpr uint64_t kRegisterAgainMs = 600000;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

BatchTask::BatchTask(IBatchTaskHost* host, ConnectionScheduler* scheduler)
    : host_(host),
      scheduler_(scheduler),
      timer_(this, &BatchTask::OnTimer, this, QueueTimer::kGuarded),
      logFlags_(host ? host->GetLogFlags() : 0) {
    // Makes room up front, so a large batch does not rehash while it is filled. The lists and
    // connections hold raw Item pointers; these survive a rehash because the map stores the items
    // through unique_ptr.
    items_.reserve(10007);
}

// Close comes first because it still calls the host and the scheduler; the host is told to forget
// the task last.
BatchTask::~BatchTask() {
    Close();
    if (ownSites_) ownSites_->Release();
    host_->RemoveTask(this);
}

IEntryRegistry* BatchTask::Sites() {
    return ownSites_ ? ownSites_ : host_->GetSiteRegistry();
}

// limitOverride_ is read with load() because CountReceived gets here without holding lock_.
RateLimit* BatchTask::GetDownloadLimit() {
    RateLimit* own = limitOverride_.load();
    return own ? own : host_->GetHttpDownloadLimit();
}

// Refused while there are items, so the limit of a batch does not change under it. The pointer is
// stored without a reference: the caller keeps the limit alive until it is replaced or Close has
// cleared it.
HRESULT BatchTask::SetDownloadLimit(RateLimit* limit) {
    ScopedLock g(lock_);
    if (!items_.empty()) return UPD_E_WRONG_STATE;
    limitOverride_ = limit;
    return S_OK;
}

// Gives the task a registry of its own, which Sites() prefers to the host's; null drops it and
// falls back to the host's. The scheduler is not told here, it gets the new registry with the next
// RegisterNow.
HRESULT BatchTask::SetSiteRegistry(IEntryRegistry* sites) {
    ScopedLock g(lock_);
    if (!sites) {
        if (ownSites_) ownSites_->Release();
        ownSites_ = nullptr;
        return S_OK;
    }
    if (!ownSites_ && !(ownSites_ = CreateEntryRegistry())) return E_OUTOFMEMORY;
    ownSites_->CopyFrom(sites);
    return S_OK;
}

// Report copies the sink under lock_ and calls it afterwards, so the old sink may still get an
// event after this has returned.
HRESULT BatchTask::SetSink(ITaskSink* sink) {
    RefPtr<ITaskSink> old;
    {
        ScopedLock g(lock_);
        old = std::move(sink_);
        sink_ = RefPtr<ITaskSink>(sink);
    }
    return S_OK;  // the old sink is released outside lock_
}

void BatchTask::Close() {
    timer_.Stop();
    RefPtr<ITaskSink> sink;
    {
        // Items leave their lists and connections before items_.clear() destroys them, since both
        // hold raw pointers. The sink moves to a local declared outside this block and is released
        // after lock_. The entries in connections_ stay, without an item, for callbacks still to
        // come.
        ScopedLock g(lock_);
        for (auto& [url, r] : items_)
            if (r->list) r->list->erase(r->at);
        for (Connection& cr : connections_) cr.item = nullptr;
        items_.clear();
        scheduler_->Unregister(this);
        downloadMeter_.Reset();
        requestMeter_.Reset();
        limitOverride_ = nullptr;
        sink = std::move(sink_);
        if (ownSites_) ownSites_->Release();
        ownSites_ = nullptr;
        logFlags_ = host_->GetLogFlags();
        connectionCount_ = kBatchDefaultConnections;
    }
}

// Called with lock_ held. The result is dropped because both time stamps start afresh here, and
// TickBody registers again when one of them is old enough.
void BatchTask::RegisterNow() {
    lastActivity_ = lastRegistration_ = GetTickCount64();
    reRegister_ = false;
    (void)scheduler_->Register(this, Sites(), connectionCount_.load());
}

// Puts the item at the end of a list and keeps its iterator in r.at, so it can later be taken out
// without a search. An item is in one list at most, and r.list tells which; r.at means nothing
// while r.list is null.
void BatchTask::MoveTo(Item& r, std::list<Item*>& list) {
    Unlink(r);
    r.at = list.insert(list.end(), &r);
    r.list = &list;
}

void BatchTask::Unlink(Item& r) {
    if (r.list) r.list->erase(r.at);
    r.list = nullptr;
}

HRESULT BatchTask::AddItem(const char* url, const char* path, int64_t size, const uint8_t* md5) {
    auto item = RefPtr<MemoryFileItem>::Adopt(new MemoryFileItem());
    HRESULT hr = item->Init(url, path, size, md5);
    if (Failed(hr)) return hr;
    return AddFileItem(item.get());
}

HRESULT BatchTask::AddFileItem(IMemoryFileItem* item) {
    if (!item) return E_INVALIDARG;
    const char* url = item->GetUrl();
    if (!url || !*url) return UPD_E_URL;
    HRESULT hr = item->Prepare();
    if (Failed(hr)) return hr;
    {
        ScopedLock g(lock_);
        // The timer runs only while there is work: IdleCheck stops it once the batch is empty, and
        // the next item starts it again and registers the task.
        if (!timer_.IsRunning()) {
            hr = timer_.Start(1000, 1000, WT_EXECUTELONGFUNCTION);
            if (Failed(hr)) return hr;
            RegisterNow();
        }
        auto& slot = items_[url];
        // A finished item keeps its slot until Report erases it, so the same URL is refused until
        // then.
        if (slot && slot->item) return UPD_E_TASK_EXISTS;
        if (!slot) slot = std::make_unique<Item>();
        Item& r = *slot;
        r.url = url;
        r.item = RefPtr<IMemoryFileItem>(item);
        r.size = -1;
        // An item that is complete from the start needs no connection; it goes straight to
        // finished_, and its special result code is what Report passes to the sink.
        if (item->IsComplete()) {
            r.state = BATCH_DONE;
            r.result = UPD_E_DONE_BEFORE;
            MoveTo(r, finished_);
        } else {
            // Checked before MoveTo, as the list is not empty afterwards. With nothing waiting,
            // endpoints may have been dropped, so the scheduler is asked for connections again.
            if (waiting_.empty()) RegisterNow();
            r.state = BATCH_WAITING;
            MoveTo(r, waiting_);
        }
        if (LogEnabled(logFlags_, LOGF_HTTP_TASK)) LogWrite(logFlags_, "BATCH - Assign %s", url);
    }
    QueueSchedulingPass();
    return S_OK;
}

// Removes an item without an event to the sink. cr.awaiting is left as it is: if the answer to the
// old request is still due, NextOrRelease must not put a new request on that connection.
HRESULT BatchTask::RemoveItem(const char* url) {
    ScopedLock g(lock_);
    auto it = items_.find(url ? url : "");
    if (it == items_.end()) return UPD_E_TASK_NOT_FOUND;
    Item& r = *it->second;
    if (LogEnabled(logFlags_, LOGF_HTTP_TASK)) LogWrite(logFlags_, "BATCH - Cancel %s", r.url.c_str());
    Unlink(r);
    for (Connection& cr : connections_)
        if (cr.item == &r) {
            cr.item = nullptr;
            cr.offset = 0;
        }
    items_.erase(it);
    return S_OK;
}

HRESULT BatchTask::GetItemState(const char* url, int32_t* state) {
    ScopedLock g(lock_);
    auto it = items_.find(url ? url : "");
    *state = it == items_.end() ? 0 : it->second->state;
    return it == items_.end() ? UPD_E_TASK_NOT_FOUND : S_OK;
}

HRESULT BatchTask::GetItemBytes(const char* url, int32_t* bytes) {
    ScopedLock g(lock_);
    auto it = items_.find(url ? url : "");
    *bytes = it == items_.end() ? 0 : it->second->received;
    return it == items_.end() ? UPD_E_TASK_NOT_FOUND : S_OK;
}

// Writes one record per active item: size and received bytes as 4-byte little-endian numbers, then
// the URL with its terminating zero. Size 1000 with 256 received starts E8 03 00 00 00 01 00 00.
// Items whose size is not yet known are left out and not counted.
int32_t BatchTask::GetActiveItems(ByteBuffer& out) {
    ScopedLock g(lock_);
    int32_t n = 0;
    for (Item* r : active_) {
        int32_t size = std::max(r->item->GetExpectedSize(), r->size);
        if (size < 0) continue;
        uint8_t head[8];
        for (int i = 0; i < 4; ++i) {
            head[i] = static_cast<uint8_t>(static_cast<uint32_t>(size) >> (8 * i));
            head[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(r->received) >> (8 * i));
        }
        out.Append(head, sizeof(head));
        out.Append(r->url.c_str(), static_cast<uint32_t>(r->url.size() + 1));
        ++n;
    }
    return n;
}

// The pointer is good only until an entry is added to or erased from connections_.
BatchTask::Connection* BatchTask::FindConnection(HttpConnection* c) {
    for (Connection& cr : connections_)
        if (cr.connection == c) return &cr;
    return nullptr;
}

// Tells whether the endpoint failed for this item within the last kBatchFailureMarkMs, and drops
// expired marks on the way. After an erase the index stays, because the next mark has moved into
// its place.
bool BatchTask::Marked(Item& r, uint32_t ip, uint16_t port) {
    uint64_t now = GetTickCount64();
    for (size_t i = 0; i < r.failures.size();) {
        FailureMark& m = r.failures[i];
        if (now - m.tick >= kBatchFailureMarkMs) {
            r.failures.erase(r.failures.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (m.ip == ip && m.port == port) return true;
        ++i;
    }
    return false;
}

// An item is worth keeping while it has attempts left and some site has an address and a port,
// carries no fresh mark for it and is not ruled out by the scheduler.
bool BatchTask::HasUsableSite(Item& r) {
    if (r.attempts >= kBatchMaxAttempts) return false;
    IEntryRegistry* sites = Sites();
    for (int32_t i = 0; sites && i < sites->GetCount(); ++i) {
        IRegistryEntry* e = sites->GetAt(i);
        uint32_t ip = e->GetAddress();
        uint16_t port = e->GetHttpPort();
        // A name whose lookup has not answered may still be the site that
        // has the file; its lookup is bounded, so the item waits for it.
        if (ip == 0 && port != 0 && HostLookupCache::Get().IsPending(e->GetName())) return true;
        if (ip == 0 || ip == 0xFFFFFFFFu || port == 0 || Marked(r, ip, port)) continue;
        if (scheduler_->GetEndpointState(ip, port) != 0) return true;
    }
    // Set only if no site has given a reason yet, so an earlier failure such as a 404 is what the
    // sink gets to see.
    if (Succeeded(r.result)) r.result = UPD_E_CANNOT_CONNECT;
    return false;
}

// Gives the connection the first waiting item that has not lately failed at its endpoint.
// Progress, size and digest are reset, since the new attempt may go to another server. The loop
// must end right after MoveTo, which erases the list node it stands on.
bool BatchTask::TakeWaiting(Connection& cr) {
    for (Item* r : waiting_) {
        if (Marked(*r, cr.connection->Ip(), cr.connection->Port())) continue;
        ++r->attempts;
        r->connection = cr.connection;
        r->startTime = std::time(nullptr);
        r->size = -1;
        r->received = 0;
        r->hasMd5 = false;
        r->state = BATCH_ACTIVE;
        MoveTo(*r, active_);
        cr.item = r;
        cr.offset = 0;
        return true;
    }
    return false;
}

// Requests the file from cr.offset on, or one block of it under an active limit. S_FALSE means the
// budget is in debt and nothing was sent; the item stays with the connection and TickBody tries
// again.
HRESULT BatchTask::SendNextRequest(Connection& cr) {
    Item& r = *cr.item;
    HttpConnection* c = cr.connection;
    RateLimit* limit = GetDownloadLimit();
    int64_t length = -1;  // open: the rest of the file
    if (limit && limit->IsActive()) {
        limit->Refill();
        if (limit->Tokens() < 0) return S_FALSE;  // in debt: the tick tries again
        int64_t size = r.size >= 0 ? r.size : r.item->GetExpectedSize();
        length = size >= 0 ? std::min<int64_t>(size - cr.offset, kRateBlockSize) : kRateBlockSize;
        // An expected size of 0 leaves nothing to ask for, and a range of no bytes cannot be
        // written, so the open form "bytes=0-" is used.
        if (length <= 0) length = -1;
    }
    // The end of a range is inclusive: offset 1000 and length 500 give "bytes=1000-1499".
    char range[64];
    if (length > 0)
        std::snprintf(range, sizeof(range), "bytes=%" PRId64 "-%" PRId64, cr.offset, cr.offset + length - 1);
    else
        std::snprintf(range, sizeof(range), "bytes=%" PRId64 "-", cr.offset);
    HRESULT hr = c->BeginRequest(r.url.c_str(), "GET");
    if (Succeeded(hr)) hr = c->AppendCommonHeaders();
    if (Succeeded(hr) && r.item->GetMd5()) {
        char hex[2 * kMd5Size + 1];
        DigestToHex(r.item->GetMd5(), kMd5Size, hex);
        hr = c->AddHeader("if-match-md5", hex);
    }
    if (Succeeded(hr)) hr = c->AddHeader("Range", range);
    if (Succeeded(hr)) hr = c->EndHead();
    if (Succeeded(hr)) hr = c->SendComposed();
    if (Failed(hr)) return hr;
    // Set only after the request went out. It keeps NextOrRelease from reusing the connection and
    // makes TickBody watch for a time-out.
    cr.awaiting = true;
    // The request line and the lines added here; the common lines are alike for all.
    requestMeter_.Add(static_cast<int64_t>(r.url.size() + std::strlen(range)) + 120);
    if (LogEnabled(logFlags_, LOGF_HTTP_REQUEST))
        LogWrite(logFlags_, "BATCH - %s < %s (offset:%" PRId64 ")", EndpointText(c).text, r.url.c_str(),
                 cr.offset);
    return S_OK;
}

// Received bytes are taken from the budget by giving back a negative amount: 1500 bytes lower it
// by 1500. It may fall below zero, and SendNextRequest then holds back until refills have made up
// for it.
void BatchTask::CountReceived(int64_t bytes) {
    if (bytes <= 0) return;
    downloadMeter_.Add(bytes);
    host_->AddHttpDownloaded(bytes);
    RateLimit* limit = GetDownloadLimit();
    if (limit && limit->IsActive()) limit->GiveBack(-bytes);  // received bytes are paid as they come
}

HRESULT BatchTask::OnConnected(HttpConnection* c) {
    ScopedLock g(lock_);
    if (LogEnabled(logFlags_, LOGF_HTTP_CONNECTION))
        LogWrite(logFlags_, "BATCH - %s Connected", EndpointText(c).text);
    c->SetWholeBody(false);
    Connection* cr = FindConnection(c);
    if (!cr) {
        connections_.push_back(Connection{c, nullptr, 0, 0, false});
        cr = &connections_.back();
    }
    if (!cr->item && !TakeWaiting(*cr)) return S_OK;
    HRESULT hr = SendNextRequest(*cr);
    return hr == S_FALSE ? S_OK : hr;
}

void BatchTask::OnEnded(HttpConnection* c) {
    ScopedLock g(lock_);
    for (size_t i = 0; i < connections_.size(); ++i) {
        if (connections_[i].connection != c) continue;
        // Saved before the erase, which destroys the connection's entry; the item itself lives on
        // in items_ and is requeued or failed.
        Item* r = connections_[i].item;
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
        // The header's status is of an earlier answer, not of this item's.
        if (r) NoteFailure(*r, c->Ip(), c->Port(), UPD_E_CONNECTION_LOST, 0);
        break;
    }
    if (LogEnabled(logFlags_, LOGF_HTTP_CONNECTION))
        LogWrite(logFlags_, "BATCH - %s End, ERROR:%s", EndpointText(c).text,
                 GetErrorText(c->RequestResult()));
}

HRESULT BatchTask::OnResponseHead(HttpConnection* c) {
    CountReceived(c->Header().HeadLength());
    ScopedLock g(lock_);
    Connection* cr = FindConnection(c);
    if (!cr) return UPD_E_HTTP_RESET;
    if (!c->Header().InProgress()) cr->awaiting = false;
    if (!cr->item) return NextOrRelease(*cr);
    // Comparing pointers is enough: a failed item has just been marked for this endpoint, so
    // TakeWaiting cannot hand the same item back to this connection.
    Item* served = cr->item;
    HRESULT hr = HeadOfItem(*cr);
    // The answer no longer belongs to an item here (it failed, or it was
    // complete with its head and the next item went out): whatever body it
    // has must not reach the next item.
    if (cr->item != served && hr != UPD_E_HTTP_RESET) return UPD_E_HTTP_REUSE;
    return hr;
}

// Accepts an answer only if status, digest, range and size all fit the item and what was
// requested; a misfit goes to EndpointFailed before any byte of the body is written.
HRESULT BatchTask::HeadOfItem(Connection& cr) {
    Item& r = *cr.item;
    HttpConnection* c = cr.connection;
    const HttpHeader& h = c->Header();
    int status = h.StatusCode();
    int64_t first = 0, last = 0, total = 0;
    bool hasRange = ParseContentRange(h.Field("content-range"), &first, &last, &total);
    if (status == 416 && hasRange && first < 0 && total == 0) return FinishEmpty(cr);
    if (status != 200 && status != 206) return EndpointFailed(cr, UPD_E_HTTP_UNEXPECTED);
    if (const char* md5 = h.Field("content-md5")) {
        uint8_t digest[kMd5Size];
        bool ok = std::strlen(md5) == 2 * kMd5Size;
        for (size_t i = 0; ok && i < kMd5Size; ++i) {
            int hi = HexValue(md5[2 * i]), lo = HexValue(md5[2 * i + 1]);
            ok = hi >= 0 && lo >= 0;
            digest[i] = static_cast<uint8_t>(hi << 4 | lo);
        }
        if (!ok) return EndpointFailed(cr, UPD_E_MD5_INVALID);
        // Once one piece of this attempt has brought a digest, later pieces must bring the same
        // one, so pieces of two versions of a file are not joined.
        const uint8_t* expected = r.hasMd5 ? r.md5 : r.item->GetMd5();
        if (expected && std::memcmp(expected, digest, kMd5Size) != 0)
            return EndpointFailed(cr, UPD_E_MD5_MISMATCH);
        std::memcpy(r.md5, digest, kMd5Size);
        r.hasMd5 = true;
    }
    int64_t size;
    if (status == 200) {
        // The whole file from 0: never written as a later range, never without a length.
        if (cr.offset != 0 || h.BodyKind() != HttpBody::kLength)
            return EndpointFailed(cr, UPD_E_HTTP_UNEXPECTED);
        size = h.ContentLength();
    } else {
        // "bytes 100-199/1000" fits when cr.offset is 100 and the body is 199 - 100 + 1 = 100
        // bytes long; the file size is then 1000, not 100.
        if (!hasRange || first != cr.offset || h.BodyKind() != HttpBody::kLength ||
            h.ContentLength() != last - first + 1)
            return EndpointFailed(cr, UPD_E_HTTP_UNEXPECTED);
        size = total;
    }
    if (size < 0 || size > kMaxMemoryItemSize) return EndpointFailed(cr, UPD_E_SIZE_INVALID);
    int32_t expected = r.item->GetExpectedSize();
    if ((expected >= 0 && size != expected) || (r.size >= 0 && size != r.size))
        return EndpointFailed(cr, UPD_E_SIZE_MISMATCH);
    r.size = static_cast<int32_t>(size);
    if (LogEnabled(logFlags_, LOGF_HTTP_REQUEST)) {
        if (status == 200)
            LogWrite(logFlags_, "BATCH - %s > %s (fileSize:%d)", EndpointText(c).text, r.url.c_str(), r.size);
        else
            LogWrite(logFlags_, "BATCH - %s > %s (offset:%" PRId64 ", length:%" PRId64 ", fileSize:%d)",
                     EndpointText(c).text, r.url.c_str(), first, last - first + 1, r.size);
    }
    lastActivity_ = GetTickCount64();
    if (size == 0) return FinishEmpty(cr);
    return S_OK;
}

// The offset counts from the start of this body and cr->offset is where the requested range began:
// a range from 1000 and a body offset of 200 mean file position 1200.
HRESULT BatchTask::OnBody(HttpConnection* c, const char* data, int64_t offset, int length) {
    CountReceived(length);
    ScopedLock g(lock_);
    Connection* cr = FindConnection(c);
    if (!cr) return UPD_E_HTTP_RESET;
    bool complete = !c->Header().InProgress();
    if (complete) cr->awaiting = false;
    if (!cr->item) return NextOrRelease(*cr);
    Item& r = *cr->item;
    HRESULT hr = WriteBody(*cr, data, cr->offset + offset, length);
    // r may still be read after Finish, because Report needs lock_ to erase it. WriteBody has
    // detached the item by then, so the connection is free for another.
    if (r.state == BATCH_DONE) return NextOrRelease(*cr);
    if (Failed(hr)) return EndpointFailed(*cr, hr);
    // This piece has ended but the file has not: the next request starts right after the last
    // byte, at 1500 after 500 bytes from 1000.
    if (complete) {
        cr->offset += offset + length;
        hr = SendNextRequest(*cr);
        return hr == S_FALSE ? S_OK : hr;
    }
    // A piece requested under the limit is one block at most and so is not cut off here; this
    // catches a long open answer. The item gets no failure mark, so the same site may serve it
    // again.
    int64_t toCome = c->Header().ContentLength() - (offset + length);
    RateLimit* limit = GetDownloadLimit();
    if (toCome > kRateBlockSize && limit && limit->IsActive()) {
        // A limit came into force: the item starts over later in budgeted pieces.
        Requeue(r);
        Detach(*cr);
        return UPD_E_HTTP_RESET;
    }
    return S_OK;
}

// Data is taken strictly in order: the position must equal the bytes received so far, so a gap or
// a repeat is refused. When the last byte completes the item, it is detached and finished here,
// and callers must look at r.state before they use cr.item.
HRESULT BatchTask::WriteBody(Connection& cr, const char* data, int64_t position, int length) {
    Item& r = *cr.item;
    if (r.size < 0) return kUnexpected;
    if (position < 0 || position != r.received || position > r.size) return UPD_E_POSITION_MISMATCH;
    if (length < 0 || position + length > r.size) return UPD_E_SIZE_MISMATCH;
    HRESULT hr = r.item->Append(data, r.size, position, length);
    if (Failed(hr)) return hr;
    r.received += length;
    if (r.item->IsComplete()) {
        // An endpoint was dropped earlier for its failures, and this item has now succeeded on a
        // later attempt, so the scheduler is asked for connections again.
        if (r.attempts > 1 && reRegister_) RegisterNow();
        Detach(cr);
        Finish(r, BATCH_DONE);
    }
    return S_OK;
}

// Runs an empty file through WriteBody with no data, so completion takes the same path as for
// other items. An expected size above 0, or one learnt from an earlier piece, makes it a failure.
HRESULT BatchTask::FinishEmpty(Connection& cr) {
    Item& r = *cr.item;
    if ((r.item->GetExpectedSize() > 0) || r.size > 0) return EndpointFailed(cr, UPD_E_SIZE_MISMATCH);
    r.size = 0;
    HRESULT hr = WriteBody(cr, nullptr, 0, 0);
    if (r.state == BATCH_DONE) return NextOrRelease(cr);
    return EndpointFailed(cr, Failed(hr) ? hr : UPD_E_SIZE_MISMATCH);
}

// Only cuts the tie between connection and item. The item stays in its list, so the caller has to
// finish it or put it back.
void BatchTask::Detach(Connection& cr) {
    if (cr.item) cr.item->connection = nullptr;
    cr.item = nullptr;
    cr.offset = 0;
}

// The item is charged with the failure at this endpoint, and the connection too. Below the limit
// the connection goes on to another item; at the limit the endpoint is dropped, and reRegister_
// asks for a new registration later.
HRESULT BatchTask::EndpointFailed(Connection& cr, HRESULT code) {
    HttpConnection* c = cr.connection;
    Item* r = cr.item;
    Detach(cr);
    if (r) NoteFailure(*r, c->Ip(), c->Port(), code, c->Header().StatusCode());
    if (++cr.failures < kBatchMaxConnectionFailures) return NextOrRelease(cr);
    reRegister_ = true;
    scheduler_->DropEndpoint(this, c->Ip(), c->Port());
    return UPD_E_HTTP_REUSE;  // the rest of this answer is of no use
}

// The mark is written before HasUsableSite runs, so the endpoint that just failed does not count
// as a usable one. A second failure at the same endpoint renews its mark instead of adding
// another.
void BatchTask::NoteFailure(Item& r, uint32_t ip, uint16_t port, HRESULT code, int32_t status) {
    r.result = status == 404 ? UPD_E_HTTP_NOT_FOUND : status == 412 ? UPD_E_HTTP_PRECONDITION : code;
    r.connection = nullptr;
    bool found = false;
    for (FailureMark& m : r.failures)
        if (m.ip == ip && m.port == port) {
            m = FailureMark{ip, port, GetTickCount64(), r.result, status};
            found = true;
        }
    if (!found) r.failures.push_back(FailureMark{ip, port, GetTickCount64(), r.result, status});
    if (HasUsableSite(r))
        Requeue(r);
    else
        Finish(r, BATCH_FAILED);
}

// Starts the item over from byte 0, as the next attempt may reach another server.
void BatchTask::Requeue(Item& r) {
    r.item->DiscardData();
    r.connection = nullptr;
    r.endTime = std::time(nullptr);
    r.state = BATCH_RETRY;
    r.received = 0;
    Unlink(r);
    // Retries stand before fresh items, those with more attempts first and equals in order of
    // arrival. With waiting attempts 5, 2 and a fresh item, a retry with 2 goes in third, just
    // before the fresh one.
    auto pos = waiting_.begin();
    while (pos != waiting_.end() && (*pos)->state == BATCH_RETRY && (*pos)->attempts >= r.attempts) ++pos;
    r.at = waiting_.insert(pos, &r);
    r.list = &waiting_;
}

void BatchTask::Finish(Item& r, int32_t state) {
    r.state = state;
    r.connection = nullptr;
    r.endTime = std::time(nullptr);
    MoveTo(r, finished_);
    QueueReport();
}

// Finds the connection its next use. S_OK means it was kept or has a new item, UPD_E_HTTP_RESET
// that a new connection should take its place, and UPD_E_HTTP_REUSE that the task has given up the
// endpoint.
HRESULT BatchTask::NextOrRelease(Connection& cr) {
    HttpConnection* c = cr.connection;
    cr.offset = 0;
    bool reusable = c->State() == SOCKET_OPEN && !c->CloseAfterResponse() &&
                    (c->RequestStateNow() == REQUEST_IDLE || !c->Header().InProgress()) && !cr.awaiting;
    if (!reusable) {
        for (Item* r : waiting_)
            if (!Marked(*r, c->Ip(), c->Port())) return UPD_E_HTTP_RESET;  // a fresh connection serves it
    } else {
        if (TakeWaiting(cr)) {
            HRESULT hr = SendNextRequest(cr);
            return hr == S_FALSE ? S_OK : hr;
        }
        // If items still wait here, each of them carries a mark for this endpoint, so the
        // connection is of no use to them and is let go.
        if (waiting_.empty()) return S_OK;  // kept for the next item
    }
    scheduler_->DropEndpoint(this, c->Ip(), c->Port());
    return UPD_E_HTTP_REUSE;
}

void BatchTask::OnTimer(void* context) {
    static_cast<BatchTask*>(context)->OnTick();
}

void BatchTask::OnTick() {
    // If all ten tries find lock_ taken, this tick is skipped and the next one, a second later,
    // does the work.
    for (int i = 0; i < 10; ++i) {
        if (lock_.TryEnter()) {
            ScopedLock g(lock_, kAdoptLock);
            TickBody();
            SchedulingPassLocked();  // never waits for lock_: IdleCheck may hold it while it stops the timer
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // real time: a back-off, no time-out
    }
}

void BatchTask::TickBody() {
    auto now32 = static_cast<uint32_t>(GetTickCount64());
    for (size_t i = 0; i < connections_.size(); ++i) {
        Connection& cr = connections_[i];
        HttpConnection* c = cr.connection;
        // The time runs from the later of the last send and the last data, so a slow answer that
        // keeps moving is not cut off.
        if (cr.awaiting) {
            if (now32 - std::max(c->LastRequestSent(), c->LastDataReceived()) >= kBatchRequestTimeoutMs)
                c->Close();
        } else if (c->State() == SOCKET_OPEN && !c->CloseAfterResponse() &&
                   c->RequestStateNow() == REQUEST_IDLE) {
            // Sends what SendNextRequest held back for lack of budget, or looks for an item for an
            // idle connection.
            HRESULT hr = cr.item ? SendNextRequest(cr) : NextOrRelease(cr);
            if (hr == UPD_E_HTTP_RESET) c->Close();
        }
    }
    uint64_t now = GetTickCount64();
    if (!items_.empty() &&
        (now - lastActivity_ >= kInactiveRegisterMs || now - lastRegistration_ >= kRegisterAgainMs))
        RegisterNow();
    // Goes through the pool because stopping the timer from inside its own callback would mean
    // waiting for itself.
    if (items_.empty()) (void)QueueWorkItem(this, &BatchTask::IdleCheck);
}

void BatchTask::IdleCheck() {
    if (!lock_.TryEnter()) return;
    ScopedLock g(lock_, kAdoptLock);
    // Checked again, as an item may have been added since the tick queued this call. If lock_ was
    // busy, a later tick queues another check.
    if (!items_.empty()) return;
    // Under lock_, so no item can come between: a running tick only tries lock_.
    timer_.Stop();
    scheduler_->Unregister(this);
}

void BatchTask::QueueSchedulingPass() {
    (void)QueueWorkItem(this, &BatchTask::SchedulingPass);
}

void BatchTask::SchedulingPass() {
    ScopedLock g(lock_);
    SchedulingPassLocked();
}

// Called with lock_ held. Fails items at the head of waiting_ that no site can serve and stops at
// the first that has one; those behind it are looked at once they reach the head.
void BatchTask::SchedulingPassLocked() {
    if (schedulingPass_.exchange(true)) return;
    while (!waiting_.empty()) {
        Item& first = *waiting_.front();
        if (HasUsableSite(first)) break;
        Finish(first, BATCH_FAILED);
    }
    // Gives a report that could not be queued earlier another chance.
    if (!finished_.empty()) QueueReport();
    schedulingPass_ = false;
}

// reporting_ allows one Report at a time, so events come in the order of finished_. It is cleared
// when queueing fails, or no later call would try again.
void BatchTask::QueueReport() {
    if (reporting_.exchange(true)) return;
    if (Failed(QueueWorkItem(this, &BatchTask::Report))) reporting_ = false;
}

void BatchTask::Report() {
    for (;;) {
        RefPtr<IMemoryFileItem> item;
        RefPtr<ITaskSink> sink;
        std::string url;
        HRESULT result;
        {
            ScopedLock g(lock_);
            // The empty check and the reset of reporting_ happen under one hold of lock_: an item
            // finished later finds the flag clear and queues a new Report instead of being left
            // behind.
            if (finished_.empty()) {
                reporting_ = false;
                return;
            }
            Item& r = *finished_.front();
            Unlink(r);
            // r.result of a completed item may still hold the error of an earlier site, so success
            // is reported from the state and not from that code.
            if (r.state == BATCH_DONE)
                result = r.result == UPD_E_DONE_BEFORE ? UPD_E_DONE_BEFORE : S_OK;
            else
                result = Failed(r.result) ? r.result : E_FAIL;
            item = std::move(r.item);
            url = r.url;
            sink = sink_;
            // Destroys r, so item and url were taken out before. With the slot gone, the sink may
            // add the same URL again from its callback.
            items_.erase(url);
        }
        // Finish runs without lock_, so it does not hold up the connection callbacks. An item that
        // is not complete afterwards is reported as E_FAIL.
        if (Succeeded(result)) {
            result = item->Finish();
            if (Succeeded(result) && !item->IsComplete()) result = E_FAIL;
        }
        if (LogEnabled(logFlags_, LOGF_HTTP_TASK))
            LogWrite(logFlags_, "BATCH - %s %s", GetErrorText(result), url.c_str());
        if (sink) sink->OnTaskEvent(static_cast<IBatchTask*>(this), url.c_str(), result);
    }
}

}  // namespace updater
