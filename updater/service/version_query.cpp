/*
 * Asks several sites over HTTP for the version answer, directly or through a proxy, and settles on
 * the one with the highest serial. Start opens the first connections; their callbacks record a
 * result and then call OnTimer, which also runs periodically and alone decides whether to accept,
 * wait, change the proxy or ask more sites. The lock guards the shared state and has to be
 * re-entrant, because methods that hold it call others that take it again. Proxy host names are
 * resolved on the pool, and no site is contacted until that is done.
 */
#include "updater/service/version_query.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/machine.h"
#include "platform/base/signature.h"
#include "updater/service/shared_state.h"
#include "updater/service/version_answer.h"
#include "updater/service/version_key.h"

namespace updater {
namespace {

uint32_t DefaultRandom() {
    return static_cast<uint32_t>(std::rand());
}

uint32_t NowSeconds() {
    const auto s = static_cast<uint32_t>(platform::GetClock().UnixSeconds());
    // An answerTime of 0 means "no answer yet", so a clock reading of 0 is moved to 1.
    return s ? s : 1;
}

// "host:port" whose host is a dotted address converts without the resolver.
bool IsDottedEndpoint(const char* text) {
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text) return false;
    for (const char* p = text; p < colon; ++p) {
        if ((*p < '0' || *p > '9') && *p != '.') return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// VersionQueryConnection

VersionQueryConnection::VersionQueryConnection(VersionQuery* query, const char* proxyText, uint32_t ipAddress,
                                               uint16_t sitePort)
    : proxy(proxyText), ip(ipAddress), port(sitePort), query_(query) {
    header.SetUserAgent(kUserAgent);
    header.SetFlags(0);  // whole bodies
}

bool VersionQueryConnection::OnConnected(HRESULT r) {
    query_->OnConnected(this, r);
    return Succeeded(r);
}

void VersionQueryConnection::OnClosed(HRESULT reason) {
    query_->OnClosed(this, reason);
}

int VersionQueryConnection::OnData(char* data, int length) {
    const char* p = data;
    int left = length;
    HRESULT r = header.Feed(this, &p, &left);
    if (r == S_FALSE) {
        // The response is still incomplete: the count of unconsumed bytes goes back to the caller.
        // A body that ends only with the connection, or a backlog of kMaxPendingAnswer bytes or
        // more, is given up instead, and OnResponse is not called.
        if (header.BodyKind() != HttpBody::kToClose && left < kMaxPendingAnswer) return left;
        r = E_FAIL;
    }
    if (r == S_OK) query_->OnResponse(this);
    // One answer per connection: nothing after the first response is read.
    Close();
    return 0;
}

// ---------------------------------------------------------------------------
// VersionQuery

VersionQuery::VersionQuery() : timer_(this, &VersionQuery::TimerTick, this), random_(&DefaultRandom) {}

VersionQuery::~VersionQuery() {
    if (sites_) sites_->Release();
}

void VersionQuery::TimerTick(void* context) {
    auto* q = static_cast<VersionQuery*>(context);
    // A tick that finds the lock taken is dropped, and the next one does the work. Waiting here
    // could hang against Stop, which stops the timer while it holds the lock.
    if (!q->lock_.TryEnter()) return;
    ScopedLock lock(q->lock_, kAdoptLock);
    q->OnTimer();
}

void VersionQuery::SetSigningKey(const uint8_t* key) {
    ScopedLock lock(lock_);
    // A null key switches the signature check off, and with it the minimum serial test in
    // OnResponse.
    signed_ = key != nullptr;
    if (key) std::memcpy(key_.data(), key, key_.size());
}

void VersionQuery::SetMinimumSerial(uint32_t serial) {
    ScopedLock lock(lock_);
    minimumSerial_ = serial;
}

void VersionQuery::SetRandom(uint32_t (*random)()) {
    ScopedLock lock(lock_);
    random_ = random ? random : &DefaultRandom;
}

int32_t VersionQuery::GetState() {
    ScopedLock lock(lock_);
    return state_;
}

void VersionQuery::CopyAnswer(ByteBuffer& out) {
    ScopedLock lock(lock_);
    out.Rewind();
    out.Append(answer_.Begin(), answer_.Size());
}

String VersionQuery::CurrentProxy() {
    ScopedLock lock(lock_);
    return currentProxy_;
}

std::vector<ProxyCandidate> VersionQuery::Candidates() {
    ScopedLock lock(lock_);
    return candidates_;
}

HRESULT VersionQuery::Start(IEntryRegistry* sites, const char* proxy, uint32_t clientVersion) {
    ScopedLock lock(lock_);
    // An accepted answer leaves the timer running, so Stop has to come before the next Start even
    // after success.
    if (timer_.IsRunning()) return UPD_E_ALREADY_INITIALIZED;
    clientVersion_ = clientVersion;
    state_ = QUERY_RUNNING;
    startTick_ = GetTickCount();
    ResetProxies(proxy);
    if (!sites_) sites_ = CreateEntryRegistry();
    sites_->CopyFrom(sites);
    HRESULT hr = timer_.Start(kQueryTickMs, kQueryTickMs, WT_EXECUTELONGFUNCTION);
    if (Failed(hr)) {
        Stop();
        return hr;
    }
    // This opens nothing while the proxy's name is still being resolved; ResolveProxy then makes
    // the first connections.
    ConnectSites(3);
    return S_OK;
}

void VersionQuery::Stop() {
    ScopedLock lock(lock_);
    timer_.Stop();
    CloseConnections();
    noMoreProxies_ = false;
    initialProxy_ = "";
    currentProxy_ = "";
    candidates_.clear();
    // A name lookup still under way sees the changed generation and drops its result.
    ++proxyGeneration_;
    proxyEndpoint_ = {};
    proxyResolved_ = true;
    if (sites_) {
        sites_->Release();
        sites_ = nullptr;
    }
    answer_.Rewind();
    startTick_ = lastConnectTick_ = 0;
    clientVersion_ = 0;
    state_ = QUERY_IDLE;
}

void VersionQuery::ResetProxies(const char* proxy) {
    noMoreProxies_ = false;
    initialProxy_ = proxy ? proxy : "";
    candidates_.clear();
    // Candidates are kept in lower case for comparison, while the proxy in use keeps its given
    // spelling. No proxy is stored as the empty text, which stands for a direct connection.
    AddCandidate(LowerCaseText(initialProxy_.Text()));
    UseProxy(initialProxy_);
}

void VersionQuery::UseProxy(const String& text) {
    currentProxy_ = text;
    ++proxyGeneration_;
    proxyEndpoint_ = {};
    if (text.IsEmpty() || IsDottedEndpoint(text.Text())) {
        proxyEndpoint_ = ParseEndpoint(text.Text());
        proxyResolved_ = true;
        return;
    }
    // A host name: the resolver may block, so it runs on the pool.
    proxyResolved_ = false;
    if (Failed(QueueWorkItem(this, &VersionQuery::ResolveProxy))) {
        proxyResolved_ = true;  // unresolved: the sites are asked directly
    }
}

void VersionQuery::ResolveProxy() {
    String text;
    uint32_t generation;
    {
        ScopedLock lock(lock_);
        text = currentProxy_;
        generation = proxyGeneration_;
    }
    // The lookup may block, so it runs without the lock, on a copy of the text. If the generation
    // was 4 when copied and a proxy change has made it 5, the endpoint belongs to the old proxy
    // and is discarded below.
    const Endpoint endpoint = ParseEndpoint(text.Text());
    ScopedLock lock(lock_);
    if (generation != proxyGeneration_ || state_ != QUERY_RUNNING) return;
    proxyEndpoint_ = endpoint;
    proxyResolved_ = true;
    ConnectSites(connections_.empty() ? 3 : 5);
}

ProxyCandidate* VersionQuery::FindCandidate(const String& lower) {
    for (ProxyCandidate& c : candidates_) {
        if (CompareText(c.text.Text(), lower.Text()) == 0) return &c;
    }
    return nullptr;
}

// Keeps the list sorted by text and free of duplicates. The returned pointer is good only until
// the next insertion, which may move the elements.
ProxyCandidate* VersionQuery::AddCandidate(const String& lower) {
    if (ProxyCandidate* c = FindCandidate(lower)) return c;
    auto at = std::find_if(candidates_.begin(), candidates_.end(), [&](const ProxyCandidate& c) {
        return CompareText(c.text.Text(), lower.Text()) > 0;
    });
    ProxyCandidate fresh;
    fresh.text = lower;
    return &*candidates_.insert(at, std::move(fresh));
}

// Tells a current connection from one that CloseConnections has already dropped; late callbacks
// from the latter must not change the query's state.
bool VersionQuery::IsListed(VersionQueryConnection* connection) const {
    for (const RefPtr<VersionQueryConnection>& c : connections_) {
        if (c.get() == connection) return true;
    }
    return false;
}

void VersionQuery::CloseConnections() {
    // Closing may call back into this object on this thread: the list is
    // emptied first, so such calls find the connection gone.
    std::vector<RefPtr<VersionQueryConnection>> closing;
    closing.swap(connections_);
    for (RefPtr<VersionQueryConnection>& c : closing) c->Close();
}

void VersionQuery::ConnectSites(int n) {
    // Set even if nothing is opened below, as OnTimer measures its wait for unfinished connections
    // from here.
    lastConnectTick_ = GetTickCount();
    if (!sites_ || !proxyResolved_) return;
    const int32_t count = sites_->GetCount();
    if (count <= 0) return;
    // A random start spreads the load over the sites, and the index wraps: with 5 sites and a
    // start of 3 the order is 3, 4, 0, 1, 2.
    const int32_t first = static_cast<int32_t>(random_() % static_cast<uint32_t>(count));
    int opened = 0;
    for (int32_t i = 0; i < count && opened < n; ++i) {
        IRegistryEntry* e = sites_->GetAt((first + i) % count);
        const uint16_t port = e->GetHttpPort();
        const uint32_t ip = e->GetAddress();
        if (ip == 0 || ip == 0xFFFFFFFFu || port == 0) continue;
        // Connections that failed stay listed and count as well, so a site is not asked twice
        // until the list is emptied.
        const bool asked = std::any_of(connections_.begin(), connections_.end(),
                                       [&](const auto& c) { return c->ip == ip && c->port == port; });
        if (asked) continue;
        OpenConnection(ip, port);
        ++opened;
    }
}

void VersionQuery::OpenConnection(uint32_t ip, uint16_t port) {
    RefPtr<VersionQueryConnection> c = RefPtr<VersionQueryConnection>::Adopt(
        new VersionQueryConnection(this, currentProxy_.Text(), ip, port));
    // The list is ordered by address, then port. The connection is inserted and its request
    // composed before ConnectTo, because OnConnected ignores unlisted connections and sends the
    // prepared request.
    auto at = std::find_if(connections_.begin(), connections_.end(),
                           [&](const auto& o) { return o->ip > ip || (o->ip == ip && o->port > port); });
    connections_.insert(at, c);
    const bool absolute = HasAddress(proxyEndpoint_);
    ComposeRequest(c.get(), absolute);
    HRESULT hr = absolute ? c->ConnectTo(proxyEndpoint_.ip, proxyEndpoint_.port) : c->ConnectTo(ip, port);
    // The failed connection stays in the list with its error; OnTimer moves on to other sites.
    if (Failed(hr)) c->result = hr;
}

void VersionQuery::ComposeRequest(VersionQueryConnection* c, bool absolute) {
    char host[32];
    int n = std::snprintf(host, sizeof host, "%u.%u.%u.%u", c->ip >> 24, (c->ip >> 16) & 0xFF,
                          (c->ip >> 8) & 0xFF, c->ip & 0xFF);
    if (c->port != 80) std::snprintf(host + n, sizeof host - static_cast<size_t>(n), ":%u", c->port);
    ByteBuffer& request = c->header.RequestBuffer();
    request.Rewind();
    request.AppendFormat("GET ");
    if (absolute) request.AppendFormat("http://%s", host);
    request.AppendFormat("%s?%s=%08x HTTP/1.1\r\n", kVersionQueryPath, "cver", clientVersion_);
    request.AppendFormat("Host: %s\r\n", host);
    request.AppendFormat("User-Agent: %s\r\nAccept: */*\r\n\r\n", kUserAgent);
}

void VersionQuery::OnConnected(VersionQueryConnection* c, HRESULT r) {
    {
        ScopedLock lock(lock_);
        c->result = r;
        if (!IsListed(c)) return;
        if (Failed(r)) {
            OnTimer();
            return;
        }
        // Credited to the proxy this connection was created with, since the current one may have
        // changed since. NextProxy ranks by these counts.
        if (ProxyCandidate* p = FindCandidate(LowerCaseText(c->proxy.Text()))) ++p->connections;
    }
    ByteBuffer& request = c->header.RequestBuffer();
    c->Send(request.Begin(), static_cast<int>(request.Size()), 0, 0, 0);
}

void VersionQuery::OnClosed(VersionQueryConnection* c, HRESULT reason) {
    ScopedLock lock(lock_);
    if (!IsListed(c)) return;
    // An earlier error or an accepted answer is kept. A close without an error but before any
    // answer counts as a lost connection.
    if (c->answerTime == 0 && !Failed(c->result)) c->result = Failed(reason) ? reason : UPD_E_CONNECTION_LOST;
    OnTimer();
}

HRESULT VersionQuery::OnResponse(VersionQueryConnection* c) {
    ScopedLock lock(lock_);
    if (!IsListed(c)) return UPD_E_NOT_CURRENT;
    auto refuse = [&](HRESULT why) {
        c->result = why;
        OnTimer();
        return why;
    };
    if (c->header.StatusCode() != 200) return refuse(UPD_E_HTTP_UNEXPECTED);
    const auto* body = reinterpret_cast<const uint8_t*>(c->header.BodyStart());
    const auto length = static_cast<uint32_t>(c->header.ContentLength());
    // The signature covers the whole body and is checked before any field of it is read. A missing
    // or malformed header field is refused like a wrong signature.
    if (signed_) {
        const char* field = c->header.Field("x-signature");
        uint8_t signature[platform::kSignatureSize];
        if (!field || !platform::HexToBytes(field, signature, sizeof signature) ||
            !platform::VerifyDetachedSignature(signature, body, length, key_.data()))
            return refuse(UPD_E_FILE_CHECKSUM);
    }
    // Counted before the layout check, so a proxy gets credit for delivering a response even if
    // its body is refused next.
    if (ProxyCandidate* p = FindCandidate(LowerCaseText(c->proxy.Text()))) ++p->answers;
    if (Failed(ValidateVersionInfo(body, length))) return refuse(UPD_E_FILE_CONTENT);
    // An older answer still carries a valid signature, so its serial has to rule it out; one equal
    // to the minimum passes.
    if (signed_ && VersionSerial(body, length) < minimumSerial_) return refuse(UPD_E_FILE_CONTENT);
    c->answerTime = NowSeconds();
    c->answer.Rewind();
    c->answer.Append(body, length);
    OnTimer();
    return S_OK;
}

void VersionQuery::OnTimer() {
    ScopedLock lock(lock_);
    if (state_ != QUERY_RUNNING) return;
    const uint32_t now = GetTickCount();
    VersionQueryConnection* best = nullptr;
    uint32_t bestSerial = 0;
    int agree = 0;
    bool unfinished = false;
    for (const RefPtr<VersionQueryConnection>& c : connections_) {
        if (!c->IsFinished()) unfinished = true;
        if (c->answerTime == 0) continue;
        const uint32_t serial = VersionSerial(c->answer.Begin(), c->answer.Size());
        // Only the highest serial counts, and a higher one restarts the tally: 7, 9, 9 gives
        // serial 9 with two in agreement.
        if (!best || serial > bestSerial) {
            best = c.get();
            bestSerial = serial;
            agree = 1;
        } else if (serial == bestSerial) {
            ++agree;
        }
    }
    if (best) {
        // Two matching answers are enough at once, or one if there is a single site. Otherwise the
        // best answer is taken when kAgreeWaitMs has passed since startTick_. Unsigned subtraction
        // keeps the elapsed time right when the tick count wraps: 5 minus 0xFFFFFFFB is 10.
        const int k = std::min<int32_t>(sites_ ? sites_->GetCount() : 1, 2);
        if (agree < k && now - startTick_ < kAgreeWaitMs) return;
        // OnResult empties the list that owns this connection, so a reference is held across the
        // call.
        RefPtr<VersionQueryConnection> keep(best);
        OnResult(best);
        return;
    }
    // On a proxy change the old connections must go before ConnectSites runs, or their sites would
    // be skipped as already asked. The restarted startTick_ gives the new proxy its full waiting
    // time.
    if (now - startTick_ >= kProxyWaitMs && NextProxy()) {
        startTick_ = now;
        CloseConnections();
    } else if (unfinished && now - lastConnectTick_ < kAgreeWaitMs) {
        return;
    }
    ConnectSites(5);
}

// Tries the untested ways first, one per call: direct, then the system's proxy. When both are used
// up it returns once to the candidate that did best, and after that it reports false until the
// proxies are reset.
bool VersionQuery::NextProxy() {
    if (noMoreProxies_) return false;
    String system;
    if (GetSystemProxy(&system)) {
        UseProxy(system);
        return true;
    }
    noMoreProxies_ = true;
    if (candidates_.empty()) return false;
    const String initial = LowerCaseText(initialProxy_.Text());
    const ProxyCandidate* choice = &candidates_[0];
    for (size_t i = 1; i < candidates_.size(); ++i) {
        const ProxyCandidate& c = candidates_[i];
        // More answers win. On a tie a later candidate replaces the choice if it is the initial
        // proxy and has connected at all, or if it has more connections. With no answers anywhere,
        // an initial "proxy:80" with 1 connection beats the direct way with 2.
        if (c.answers > choice->answers ||
            (c.answers == choice->answers &&
             ((c.connections > 0 && c.text == initial.Text()) || c.connections > choice->connections)))
            choice = &c;
    }
    // The best one is already in use: reporting false keeps its open connections.
    if (choice->text == LowerCaseText(currentProxy_.Text()).Text()) return false;
    UseProxy(choice->text);
    return true;
}

bool VersionQuery::GetSystemProxy(String* out) {
    if (!FindCandidate(String(""))) {
        AddCandidate(String(""));
        *out = "";  // a direct connection first
        return true;
    }
    const String system = LowerCaseText(platform::SystemProxy().c_str());
    // Already a candidate, which includes an empty setting, as that equals the direct connection.
    if (FindCandidate(system)) return false;
    AddCandidate(system);
    *out = system;
    return true;
}

void VersionQuery::OnResult(VersionQueryConnection* connection) {
    ScopedLock lock(lock_);
    // The state changes first, so callbacks or a late name lookup no longer open connections. The
    // answer is copied before CloseConnections lets go of its owner.
    state_ = QUERY_ANSWERED;
    answer_.Rewind();
    answer_.Append(connection->answer.Begin(), connection->answer.Size());
    CloseConnections();
}

}  // namespace updater
