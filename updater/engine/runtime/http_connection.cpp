#include "updater/engine/runtime/http_connection.h"

#include <algorithm>
#include <cstdio>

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

HttpConnection::HttpConnection(IConnectionScheduler* scheduler, uint32_t ip, uint16_t port)
    : scheduler_(scheduler), ip_(ip), port_(port) {
    if (scheduler_) scheduler_->AddRef();
    uint32_t now = GetTickCount();
    sinkTaken_ = idleSince_ = lastRequestSent_ = lastDataReceived_ = now;
    header_.SetFlags(HTTP_STREAM_BODY);
    header_.SetOwner(this);
    header_.SetUserAgent(kHttpUserAgent);
    char host[kEndpointTextSize];
    FormatHostPort(host, sizeof(host), ip_, port_);
    header_.SetHost(host);
}

HttpConnection::~HttpConnection() {
    if (sink_) sink_->Release();
    if (scheduler_) scheduler_->Release();
}

void HttpConnection::ScheduleNext() {
    if (Failed(QueueWorkItem(this, &HttpConnection::StartNextRequest))) Close();
}

IHttpSink* HttpConnection::CurrentSink() {
    SpinLockGuard g(requestLock_);
    if (sink_) sink_->AddRef();
    return sink_;
}

void HttpConnection::StartNextRequest() {
    std::lock_guard<std::mutex> serial(scheduleMutex_);
    IHttpSink* borrower = scheduler_->GetRequester(this);
    IHttpSink* previous = nullptr;
    bool same = false;
    {
        SpinLockGuard g(requestLock_);
        if (borrower == sink_) {
            same = true;
        } else {
            previous = std::exchange(sink_, nullptr);
            idleSince_ = GetTickCount();
        }
    }
    if (same) {
        if (borrower) borrower->Release();
        return;
    }
    if (previous) {
        previous->OnEnded(this);
        previous->Release();
    }
    if (!borrower) return;

    requestResult_ = S_OK;
    bool reuse = false;
    int32_t state = State();
    if (state != SOCKET_IDLE) {
        if (state != SOCKET_OPEN || closeAfter_.load() || requestState_.load() != REQUEST_IDLE) {
            borrower->Release();
            scheduler_->OnConnectionEnded(this);
            return;
        }
        reuse = true;
    }
    {
        SpinLockGuard g(requestLock_);
        sink_ = borrower;  // the reference from GetRequester
        sinksServed_.fetch_add(1);
        sinkTaken_ = GetTickCount();
        header_.RequestBuffer().Rewind();
        failureReported_ = false;
    }
    if (!reuse) {
        SocketAddress proxy = scheduler_->Proxy();
        HRESULT hr;
        if (HasProxy(proxy)) {
            char prefix[50] = "http://";
            FormatHostPort(prefix + 7, sizeof(prefix) - 7, ip_, port_);
            {
                SpinLockGuard g(requestLock_);
                header_.SetUrlPrefix(prefix);
            }
            hr = ConnectTo(proxy.ip, proxy.port);
        } else {
            hr = ConnectTo(ip_, port_);
        }
        if (Failed(hr) && hr != E_PENDING) {
            IHttpSink* dropped;
            {
                SpinLockGuard g(requestLock_);
                dropped = std::exchange(sink_, nullptr);
            }
            if (dropped) dropped->Release();
            scheduler_->OnConnectionEnded(this);
        }
        return;  // OnConnected follows
    }
    borrower->AddRef();
    HandleSinkResult(borrower, borrower->OnConnected(this));
    borrower->Release();
}

bool HttpConnection::OnConnected(HRESULT result) {
    connectResult_ = result;
    bool open = State() == SOCKET_OPEN;
    if (open) scheduler_->NoteConnected(this);
    IHttpSink* sink = CurrentSink();
    if (sink && open) {
        HandleSinkResult(sink, sink->OnConnected(this));
    } else {
        scheduler_->OnConnectionEnded(this);
    }
    if (sink) sink->Release();
    return true;
}

void HttpConnection::OnClosed(HRESULT /*reason*/) {
    scheduler_->OnConnectionEnded(this);
}

void HttpConnection::HandleSinkResult(IHttpSink* sink, HRESULT result) {
    if (result == UPD_E_HTTP_RESET) {
        Close();
    } else if (Failed(result) && result != UPD_E_HTTP_REUSE && sink) {
        scheduler_->DropEndpoint(sink, ip_, port_);
    }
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

void HttpConnection::EndResponse(IHttpSink* sink) {
    (void)sink;
    requestState_ = REQUEST_IDLE;
    if (requestResult_.load() == UPD_E_HTTP_REUSE) requestResult_ = S_OK;
}

int HttpConnection::OnData(char* data, int length) {
    lastDataReceived_ = GetTickCount();
    IHttpSink* sink = CurrentSink();
    if (!sink) {
        scheduler_->OnConnectionEnded(this);
        return 0;
    }
    const char* p = data;
    int left = length;
    while (left > 0) {
        HRESULT result;
        if (!header_.InProgress()) {
            HRESULT r = header_.Feed(this, &p, &left);
            if (r == S_FALSE) {
                if (left >= kMaxResponseHead) {
                    requestResult_ = UPD_E_HTTP_PARSE;
                    Close();
                    scheduler_->OnConnectionEnded(this);
                    break;
                }
                sink->Release();
                return left;  // parsed again from the start when more arrives
            }
            if (r != S_OK) {
                requestResult_ = Failed(r) ? r : UPD_E_HTTP_PARSE;
                Close();
                scheduler_->OnConnectionEnded(this);
                break;
            }
            int status = header_.StatusCode();
            if (status >= 100 && status < 200) continue;  // an interim answer: the real one follows
            if (header_.CloseAfterResponse()) closeAfter_ = true;
            responsesReceived_.fetch_add(1);
            requestResult_ = S_OK;
            failureReported_ = false;
            requestState_ = REQUEST_HEAD;
            result = sink->OnResponseHead(this);
            int count = header_.LastPieceLength() - header_.HeadLength();
            if (count > 0 && Succeeded(result))
                result = std::min(result, sink->OnBody(this, header_.BodyStart(), 0, count));
        } else {
            HRESULT r = header_.Feed(this, &p, &left);
            if (r != S_OK) {
                requestResult_ = Failed(r) ? r : UPD_E_HTTP_PARSE;
                Close();
                scheduler_->OnConnectionEnded(this);
                break;
            }
            requestState_ = REQUEST_HEAD;
            result = S_OK;
            if (Succeeded(requestResult_.load()) && header_.LastPieceLength() > 0)
                result = sink->OnBody(this, header_.LastPiece(), header_.LastPieceOffset(),
                                      header_.LastPieceLength());
        }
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
            HandleSinkResult(sink, combined);
        }
        if (complete) {
            EndResponse(sink);
            if (closeAfter_.load()) {
                Close();
                break;
            }
        }
    }
    sink->Release();
    return 0;
}

}  // namespace updater
