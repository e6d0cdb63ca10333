// Keeps a torrent download's metainfo current: asks the sites for
// "<url>.torrent" with a conditional GET that names the MD5 of the copy the
// download holds ("if-none-match-md5"), over two lent connections at first
// and one once a reply is taken, again every 120 s, and hands the result to
// its host: an empty body for "not modified", else the downloaded bytes.
//
// A reply without "content-md5" whose length equals the held copy's counts
// as not modified without its bytes being compared: a standard server sends
// no digest, so a changed .torrent of the same length is not picked up. That
// is the sites' convention (they send the digest), and it saves the download
// of an unchanged file on every cycle.
//
// Where this differs from a plain reading of the updater's rules:
// - The host is called after the updater's lock is left: the host stops the
//   updater under its own lock, so the other order would deadlock.
// - A request that has had no activity for 60 s is closed on the tick also
//   when no head has come yet (the scheduler has no request time-out).
// - Once a reply has been handed over, the tick gives the cycle's
//   connections back, so the next cycle's GETs go out on fresh lends.
// - Each endpoint is asked once per cycle: a connection lent again after a
//   close waits for the next cycle, so a site that drops every request is
//   not asked again at once.
// - Times are 64-bit ticks.
//
// Threads: entered from connection events (pool threads), the 2 s timer and
// the host (Start, Stop). lock_ guards every member below it; under lock_
// the updater calls the scheduler (which never calls back under its own
// lock) and closes or sends on connections, never the host. The timer never
// waits for lock_: ten tries with 1 ms real-time pauses.
#pragma once

#include <cstdint>
#include <vector>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/http_connection.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/log.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/runtime/string.h"
#include "updater/engine/tasks/connection_scheduler.h"

namespace updater {

inline constexpr int64_t kMetainfoBodyLimit = 4 * 1024 * 1024;
inline constexpr DWORD kMetainfoTickMs = 2000;
inline constexpr uint64_t kMetainfoCycleMs = 120000;
inline constexpr uint32_t kMetainfoStallMs = 60000;
inline constexpr int32_t kMetainfoFirstConnections = 2;

class MetainfoUpdater;

// What the updater needs of the download it serves. GetSiteRegistry and
// GetLogFlags are lock-free reads and may come under the updater's lock; the
// other calls come without it.
class IMetainfoHost {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    // The sites to ask (no reference added; alive while the host is).
    virtual IEntryRegistry* GetSiteRegistry() = 0;
    virtual uint32_t GetLogFlags() = 0;
    // The metainfo held now: false when none, else its length and the 32
    // lower-case hexadecimal digits of its MD5.
    virtual bool GetHeldMetainfo(int32_t* length, char md5Hex[33]) = 0;
    // A reply: an empty body keeps the held metainfo. A failure means the
    // host refused it.
    virtual HRESULT OnMetainfo(MetainfoUpdater* updater, const uint8_t* body, uint32_t length) = 0;
    virtual ~IMetainfoHost() = default;
};

class MetainfoUpdater : public RefObject, public IHttpSink {
public:
    // |url| is the download's request path on the sites.
    MetainfoUpdater(IMetainfoHost* host, ConnectionScheduler* scheduler, const char* url);

    HRESULT Start();
    void Stop();
    const char* RequestPath() const { return requestPath_.Text(); }

    // IHttpSink
    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    HRESULT OnConnected(HttpConnection* connection) override;
    void OnEnded(HttpConnection* connection) override;
    HRESULT OnResponseHead(HttpConnection* connection) override;
    HRESULT OnBody(HttpConnection* connection, const char* data, int64_t offset, int length) override;

protected:
    ~MetainfoUpdater() override;

private:
    static void OnTimer(void* context);
    void OnTick();
    void TickBody();          // under lock_
    void TakeHeldMetainfo();  // outside lock_
    // False when the connection's endpoint was asked in this cycle already.
    bool MarkAsked(HttpConnection* c);  // under lock_
    bool Logs() { return LogEnabled(host_->GetLogFlags(), LOGF_METAINFO); }
    // Hands the reply to the host, outside lock_ (an empty body: not modified).
    void Apply(HttpConnection* connection, const uint8_t* body, uint32_t length);

    RefPtr<IMetainfoHost> host_;
    RefPtr<ConnectionScheduler> scheduler_;
    QueueTimer timer_;
    String requestPath_;

    CriticalSection lock_;
    bool started_ = false;
    bool haveMetainfo_ = false;
    int32_t metainfoLength_ = 0;
    char metainfoMd5_[33] = {};
    ByteBuffer body_;
    HttpConnection* current_ = nullptr;  // not counted: cleared in its OnEnded
    // Lent connections between OnConnected and OnEnded (not counted).
    std::vector<HttpConnection*> held_;
    std::vector<uint64_t> asked_;  // endpoints asked in this cycle
    uint64_t lastCycle_ = 0;
    bool replied_ = false;  // the cycle's reply went to the host
};

}  // namespace updater
