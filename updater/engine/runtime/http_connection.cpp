/*
 * Runs one client connection from connect to close and passes it from one borrowing sink to the
 * next. StartNextRequest asks the scheduler for the borrower, lets the old sink go and either
 * offers the open connection at once or starts a connect that OnConnected finishes. The sink then
 * composes and sends, and OnData parses what comes back, hands heads and body pieces to the sink
 * and folds its answers into requestResult_. Socket events and the work item pass through the gate
 * one at a time, while requestLock_ guards the sink pointer and the request buffer.
 */
#include "updater/engine/runtime/http_connection.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <utility>

#include "platform/base/clock.h"
#include "updater/engine/runtime/queue_timer.h"

namespace updater {

namespace {

bool HasProxy(const SocketAddress& proxy) {
    return proxy.ip != 0 && proxy.ip != 0xFFFFFFFFu && proxy.port != 0;
}

// "a.b.c.d", then ":port" unless the port is 80.
void FormatHostPort(char* out, size_t size, uint32_t ip, uint16_t port) {
    int n = std::snprintf(out, size, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    if (port != 80 && n > 0 && static_cast<size_t>(n) < size) std::snprintf(out + n, size - n, ":%u", port);
}

}  // namespace

// Holds the event gate for one socket event or the work item.
class HttpConnection::EventScope {
public:
    explicit EventScope(HttpConnection& c) : c_(c) { c_.EnterEvent(); }
    // For the work item, which entered with EnterEventOrDefer.
    EventScope(HttpConnection& c, AdoptLockTag) : c_(c) {}
    ~EventScope() { c_.LeaveEvent(); }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    HttpConnection& c_;
};

HttpConnection::HttpConnection(IConnectionScheduler* scheduler, uint32_t ip, uint16_t port)
    : scheduler_(scheduler), ip_(ip), port_(port) {
    uint32_t now = GetTickCount();
    sinkTaken_ = idleSince_ = lastRequestSent_ = lastDataReceived_ = now;
    header_.SetFlags(HTTP_STREAM_BODY);
    header_.SetOwner(this);
    header_.SetUserAgent(kHttpUserAgent);
    char host[kEndpointTextSize];
    FormatHostPort(host, sizeof(host), ip_, port_);
    header_.SetHost(host);
}

HttpConnection::~HttpConnection() = default;

// The mutex is held just while the gate's fields change, not during the event itself. A thread
// that entered twice would wait for itself, which the assert catches in debug builds.
void HttpConnection::EnterEvent() {
    std::unique_lock<std::mutex> g(gateMutex_);
    assert(gateHolder_ != std::this_thread::get_id() && "an event of this connection inside another");
    gateFree_.wait(g, [this] { return !gateBusy_; });
    gateBusy_ = true;
    gateHolder_ = std::this_thread::get_id();
}

// Does not wait for the running event, so the pool thread is free again. Several refusals during
// one event set the same flag and lead to a single new run.
bool HttpConnection::EnterEventOrDefer() {
    std::lock_guard<std::mutex> g(gateMutex_);
    if (gateBusy_) {
        nextDeferred_ = true;
        return false;
    }
    gateBusy_ = true;
    gateHolder_ = std::this_thread::get_id();
    return true;
}

void HttpConnection::LeaveEvent() {
    bool again;
    {
        std::lock_guard<std::mutex> g(gateMutex_);
        gateBusy_ = false;
        gateHolder_ = {};
        // Taken under the same lock that opens the gate: a work item either finds the gate free or
        // has its request seen here.
        again = std::exchange(nextDeferred_, false);
    }
    gateFree_.notify_all();
    if (again) ScheduleNext();
}

void HttpConnection::ScheduleNext() {
    if (Failed(QueueWorkItem(this, &HttpConnection::StartNextRequest))) Close();
}

RefPtr<IHttpSink> HttpConnection::CurrentSink() {
    SpinLockGuard g(requestLock_);
    return sink_;
}

// Two nulls count as the same sink, so an unlent connection without a borrower returns false. The
// old reference moves out to the caller, so that its release, which may destroy the sink, happens
// after the lock is dropped.
bool HttpConnection::LetSinkGo(IHttpSink* borrower, RefPtr<IHttpSink>* previous) {
    SpinLockGuard g(requestLock_);
    if (borrower == sink_.get()) return false;
    *previous = std::move(sink_);
    idleSince_ = GetTickCount();
    return true;
}

void HttpConnection::StartNextRequest() {
    if (!EnterEventOrDefer()) return;
    EventScope event(*this, kAdoptLock);
    // GetRequester returns a reference already counted for the caller, so it is adopted rather
    // than counted again.
    auto borrower = RefPtr<IHttpSink>::Adopt(scheduler_->GetRequester(this));
    RefPtr<IHttpSink> previous;
    if (!LetSinkGo(borrower.get(), &previous)) return;
    if (previous) {
        // sink_ is already null here, and the new borrower is installed only after this call, so
        // the old sink's last call comes before the new one's first.
        previous->OnEnded(this);
        previous.Reset();
    }
    if (!borrower) return;

    requestResult_ = S_OK;
    bool reuse = false;
    int32_t state = State();
    if (state != SOCKET_IDLE) {
        // An open socket can be lent again only between responses, and only if no response has
        // asked for a close; otherwise the scheduler is told that the connection is over.
        if (state != SOCKET_OPEN || closeAfter_.load() || requestState_.load() != REQUEST_IDLE) {
            borrower.Reset();
            scheduler_->OnConnectionEnded(this);
            return;
        }
        reuse = true;
    }
    {
        SpinLockGuard g(requestLock_);
        // This is set before the sink is called, because it may send from inside OnConnected.
        // Streaming is restored in case the previous sink chose whole bodies.
        sink_ = borrower;
        sinksServed_.fetch_add(1);
        sinkTaken_ = GetTickCount();
        header_.RequestBuffer().Rewind();
        header_.SetFlags(header_.Flags() | HTTP_STREAM_BODY);
        failureReported_ = false;
    }
    if (reuse) {
        HandleSinkResult(borrower.get(), borrower->OnConnected(this));
        return;
    }
    HRESULT hr = Connect();
    if (Failed(hr) && hr != E_PENDING) {
        {
            SpinLockGuard g(requestLock_);
            // borrower still holds a reference, so this cannot destroy the sink while the spin
            // lock is held.
            sink_.Reset();
        }
        scheduler_->OnConnectionEnded(this);
    }
    // A started connect ends in OnConnected.
}

HRESULT HttpConnection::Connect() {
    SocketAddress proxy = scheduler_->Proxy();
    if (!HasProxy(proxy)) return ConnectTo(ip_, port_);
    char prefix[50] = "http://";
    FormatHostPort(prefix + 7, sizeof(prefix) - 7, ip_, port_);
    {
        SpinLockGuard g(requestLock_);
        header_.SetUrlPrefix(prefix);
    }
    return ConnectTo(proxy.ip, proxy.port);
}

bool HttpConnection::OnConnected(HRESULT result) {
    EventScope event(*this);
    connectResult_ = result;
    // The socket state decides, not the result, which is only stored for readers. An open
    // connection without a sink is ended as well.
    bool open = State() == SOCKET_OPEN;
    if (open) scheduler_->NoteConnected(this);
    RefPtr<IHttpSink> sink = CurrentSink();
    if (sink && open) {
        HandleSinkResult(sink.get(), sink->OnConnected(this));
    } else {
        scheduler_->OnConnectionEnded(this);
    }
    return true;
}

// The sink hears nothing here; its OnEnded comes from StartNextRequest once the scheduler names
// another borrower or none.
void HttpConnection::OnClosed(HRESULT /*reason*/) {
    EventScope event(*this);
    scheduler_->OnConnectionEnded(this);
}

void HttpConnection::HandleSinkResult(IHttpSink* sink, HRESULT result) {
    if (result == UPD_E_HTTP_RESET) {
        Close();
    } else if (Failed(result) && result != UPD_E_HTTP_REUSE && sink) {
        scheduler_->DropEndpoint(sink, ip_, port_);
    }
}

void HttpConnection::SetWholeBody(bool whole) {
    uint32_t flags = header_.Flags();
    header_.SetFlags(whole ? flags & ~HTTP_STREAM_BODY : flags | HTTP_STREAM_BODY);
}

HRESULT HttpConnection::BeginRequest(const char* path, const char* method) {
    SpinLockGuard g(requestLock_);
    return header_.BeginRequest(path, method);
}

HRESULT HttpConnection::AddHeader(const char* name, const char* value) {
    SpinLockGuard g(requestLock_);
    return header_.AddHeader(name, value);
}

HRESULT HttpConnection::AppendCommonHeaders() {
    SpinLockGuard g(requestLock_);
    header_.RequestBuffer().AppendString("Accept: */*\r\nConnection: Keep-Alive\r\n");
    return header_.ComposeError();
}

HRESULT HttpConnection::EndHead() {
    SpinLockGuard g(requestLock_);
    header_.RequestBuffer().AppendString("\r\n");
    return header_.ComposeError();
}

HRESULT HttpConnection::SendRequestBuffer() {
    HRESULT hr = header_.ComposeError();
    if (Failed(hr)) return hr;
    requestsSent_.fetch_add(1);
    lastRequestSent_ = GetTickCount();
    // Set before Send, since the response may be handled on another thread before Send returns,
    // and a later store would overwrite the state OnData had set.
    requestState_ = REQUEST_SENT;
    ByteBuffer& b = header_.RequestBuffer();
    return Send(b.Begin(), static_cast<int>(b.Size()), 0, 0, 0);
}

HRESULT HttpConnection::SendComposed() {
    SpinLockGuard g(requestLock_);
    return SendRequestBuffer();
}

HRESULT HttpConnection::SendGet(const char* path) {
    SpinLockGuard g(requestLock_);
    HRESULT hr = header_.BeginRequest(path, "GET");
    if (Failed(hr)) return hr;
    header_.RequestBuffer().AppendString("\r\n");
    // requestLock_ is held from the request line to the send, so parts from another thread cannot
    // mix in. SendComposed would take the lock a second time.
    return SendRequestBuffer();
}

HRESULT HttpConnection::SendConditionalGet(const char* path, const char* md5Text) {
    SpinLockGuard g(requestLock_);
    HRESULT hr = header_.BeginRequest(path, "GET");
    if (Failed(hr)) return hr;
    header_.RequestBuffer().AppendString("Accept: */*\r\nConnection: Keep-Alive\r\n");
    if (md5Text && *md5Text) header_.AddHeader("if-none-match-md5", md5Text);
    header_.RequestBuffer().AppendString("\r\n");
    return SendRequestBuffer();
}

void HttpConnection::EndOnBadResponse(HRESULT result) {
    // OnData can pass S_FALSE, which is no failure, so it is recorded as UPD_E_HTTP_PARSE. The
    // result is stored first, so that the scheduler can read it when called.
    requestResult_ = Failed(result) ? result : UPD_E_HTTP_PARSE;
    Close();
    scheduler_->OnConnectionEnded(this);
}

// A new response begins at *data: parses its head and hands it, with the body
// bytes that came along, to |sink| (whose combined answer goes to *result).
HttpConnection::HeadStep HttpConnection::TakeHead(IHttpSink* sink, const char** data, int* length,
                                                  HRESULT* result) {
    // S_FALSE asks for more bytes: the rest of the head or, in whole-body mode, the rest of the
    // body. HeadLength() > 0 tells the two apart.
    HRESULT r = header_.Feed(this, data, length);
    bool whole = WholeBody();
    if (r == S_FALSE && whole && header_.HeadLength() > 0 &&
        (header_.ContentLength() > kMaxWholeBody || header_.BodyKind() == HttpBody::kToClose)) {
        EndOnBadResponse(UPD_E_HTTP_MESSAGE_TOO_LARGE);  // known before the bytes come
        return HeadStep::kEnded;
    }
    // Waiting bytes are capped at 20480 when streaming and at 20480 + 65536 = 86016 for whole
    // bodies; at the cap, S_FALSE becomes an error below.
    if (r == S_FALSE && *length < (whole ? kMaxResponseHead + kMaxWholeBody : kMaxResponseHead))
        return HeadStep::kWait;
    // Every head counts against the limit, also one that came in a single piece.
    if (r != S_OK || header_.HeadLength() > kMaxResponseHead) {
        bool bodyTooLong = r == S_FALSE && whole && header_.HeadLength() > 0;
        EndOnBadResponse(Failed(r) ? r : bodyTooLong ? UPD_E_HTTP_MESSAGE_TOO_LARGE : UPD_E_HTTP_PARSE);
        return HeadStep::kEnded;
    }
    int status = header_.StatusCode();
    if (status >= 100 && status < 200) return HeadStep::kInterim;  // the real answer follows
    if (header_.CloseAfterResponse()) closeAfter_ = true;
    responsesReceived_.fetch_add(1);
    requestResult_ = S_OK;
    failureReported_ = false;
    requestState_ = REQUEST_HEAD;
    *result = sink->OnResponseHead(this);
    // A whole chunked body was decoded elsewhere: its length is the content length.
    int count =
        whole ? static_cast<int>(header_.ContentLength()) : header_.LastPieceLength() - header_.HeadLength();
    // When streaming, the piece includes the head: 500 bytes with a 200-byte head leave 300 for
    // the body. Failed HRESULTs are negative, so std::min keeps a failure over a success.
    if (count > 0 && Succeeded(*result))
        *result = std::min(*result, sink->OnBody(this, header_.BodyStart(), 0, count));
    return HeadStep::kTaken;
}

// Returns how many trailing bytes are to be kept for the next receive. One receive may hold the
// end of one response and the start of another, so the loop goes on until nothing is left or the
// connection ends.
int HttpConnection::OnData(char* data, int length) {
    EventScope event(*this);
    lastDataReceived_ = GetTickCount();
    RefPtr<IHttpSink> sink = CurrentSink();
    if (!sink) {
        scheduler_->OnConnectionEnded(this);
        return 0;
    }
    const char* p = data;
    int left = length;
    while (left > 0) {
        HRESULT result = S_OK;
        if (!header_.InProgress()) {
            HeadStep step = TakeHead(sink.get(), &p, &left, &result);
            if (step == HeadStep::kWait) return left;  // parsed again from the start when more arrives
            if (step == HeadStep::kEnded) break;
            if (step == HeadStep::kInterim) continue;
        } else {
            HRESULT r = header_.Feed(this, &p, &left);
            if (r != S_OK) {
                EndOnBadResponse(r);
                break;
            }
            requestState_ = REQUEST_HEAD;
            // After a failure the sink gets no further pieces of this response, but Feed still
            // consumes them, so that parsing can reach its end.
            if (Succeeded(requestResult_.load()) && header_.LastPieceLength() > 0)
                result = sink->OnBody(this, header_.LastPiece(), header_.LastPieceOffset(),
                                      header_.LastPieceLength());
        }
        // The lowest value stays, so a failure from one piece survives S_OK from later ones.
        HRESULT combined = std::min(requestResult_.load(), result);
        requestResult_ = combined;
        bool complete = !header_.InProgress();
        requestState_ = complete ? REQUEST_IDLE : REQUEST_BODY;
        if (combined == UPD_E_HTTP_RESET) {
            Close();
            break;
        }
        if (Failed(combined) && combined != UPD_E_HTTP_REUSE && !failureReported_) {
            failureReported_ = true;
            HandleSinkResult(sink.get(), combined);
        }
        if (complete) {
            // The unwanted body has been read to its end, so the connection counts as good again.
            if (requestResult_.load() == UPD_E_HTTP_REUSE) requestResult_ = S_OK;
            if (closeAfter_.load()) {
                Close();
                break;
            }
        }
    }
    return 0;
}

}  // namespace updater
