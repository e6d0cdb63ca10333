// The version query: one small GET with the installed client version to a
// few sites of the site list at once; the answer with the largest serial is
// taken once two agree or 2 s have passed. Without any answer for 10 s the
// next proxy is tried: the configured one first, then a direct connection,
// the system's HTTP proxy, and once the best-scoring of those.
//
// Where this differs from the plain design:
// - Each connection yields at most one answer: it is closed after its first
//   complete response, so a second (pipelined) response is never mixed in.
// - Proxy candidates are compared lower-cased, also when counting.
// - A proxy host name is resolved on a pool thread, never under the lock;
//   until it is known no connection is opened.
// - With a signing key set, an answer counts only when its "x-signature"
//   header (128 hex digits) is a valid Ed25519 signature over the body, and a
//   serial below the last applied one is refused (no rollback).
// - An answer must carry its length (Content-Length or chunks): a body that
//   lasts to the close cannot be told from a cut one.
//
// Threads: connection events arrive on completion threads and take lock_;
// the 100 ms timer tries lock_ and skips a busy tick. Every member below
// lock_ is guarded by it; a connection's result, answer and answer time too.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/http_header.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/socket.h"
#include "updater/engine/runtime/string.h"
#include "updater/engine/tasks/entry_registry.h"
#include "updater/service/endpoint.h"

namespace updater {

inline constexpr char kVersionQueryPath[] = "/ps/vmyx/cver";
inline constexpr char kUserAgent[] = "Dunmar";
inline constexpr DWORD kQueryTickMs = 100;
inline constexpr uint32_t kAgreeWaitMs = 2000;
inline constexpr uint32_t kProxyWaitMs = 10000;
inline constexpr int kMaxPendingAnswer = 4096;  // bytes of an unfinished answer
inline constexpr HRESULT UPD_E_NOT_CURRENT = static_cast<HRESULT>(0x8205001B);

enum QueryState { QUERY_IDLE = 0, QUERY_RUNNING = 1, QUERY_ANSWERED = 2 };

class VersionQuery;

class VersionQueryConnection : public SocketConnection {
public:
    VersionQueryConnection(VersionQuery* query, const char* proxy, uint32_t ip, uint16_t port);

    bool OnConnected(HRESULT result) override;
    void OnClosed(HRESULT reason) override;
    int OnData(char* data, int length) override;

    // Finished: the connect failed, the answer was refused, or it is here.
    bool IsFinished() const { return (Failed(result) && result != E_PENDING) || answerTime != 0; }

    const String proxy;  // as given; compared lower-cased
    const uint32_t ip;
    const uint16_t port;
    HRESULT result = E_PENDING;
    HttpHeader header;  // the request, then the response (receive path only)
    ByteBuffer answer;
    uint32_t answerTime = 0;  // seconds; 0 until a valid answer

protected:
    ~VersionQueryConnection() override = default;

private:
    RefPtr<VersionQuery> query_;
};

struct ProxyCandidate {
    String text;  // lower-cased
    int32_t connections = 0;
    int32_t answers = 0;
};

class VersionQuery : public RefObject {
public:
    VersionQuery();

    virtual void Stop();
    // UPD_E_ALREADY_INITIALIZED while running.
    virtual HRESULT Start(IEntryRegistry* sites, const char* proxy, uint32_t clientVersion);
    virtual void OnTimer();
    virtual void OnResult(VersionQueryConnection* connection);

    void OnConnected(VersionQueryConnection* connection, HRESULT result);
    HRESULT OnResponse(VersionQueryConnection* connection);
    void OnClosed(VersionQueryConnection* connection, HRESULT reason);

    // 32 bytes; null: answers are not checked (an unsigned build).
    void SetSigningKey(const uint8_t* key);
    // The serial of the last applied answer; a signed answer below it is refused.
    void SetMinimumSerial(uint32_t serial);
    // The random start index of a connect round (rand by default).
    void SetRandom(uint32_t (*random)());

    int32_t GetState();
    void CopyAnswer(ByteBuffer& out);
    String CurrentProxy();
    std::vector<ProxyCandidate> Candidates();

protected:
    ~VersionQuery() override;

    CriticalSection lock_;
    int32_t state_ = QUERY_IDLE;
    ByteBuffer answer_;
    String currentProxy_;

private:
    static void TimerTick(void* context);
    void ResetProxies(const char* proxy);
    void UseProxy(const String& text);
    void ResolveProxy();
    void ConnectSites(int n);
    void OpenConnection(uint32_t ip, uint16_t port);
    void ComposeRequest(VersionQueryConnection* connection, bool absolute);
    bool NextProxy();
    bool GetSystemProxy(String* out);
    ProxyCandidate* FindCandidate(const String& lower);
    ProxyCandidate* AddCandidate(const String& lower);
    bool IsListed(VersionQueryConnection* connection) const;
    void CloseConnections();

    QueueTimer timer_;
    IEntryRegistry* sites_ = nullptr;
    std::vector<RefPtr<VersionQueryConnection>> connections_;  // by address, then port
    uint32_t startTick_ = 0;
    uint32_t lastConnectTick_ = 0;
    String initialProxy_;
    std::vector<ProxyCandidate> candidates_;  // by text, byte-wise
    bool noMoreProxies_ = false;
    uint32_t clientVersion_ = 0;
    Endpoint proxyEndpoint_;
    bool proxyResolved_ = true;
    uint32_t proxyGeneration_ = 0;
    bool signed_ = false;
    std::array<uint8_t, 32> key_{};
    uint32_t minimumSerial_ = 0;
    uint32_t (*random_)() = nullptr;
};

}  // namespace updater
