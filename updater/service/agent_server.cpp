/*
 * Serves one client program at a time over a loopback TCP listener. An accepted socket is checked
 * for its owner's uid, registered in a sorted list, and becomes the client with its hello,
 * displacing the one before. Received bytes pass from the connection to OnData(), which cuts them
 * into frames for Dispatch(). Frames go out as replies, from the one-second timer, or through the
 * Push operations, which queue them under pushLock_ and leave the sending to a work item.
 * Connections are refused until Start() has set a daemon.
 */
#include "updater/service/agent_server.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/path.h"
#include "updater/engine/runtime/url_coding.h"

namespace updater {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kAgentBacklog = 5;
constexpr DWORD kTimerMs = 1000;

int64_t Now() {
    return platform::GetClock().UnixSeconds();
}

// "0100007F:1F90" as the kernel prints an IPv4 end point.
bool ParseTcpEnd(const char* text, uint32_t* ip, uint16_t* port) {
    char* end = nullptr;
    const unsigned long raw = std::strtoul(text, &end, 16);
    // The address must be exactly eight hex digits. The kernel prints it as a raw 32-bit word, so
    // on a little-endian machine 0100007F needs ntohl to become 0x7F000001. The port is in host
    // order already: 1F90 is 8080.
    if (end != text + 8 || *end != ':') return false;
    const char* p = end + 1;
    const unsigned long value = std::strtoul(p, &end, 16);
    if (end != p + 4) return false;
    *ip = ntohl(static_cast<uint32_t>(raw));
    *port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

int64_t FindSocketUid(const char* table, const SocketAddress& local, const SocketAddress& remote) {
    if (!table) return -1;
    const char* line = std::strchr(table, '\n');  // the heading
    while (line && *++line) {
        const char* next = std::strchr(line, '\n');
        // The row is copied out so that sscanf cannot run on into the next one when fields are
        // lacking.
        const std::string row(line, next ? static_cast<size_t>(next - line) : std::strlen(line));
        char localText[64], remoteText[64];
        unsigned long uid = 0;
        // sl local rem st tx:rx tr:when retrnsmt uid
        if (std::sscanf(row.c_str(), " %*s %63s %63s %*s %*s %*s %*s %lu", localText, remoteText, &uid) ==
            3) {
            SocketAddress l{}, r{};
            if (ParseTcpEnd(localText, &l.ip, &l.port) && ParseTcpEnd(remoteText, &r.ip, &r.port) &&
                l.ip == local.ip && l.port == local.port && r.ip == remote.ip && r.port == remote.port)
                return static_cast<int64_t>(uid);
        }
        line = next;
    }
    return -1;
}

int64_t PeerSocketUid(const SocketAddress& peer, const SocketAddress& server) {
    FILE* f = std::fopen("/proc/net/tcp", "re");
    if (!f) return -1;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    std::fclose(f);
    // The peer's own socket: its local end is the peer, its remote end us.
    return FindSocketUid(text.c_str(), peer, server);
}

String ConfineAgentTarget(const char* folder, const char* target) {
    if (!folder || !target || !*target) return String();
    std::string base(folder);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string_view relative(target);
    if (relative.front() == '/') {
        // Only a whole leading folder name counts: with the base /srv/app, /srv/app/sub/a leaves
        // sub/a, while /srv/apple/x is refused because an l stands where the slash must be. The
        // size test keeps that index in range.
        if (relative.size() <= base.size() + 1 || relative.compare(0, base.size(), base) != 0 ||
            relative[base.size()] != '/')
            return String();
        relative.remove_prefix(base.size() + 1);
    }
    std::string out;
    // Absolute targets are relative by now, so both forms go through the same check, which also
    // refuses climbing out with "..".
    if (!platform::ConfinedPath(base, relative, &out)) return String();
    return String(out.c_str());
}

AgentConnection::AgentConnection(AgentServer* server) : server_(server) {}

bool AgentConnection::OnAttach() {
    return server_->Register(this);
}

void AgentConnection::OnClosed(HRESULT) {
    server_->Closed(this);
}

int AgentConnection::OnData(char* data, int length) {
    return server_->OnData(this, reinterpret_cast<const uint8_t*>(data), length);
}

AgentServer::AgentServer() : timer_(this, &AgentServer::TimerTick, this, QueueTimer::kGuarded) {}

AgentServer::~AgentServer() = default;

// Ends any earlier run first, even when |daemon| is null. The daemon is stored before Listen(),
// since connections are refused while daemon_ is null; a failure after that goes back through
// StopServer(), which releases it again.
HRESULT AgentServer::Start(IAgentDaemon* daemon) {
    StopServer();
    ScopedLock lock(lock_);
    if (!daemon) return E_INVALIDARG;
    daemon->AddRef();
    daemon_ = daemon;
    HRESULT hr = Listen(kLoopback, 0, kAgentBacklog);
    if (Succeeded(hr)) hr = timer_.Start(kTimerMs, kTimerMs, WT_EXECUTELONGFUNCTION);
    if (Failed(hr)) StopServer();
    return hr;
}

void AgentServer::StopServer() {
    // The timer waits for a running tick, which takes the lock: stop it first.
    timer_.Stop();
    std::vector<RefPtr<AgentConnection>> closing;
    {
        ScopedLock lock(lock_);
        Stop(/*wait*/ false);
        // DropClient() calls the daemon, so it has to run before daemon_ is released and cleared.
        if (client_ && daemon_) DropClient();
        for (AgentConnection* c : connections_) closing.emplace_back(c);
        connections_.clear();
        if (daemon_) daemon_->Release();
        daemon_ = nullptr;
        send_.Free();
    }
    for (auto& c : closing) c->Close();
    ScopedLock push(pushLock_);
    pushQueue_.Free();
}

void AgentServer::TimerTick(void* self) {
    auto* server = static_cast<AgentServer*>(self);
    // A tick that finds the lock taken is skipped, not delayed. That lets Start() call
    // StopServer() with the lock held, as no tick can block on it while timer_.Stop() waits.
    // OnTimer() enters the lock a second time on this thread, so it must be re-enterable.
    if (!server->lock_.TryEnter()) return;
    ScopedLock lock(server->lock_, kAdoptLock);
    server->OnTimer();
}

bool AgentServer::CreateConnection(SocketHandle socket, const SocketAddress& local,
                                   const SocketAddress& remote) {
    {
        // A first check before the table lookup. The lock is not held during that lookup, so
        // Register() tests both conditions again.
        ScopedLock lock(lock_);
        if (!daemon_ || static_cast<int>(connections_.size()) >= kAgentMaxConnections) return false;
    }
    // PeerSocketUid() gives -1 when the table cannot be read or has no matching row. |want| is
    // never negative, so both cases refuse the connection.
    const int64_t want = allowedUid_ >= 0 ? allowedUid_ : static_cast<int64_t>(geteuid());
    // Another user could set our proxy or have files written as us.
    if (remote.ip != kLoopback || PeerSocketUid(remote, local) != want) return false;
    RefPtr<AgentConnection> c = RefPtr<AgentConnection>::Adopt(new AgentConnection(this));
    return Succeeded(c->Attach(std::move(socket), local, remote));
}

bool AgentServer::Register(AgentConnection* c) {
    ScopedLock lock(lock_);
    if (!daemon_ || static_cast<int>(connections_.size()) >= kAgentMaxConnections) return false;
    // Kept in address order because IsListed() and Closed() use binary searches. The list holds
    // raw pointers, so it takes a reference of its own, which Closed() gives back on removing the
    // entry.
    connections_.insert(std::lower_bound(connections_.begin(), connections_.end(), c), c);
    c->AddRef();
    c->id = nextId_;
    // Ids stay positive: 0x7FFFFFFF is followed by 1.
    nextId_ = nextId_ == 0x7FFFFFFF ? 1 : nextId_ + 1;
    c->createdTime = Now();
    return true;
}

bool AgentServer::IsListed(AgentConnection* c) const {
    return std::binary_search(connections_.begin(), connections_.end(), c);
}

void AgentServer::Closed(AgentConnection* c) {
    ScopedLock lock(lock_);
    auto it = std::lower_bound(connections_.begin(), connections_.end(), c);
    if (it != connections_.end() && *it == c) {
        connections_.erase(it);
        c->Release();
    }
    if (client_.get() == c) DropClient();
}

void AgentServer::DropClient() {
    // client_ is emptied before Close(), so a Closed() call resulting from it finds no client to
    // drop again. The local reference keeps the connection alive until Close() returns.
    RefPtr<AgentConnection> client = client_;
    client_.Reset();
    if (daemon_) {
        daemon_->ClearWatcher();
        daemon_->CancelClientDownloads();
    }
    if (client) client->Close();
}

// Handles the whole frames in the buffer and returns how many bytes at its end are still unused.
// If a 16-byte hello arrives with 7 bytes of the next frame, |at| moves to 16, the second scan
// needs more, and 7 is returned.
int AgentServer::OnData(AgentConnection* c, const uint8_t* data, int length) {
    ScopedLock lock(lock_);
    if (!IsListed(c)) {
        c->Close();
        return 0;
    }
    int at = 0;
    while (length - at >= 4) {
        AgentFrame f;
        const FrameScan scan =
            ScanAgentFrame(data + at, static_cast<size_t>(length - at), c->helloTime != 0, &f);
        if (scan == FrameScan::kNeedMore) break;
        if (scan == FrameScan::kBad) {
            c->Close();
            return 0;
        }
        // Only a whole frame counts as activity, so a sender that trickles part of one still meets
        // the idle limit in OnTimer().
        c->lastReceiveTime = Now();
        if (Failed(Dispatch(c, f))) {
            c->Close();
            return 0;
        }
        if (!IsListed(c)) return 0;  // replaced or closed while dispatching
        at += static_cast<int>(f.length);
    }
    return length - at;
}

// A failure returned from here makes OnData() close the connection. The handlers use daemon_
// without a test: Register() requires it, and StopServer() empties the list and clears it under
// the lock that OnData() holds.
HRESULT AgentServer::Dispatch(AgentConnection* c, const AgentFrame& f) {
    if (f.type == AGENT_MSG_HELLO) return OnHello(c, f);
    if (client_.get() != c || c->helloTime == 0) return UPD_E_MSG_REFUSED;
    switch (f.type) {
        case AGENT_MSG_KEEPALIVE:
            return S_OK;
        case AGENT_MSG_SET_PROXY:
            return OnSetProxy(f);
        case AGENT_MSG_CLIENT_STATE:
            return OnClientState(c, f);
        case AGENT_MSG_ADD_DOWNLOAD:
            return OnAddDownload(c, f);
        case AGENT_MSG_REMOVE_DOWNLOAD:
            return OnRemoveDownload(f);
        default:
            return UPD_E_MSG_PARSE;
    }
}

void AgentServer::SendFrame(AgentConnection* c) {
    c->lastSendTime = Now();
    c->Send(send_.Begin(), static_cast<int>(send_.Size()), 0, 0, 0);
    send_.Rewind();
}

HRESULT AgentServer::OnHello(AgentConnection* c, const AgentFrame& f) {
    if (f.length != kAgentHelloLength) return UPD_E_MSG_LENGTH;
    // The old client goes first and the push queue is emptied after it, so nothing queued for it
    // reaches the new one. A repeated hello from the same connection drops no one but still
    // empties the queue.
    if (client_ && client_.get() != c) DropClient();
    {
        ScopedLock push(pushLock_);
        pushQueue_.Rewind();
    }
    c->helloTime = Now();
    client_ = RefPtr<AgentConnection>(c);
    uint8_t one[4];
    WriteLe32(one, 1);
    send_.Rewind();
    AppendAgentFrame(send_, AGENT_MSG_HELLO_REPLY, 0, one, sizeof one);
    SendFrame(c);
    return S_OK;
}

HRESULT AgentServer::OnSetProxy(const AgentFrame& f) {
    const char* text = nullptr;
    HRESULT hr = ParseAgentText(f, &text);
    if (Failed(hr)) return hr;
    daemon_->SetProxy(text);
    return S_OK;
}

HRESULT AgentServer::OnClientState(AgentConnection* c, const AgentFrame& f) {
    AgentClientState state;
    HRESULT hr = ParseClientState(f, &state);
    if (Failed(hr)) return hr;
    c->watch = state.watch;
    c->busy = state.busy;
    if (state.watch)
        daemon_->SetWatcher(this, state.busy);
    else
        daemon_->ClearWatcher();
    send_.Rewind();
    AppendAgentFrame(send_, AGENT_MSG_CLIENT_STATE_REPLY, 0, nullptr, 0);
    SendFrame(c);
    return S_OK;
}

String AgentServer::IncomingUrl(const char* text) {
    // The client's text is in code page 936. /ps/a b becomes /ps/a%20b, and adding and removing
    // must both convert this way to name the same download.
    const std::string utf8 = platform::Cp936ToUtf8(text);
    ByteBuffer encoded;
    UrlEncode(encoded, utf8.c_str(), /*keepSlash*/ true);
    encoded.Append("", 1);
    return String(reinterpret_cast<const char*>(encoded.Begin()));
}

void AgentServer::AppendOutgoingText(ByteBuffer& out, const char* text) {
    // UrlDecode() works in place, so it gets a copy; a null text becomes an empty one. /ps/a%20b
    // goes out as /ps/a b and its NUL, 8 bytes.
    std::string copy(text ? text : "");
    copy.push_back('\0');
    UrlDecode(copy.data());
    const std::string ansi = platform::Utf8ToCp936(copy.c_str());
    out.AppendText(ansi.c_str());
}

// Only a malformed frame returns a failure and so costs the client its connection. A target
// outside the folder or a refusal by the daemon is answered with a DOWNLOAD_DONE frame carrying
// the error; success sends nothing here.
HRESULT AgentServer::OnAddDownload(AgentConnection* c, const AgentFrame& f) {
    AgentAddDownload request;
    HRESULT hr = ParseAddDownload(f, &request);
    if (Failed(hr)) return hr;
    const String url = IncomingUrl(request.url);
    const String target = ConfineAgentTarget(daemon_->ProgramFolder().Text(), request.target);
    if (target.IsEmpty())
        hr = UPD_E_NO_PATH;
    else
        hr = daemon_->AddClientDownload(url.Text(), target.Text(), request.size,
                                        request.hasMd5 ? request.md5 : nullptr, this);
    if (Failed(hr)) {
        send_.Rewind();
        const uint32_t start = BeginAgentFrame(send_, AGENT_MSG_DOWNLOAD_DONE, static_cast<uint32_t>(hr));
        AppendOutgoingText(send_, url.Text());
        EndAgentFrame(send_, start);
        SendFrame(c);
    }
    return S_OK;
}

HRESULT AgentServer::OnRemoveDownload(const AgentFrame& f) {
    const char* text = nullptr;
    HRESULT hr = ParseAgentText(f, &text);
    if (Failed(hr)) return hr;
    const String url = IncomingUrl(text);
    (void)daemon_->RemoveClientDownload(url.Text());
    return S_OK;
}

void AgentServer::OnTimer() {
    ScopedLock lock(lock_);
    const int64_t now = Now();
    // Collected first and closed afterwards, since Close() can lead to Closed(), which erases from
    // the list being walked.
    std::vector<RefPtr<AgentConnection>> idle;
    for (AgentConnection* c : connections_) {
        if (c->State() != SOCKET_OPEN) continue;
        // lastReceiveTime is 0 until the first whole frame, so the creation time counts instead: a
        // silent connection created at 100 is closed by the first tick at 130 or later.
        if (now - std::max(c->createdTime, c->lastReceiveTime) >= kAgentIdleSeconds ||
            c->Pending() >= kAgentMaxOutstanding)
            idle.emplace_back(c);
    }
    for (auto& c : idle) c->Close();
    if (!client_ || client_->State() != SOCKET_OPEN || !daemon_) return;
    AgentConnection* c = client_.get();
    if (c->watch) {
        send_.Rewind();
        const uint32_t start = BeginAgentFrame(send_, AGENT_MSG_TASK_STATUS, 0);
        daemon_->FillStatusRecords(send_);
        EndAgentFrame(send_, start);
        SendFrame(c);
    }
    ByteBuffer items;
    daemon_->GetActiveItems(items);
    send_.Rewind();
    const uint32_t start = BeginAgentFrame(send_, AGENT_MSG_BATCH_PROGRESS, 0);
    // Each entry: size, received, then the URL for the client's eyes.
    for (uint32_t at = 0; at + 8 < items.Size();) {
        const uint8_t* e = items.Begin() + at;
        // With the URL /ps/a%20b an entry takes 8 + 10 bytes: the NUL is at 17, |at| moves to 18,
        // and the frame gets 8 + 8. An entry without its NUL ends the walk, so nothing past the
        // buffer is read.
        const void* nul = std::memchr(e + 8, 0, items.Size() - at - 8);
        if (!nul) break;
        send_.Append(e, 8);
        AppendOutgoingText(send_, reinterpret_cast<const char*>(e + 8));
        at = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - items.Begin()) + 1;
    }
    EndAgentFrame(send_, start);
    SendFrame(c);
    if (now - c->lastSendTime >= kAgentKeepAliveSeconds) {
        send_.Rewind();
        AppendAgentFrame(send_, AGENT_MSG_KEEPALIVE, 0, nullptr, 0);
        SendFrame(c);
    }
}

int AgentServer::ConnectionCount() {
    ScopedLock lock(lock_);
    return static_cast<int>(connections_.size());
}

bool AgentServer::HasClient() {
    ScopedLock lock(lock_);
    return static_cast<bool>(client_);
}

void AgentServer::PushNotice(HRESULT result) {
    {
        ScopedLock push(pushLock_);
        AppendAgentFrame(pushQueue_, AGENT_MSG_NOTICE, static_cast<uint32_t>(result), nullptr, 0);
    }
    QueueWorkItem(this, &AgentServer::SendPushQueue);
}

void AgentServer::PushTaskList(IAgentDaemon* source) {
    // The caller holds its own lock; taking ours here would invert the order.
    ByteBuffer records;
    // Filled before pushLock_ is taken, because the daemon's lock comes earlier in the lock order.
    if (source) source->FillStatusRecords(records);
    {
        ScopedLock push(pushLock_);
        AppendAgentFrame(pushQueue_, AGENT_MSG_TASK_LIST, 0, records.Begin(), records.Size());
    }
    QueueWorkItem(this, &AgentServer::SendPushQueue);
}

void AgentServer::PushPackageDone(uint32_t key, HRESULT result) {
    uint8_t payload[4];
    WriteLe32(payload, key);
    {
        ScopedLock push(pushLock_);
        AppendAgentFrame(pushQueue_, AGENT_MSG_PACKAGE_DONE, static_cast<uint32_t>(result), payload, 4);
    }
    QueueWorkItem(this, &AgentServer::SendPushQueue);
}

void AgentServer::PushDownloadDone(const char* url, HRESULT result) {
    if (result == UPD_E_DONE_BEFORE) result = S_OK;
    {
        ScopedLock push(pushLock_);
        const uint32_t start =
            BeginAgentFrame(pushQueue_, AGENT_MSG_DOWNLOAD_DONE, static_cast<uint32_t>(result));
        AppendOutgoingText(pushQueue_, url);
        EndAgentFrame(pushQueue_, start);
    }
    QueueWorkItem(this, &AgentServer::SendPushQueue);
}

// Sends the queued frames in one go, so a later work item may find nothing left. Without a client
// the queue is emptied all the same: pushes are not kept for one that connects later.
void AgentServer::SendPushQueue() {
    ScopedLock lock(lock_);
    ScopedLock push(pushLock_);
    if (client_ && pushQueue_.Size()) {
        client_->lastSendTime = Now();
        client_->Send(pushQueue_.Begin(), static_cast<int>(pushQueue_.Size()), 0, 0, 0);
    }
    pushQueue_.Rewind();
}

}  // namespace updater
