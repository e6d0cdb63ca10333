// One keep-alive HTTP/1.1 client connection to one site endpoint. Its owner,
// the connection scheduler, lends it to one request sink at a time; the
// connection connects (directly or through the owner's proxy), tells the sink
// when it may send, sends the sink's requests, parses the responses and
// streams their bodies to the sink with the body offset of each piece.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "updater/engine/runtime/http_header.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/runtime/socket.h"

namespace updater {

class HttpConnection;

// Whoever borrows a connection. Calls come from pool threads, and two
// connections lent to the same sink call it at the same time; the calls of
// one connection never overlap and come in order (OnEnded after the last
// OnBody), and a sink may send or hand the connection on from inside any of them.
class IHttpSink {
public:
    virtual void Destroy() = 0;
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    // The connection is connected, idle and lent to this sink: send now.
    virtual HRESULT OnConnected(HttpConnection* connection) = 0;
    // The connection is no longer lent to this sink.
    virtual void OnEnded(HttpConnection* connection) = 0;
    // The head of the response has been parsed (see the connection's header).
    virtual HRESULT OnResponseHead(HttpConnection* connection) = 0;
    // |length| body bytes starting |offset| bytes into the (decoded) body.
    virtual HRESULT OnBody(HttpConnection* connection, const char* data, int64_t offset, int length) = 0;
    virtual ~IHttpSink() = default;
};

// What a connection needs of the scheduler that owns it.
class IConnectionScheduler : public RefObject {
public:
    // The sink the connection is lent to now, with a new reference, or null.
    virtual IHttpSink* GetRequester(HttpConnection* connection) = 0;
    virtual void NoteConnected(HttpConnection* connection) = 0;
    // The connection closed or failed: it leaves service.
    virtual void OnConnectionEnded(HttpConnection* connection) = 0;
    // |requester| failed on the endpoint and gives it up.
    virtual void DropEndpoint(IHttpSink* requester, uint32_t ip, uint16_t port) = 0;
    // The HTTP proxy (ip 0 or 0xFFFFFFFF: none).
    virtual SocketAddress Proxy() = 0;
};

enum RequestState : int32_t {
    REQUEST_IDLE = 0,
    REQUEST_SENT = 1,  // a request was sent, no response head yet
    REQUEST_BODY = 2,  // a response body is in progress
    REQUEST_HEAD = 3,  // a response piece is being handed to the sink
};

// A response head longer than this, whole or cut, ends the connection.
inline constexpr int kMaxResponseHead = 20480;
// In whole-body mode a body longer than this ends the connection.
inline constexpr int kMaxWholeBody = 65536;
inline constexpr const char* kHttpUserAgent = "Dunmar";

// Threads: the socket events and the StartNextRequest work item run on pool
// threads, one at a time per connection (the event gate); they alone change
// the sink, parse responses and call sinks and the scheduler. Sinks compose
// and send from any thread under requestLock_, a leaf lock. The counters,
// times and states that others read are atomic.
class HttpConnection : public SocketConnection {
public:
    HttpConnection(IConnectionScheduler* scheduler, uint32_t ip, uint16_t port);

    // Queues StartNextRequest on the pool; the scheduler calls it whenever the
    // borrower may have changed. A failure to queue closes the connection.
    void ScheduleNext();
    // Lets the previous sink go and lends the connection to the scheduler's
    // borrower. Called while another event of the connection runs (a sink
    // handing the connection on from OnBody), it runs again after that event.
    void StartNextRequest();

    // Request sending, for the sink (from its OnConnected or later).
    // The request line, Host and User-Agent only.
    HRESULT SendGet(const char* path);
    // With the common lines and, for a non-empty text, "if-none-match-md5".
    HRESULT SendConditionalGet(const char* path, const char* md5Text);
    // Composing by parts, ended by SendComposed (the caller writes the empty
    // line). Each part takes the connection's request lock.
    HRESULT BeginRequest(const char* path, const char* method);
    HRESULT AddHeader(const char* name, const char* value);
    // "Accept: */*" and "Connection: Keep-Alive" (the Host line comes with
    // BeginRequest).
    HRESULT AppendCommonHeaders();
    HRESULT EndHead();  // the empty line
    HRESULT SendComposed();
    // Whole-body delivery: OnBody comes once per response with the whole
    // (decoded) body, which may hold at most kMaxWholeBody bytes; a body that
    // lasts to the close is refused in this mode. For the sink, from inside
    // its calls; every new sink starts with streaming delivery.
    void SetWholeBody(bool whole);
    bool WholeBody() const { return (header_.Flags() & HTTP_STREAM_BODY) == 0; }
    // UPD_E_HTTP_RESET closes the connection; any other failure except
    // UPD_E_HTTP_REUSE is reported as |sink|'s failure on this endpoint.
    void HandleSinkResult(IHttpSink* sink, HRESULT result);

    // What sinks and the scheduler read.
    uint32_t Ip() const { return ip_; }
    uint16_t Port() const { return port_; }
    int32_t UserValue() const { return userValue_.load(); }
    void SetUserValue(int32_t v) { userValue_ = v; }
    HRESULT ConnectResult() const { return connectResult_.load(); }
    int32_t RequestStateNow() const { return requestState_.load(); }
    bool CloseAfterResponse() const { return closeAfter_.load(); }
    HRESULT RequestResult() const { return requestResult_.load(); }
    // The response head; read it from OnResponseHead and OnBody.
    const HttpHeader& Header() const { return header_; }
    uint32_t SinkTaken() const { return sinkTaken_.load(); }
    uint32_t IdleSince() const { return idleSince_.load(); }
    uint32_t LastRequestSent() const { return lastRequestSent_.load(); }
    uint32_t LastDataReceived() const { return lastDataReceived_.load(); }
    int32_t SinksServed() const { return sinksServed_.load(); }
    int32_t RequestsSent() const { return requestsSent_.load(); }
    int32_t ResponsesReceived() const { return responsesReceived_.load(); }

    bool OnAttach() override { return true; }
    bool OnConnected(HRESULT result) override;
    void OnClosed(HRESULT reason) override;
    int OnData(char* data, int length) override;

protected:
    ~HttpConnection() override;

private:
    // The events that call sinks and the scheduler (the work item, connect,
    // receive, close) pass one at a time through this gate. It is no lock:
    // nothing a sink or the scheduler calls on the connection waits for it.
    class EventScope;
    void EnterEvent();
    // For the work item: false (and the work item is queued again when the
    // running event leaves) while another event runs.
    bool EnterEventOrDefer();
    void LeaveEvent();

    RefPtr<IHttpSink> CurrentSink();
    // Gives the current sink up (with idle since = now) when |borrower| is
    // another one; false when it is the same.
    bool LetSinkGo(IHttpSink* borrower, RefPtr<IHttpSink>* previous);
    HRESULT Connect();
    HRESULT SendRequestBuffer();  // under requestLock_
    enum class HeadStep {
        kWait,     // the head is cut: keep the bytes for the next receive
        kEnded,    // malformed or too long: the connection ended
        kInterim,  // a 1xx answer was skipped
        kTaken,    // handed to the sink
    };
    HeadStep TakeHead(IHttpSink* sink, const char** data, int* length, HRESULT* result);
    // A malformed or oversized response: the connection ends.
    void EndOnBadResponse(HRESULT result);

    RefPtr<IConnectionScheduler> scheduler_;
    std::atomic<int32_t> userValue_{0};
    const uint32_t ip_;
    const uint16_t port_;
    // A leaf lock: it guards the request buffer and the sink pointer, and is
    // never held while calling a sink or the scheduler.
    SpinLock requestLock_;
    std::mutex gateMutex_;
    std::condition_variable gateFree_;
    bool gateBusy_ = false;       // guarded by gateMutex_
    bool nextDeferred_ = false;   // guarded by gateMutex_
    std::thread::id gateHolder_;  // guarded by gateMutex_ (a debug check)
    std::atomic<HRESULT> connectResult_{E_PENDING};
    std::atomic<int32_t> requestState_{REQUEST_IDLE};
    RefPtr<IHttpSink> sink_;  // guarded by requestLock_; changed only inside an event
    std::atomic<HRESULT> requestResult_{S_OK};
    bool failureReported_ = false;  // inside events only: the response's failure went to the scheduler
    std::atomic<uint32_t> sinkTaken_, idleSince_, lastRequestSent_, lastDataReceived_;
    std::atomic<int32_t> sinksServed_{0}, requestsSent_{0}, responsesReceived_{0};
    HttpHeader header_;  // parsing inside events only; composing under requestLock_
    std::atomic<bool> closeAfter_{false};
};

// "a.b.c.d:port" of a connection's peer, for log lines.
struct EndpointText {
    char text[32];
    explicit EndpointText(const HttpConnection* c) {
        const uint32_t ip = c->Ip();
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
                      ip & 0xFF, c->Port());
    }
};

}  // namespace updater
