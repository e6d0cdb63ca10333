// Stand-ins around an HttpConnection for tests and benchmarks: a scheduler
// that lends one sink to every connection and closes connections that end,
// and a sink that records what it is told.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "testing/event_log.h"
#include "updater/engine/runtime/http_connection.h"

namespace testing_support {

using updater::HttpConnection;
using updater::IConnectionScheduler;
using updater::IHttpSink;
using updater::RefObject;
using updater::S_OK;
using updater::SocketAddress;

// Lends its one sink to every connection that asks and closes connections
// that end, as the engine's scheduler does.
class FakeScheduler : public IConnectionScheduler {
public:
    // The log is borrowed and must outlive the scheduler.
    explicit FakeScheduler(EventLog* log) : log_(log) {}
    IHttpSink* GetRequester(HttpConnection*) override {
        std::lock_guard<std::mutex> g(mutex_);
        // The reference is taken under the lock, so a Lend on another thread can't release the
        // sink before the caller has its own. The caller releases it; null means nothing is lent.
        if (sink_) sink_->AddRef();
        return sink_;
    }
    void NoteConnected(HttpConnection*) override { log_->Add("noted"); }
    void OnConnectionEnded(HttpConnection* c) override {
        // Logged before the close, so a test that waits for this event may wake before Close has
        // run.
        log_->Add("connection ended");
        c->Close();
    }
    void DropEndpoint(IHttpSink*, uint32_t, uint16_t) override { log_->Add("drop endpoint"); }
    SocketAddress Proxy() override { return proxy; }

    void Lend(IHttpSink* sink) {
        std::lock_guard<std::mutex> g(mutex_);
        // The new sink gains its reference before the old one loses its own; otherwise lending the
        // same sink again could destroy it. Lend(nullptr) ends the loan.
        if (sink) sink->AddRef();
        if (sink_) sink_->Release();
        sink_ = sink;
    }

    SocketAddress proxy{};

protected:
    ~FakeScheduler() override { Lend(nullptr); }

private:
    EventLog* log_;
    std::mutex mutex_;
    IHttpSink* sink_ = nullptr;
};

// Logs each callback and returns answers the test has set. The private destructor keeps it on the
// heap, where the last Release ends it. Set the public fields before a connection can use the
// sink.
class RecordingSink : public RefObject, public IHttpSink {
public:
    explicit RecordingSink(EventLog* log) : log_(log) {}
    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }

    HRESULT OnConnected(HttpConnection* c) override {
        log_->Add("sink connected");
        // Without a |send| function it asks for "/file.bin". The result of the request goes back
        // to the connection.
        return send ? send(c) : c->SendConditionalGet("/file.bin", nullptr);
    }
    void OnEnded(HttpConnection*) override { log_->Add("sink ended"); }
    HRESULT OnResponseHead(HttpConnection* c) override {
        log_->Add("head " + std::to_string(c->Header().StatusCode()));
        // The range line comes only when the response has that field, and after the head line:
        // "head 206", then "range bytes 0-9/10".
        if (const char* range = c->Header().Field("content-range")) log_->Add(std::string("range ") + range);
        return headAnswer;
    }
    HRESULT OnBody(HttpConnection*, const char* data, int64_t offset, int length) override {
        // Skips the copy and the log entry, so a large transfer costs neither memory nor events.
        // |bytes| grows only in this mode and stays 0 otherwise.
        if (discard) {
            bytes += length;
            return bodyAnswer;
        }
        {
            // The bytes are stored before the event is added, so a test that waits for the event
            // finds them in Body(). The lock ends with the block and is not held while the log
            // takes its own.
            std::lock_guard<std::mutex> g(mutex_);
            body.append(data, static_cast<size_t>(length));
        }
        // Offset, then length: 50 bytes at offset 100 give "body 100+50".
        log_->Add("body " + std::to_string(offset) + "+" + std::to_string(length));
        return bodyAnswer;
    }
    std::string Body() {
        std::lock_guard<std::mutex> g(mutex_);
        return body;
    }

    std::function<HRESULT(HttpConnection*)> send;
    bool discard = false;  // count body bytes only (benchmarks)
    std::atomic<int64_t> bytes{0};
    HRESULT headAnswer = S_OK;
    HRESULT bodyAnswer = S_OK;

private:
    ~RecordingSink() override = default;
    EventLog* log_;
    std::mutex mutex_;
    std::string body;
};

}  // namespace testing_support
