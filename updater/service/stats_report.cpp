/*
 * Sends the package statistics as one HTTP GET and tries again until an answer with status 200
 * arrives. A timer tick or a closing connection runs OnTimer, which decides whether an attempt is
 * due; Send queues Prepare, which composes the request on a pool thread and starts the connection.
 * Its events come back through OnConnected, OnResponse and OnClosed, each checked against
 * connection_, so one from a replaced connection cannot end its successor. Stop raises
 * generation_, which makes work queued earlier drop out.
 */
#include "updater/service/stats_report.h"

#include <charconv>
#include <cstring>

#include "platform/base/clock.h"
#include "updater/service/build_settings.h"
#include "updater/service/endpoint.h"
#include "updater/service/machine_code.h"
#include "updater/service/version_answer.h"
#include "updater/service/version_key.h"
#include "updater/service/version_query.h"

namespace updater {
namespace {

int64_t NowSeconds() {
    return platform::GetClock().UnixSeconds();
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::string FormatPackageProgress(const uint8_t* records, uint32_t size) {
    std::string out;
    for (uint32_t at = 0; at + kStatusRecordSize <= size; at += kStatusRecordSize) {
        const uint8_t* r = records + at;
        const uint16_t flags = static_cast<uint16_t>(r[4] | r[5] << 8);
        if (flags & PKG_INSTALLED) continue;
        out += "&pak";
        out += FormatVersionKey(Le32(r)).Text();
        out += "=";
        if (flags & PKG_COMPLETE) {
            out += "1";
        } else {
            const auto total = static_cast<int32_t>(Le32(r + 36));
            const auto done = static_cast<int32_t>(Le32(r + 40));
            // 250 of 1000 bytes gives 0.2500. A zero or negative size divides by 1, so 3 bytes
            // done give 3.0000.
            const double fraction = static_cast<double>(done) / (total > 0 ? total : 1);
            char number[64];
            // to_chars never looks at the locale: always a '.'.
            auto [end, ec] =
                std::to_chars(number, number + sizeof number, fraction, std::chars_format::fixed, 4);
            out.append(number, ec == std::errc() ? end : number);
        }
        if (flags & PKG_SWARM) out += "BT";
    }
    return out;
}

// ---------------------------------------------------------------------------
// StatsConnection

StatsConnection::StatsConnection(StatsReport* report, int64_t attemptTime)
    : attempt(attemptTime), report_(report) {
    header.SetUserAgent(kUserAgent);
}

bool StatsConnection::OnConnected(HRESULT r) {
    report_->OnConnected(this, r);
    return Succeeded(r);
}

void StatsConnection::OnClosed(HRESULT) {
    report_->OnClosed(this);
}

int StatsConnection::OnData(char* data, int length) {
    const char* p = data;
    int left = length;
    // The body is streamed and ignored: the head's status is the answer.
    HRESULT r = header.Feed(this, &p, &left);
    // S_FALSE keeps the connection waiting while fewer than 1000 bytes are unread. Anything else
    // closes it, and only S_OK reaches OnResponse, so other results leave lastReport_ alone and
    // the report is tried again.
    if (r == S_FALSE && left < kMaxPendingStatsAnswer) return left;
    if (r == S_OK) report_->OnResponse(this);
    Close();
    return 0;
}

// ---------------------------------------------------------------------------
// StatsReport

StatsReport::StatsReport(IStatsSource* source, UpdaterConfig* config)
    : timer_(this, &StatsReport::TimerTick, this), source_(source), config_(config) {}

StatsReport::~StatsReport() = default;

void StatsReport::TimerTick(void* context) {
    auto* r = static_cast<StatsReport*>(context);
    if (!r->lock_.TryEnter()) return;
    // Adopts the entry made by TryEnter so that it is released on return. OnTimer enters the same
    // lock again, so lock_ has to be recursive.
    ScopedLock lock(r->lock_, kAdoptLock);
    r->OnTimer();
}

HRESULT StatsReport::Start() {
    ScopedLock lock(lock_);
    // Stop also zeroes both times, so the first tick already finds a report due.
    Stop();
    HRESULT hr = timer_.Start(kStatsTickMs, kStatsTickMs, WT_EXECUTELONGFUNCTION);
    running_ = Succeeded(hr);
    return hr;
}

void StatsReport::Stop() {
    ScopedLock lock(lock_);
    // Cleared before the connection is dropped, so an OnClosed that follows cannot start a new
    // attempt.
    running_ = false;
    timer_.Stop();
    DropConnection();
    lastReport_ = 0;
    lastAttempt_ = 0;
    preparing_ = false;
    ++generation_;
    // The lock order is lock_ before sourceMutex_: Prepare must not take lock_ while it holds
    // sourceMutex_, or the two could block each other. From here on, an older Prepare fails its
    // generation check and leaves the source alone.
    std::lock_guard<std::mutex> g(sourceMutex_);  // waits for a Prepare reading the source
    sourceGeneration_ = generation_;
}

void StatsReport::DropConnection() {
    // Moved out first, so connection_ is already empty if Close leads to OnClosed, and the local
    // reference keeps the object alive through the call. This also breaks the reference cycle
    // between report and connection.
    if (RefPtr<StatsConnection> c = std::move(connection_)) c->Close();
}

void StatsReport::OnTimer() {
    ScopedLock lock(lock_);
    if (!running_) return;  // a connection that closes after Stop starts nothing
    const int64_t now = NowSeconds();
    if (connection_) {
        const int32_t state = connection_->State();
        if ((state != SOCKET_CONNECTING && state != SOCKET_OPEN) ||
            now - connection_->attempt >= kStatsDropSeconds)
            DropConnection();
    }
    // Both waits must be over: 21600 s since the last good answer and 30 s since the last attempt.
    // A connection dropped above at 60 s can thus be followed by a new attempt in the same call.
    if (!connection_ && !preparing_ && now - lastReport_.load() >= kStatsQuietSeconds &&
        now - lastAttempt_ >= kStatsRetrySeconds)
        Send();
}

void StatsReport::Send() {
    ScopedLock lock(lock_);
    DropConnection();
    // Stamped before the outcome is known, so failed attempts wait out the 30 s too.
    lastAttempt_ = NowSeconds();
    preparing_ = true;
    if (Failed(QueueWorkItem(this, &StatsReport::Prepare, generation_))) preparing_ = false;
}

void StatsReport::Prepare(uint32_t generation) {
    int64_t attempt;
    {
        ScopedLock lock(lock_);
        attempt = lastAttempt_;
    }
    String host = config_->StatsSite();
    if (host.IsEmpty()) host = GH_UPDATER_STATS_HOST;
    String proxyText;
    ByteBuffer records;
    {
        std::lock_guard<std::mutex> g(sourceMutex_);
        if (generation != sourceGeneration_) return;  // stopped: the source may be gone
        proxyText = source_->ProxyText();
        source_->FillStatusRecords(records);
    }
    const uint32_t hostIp = ResolveHost(host.Text());
    const Endpoint proxy = ParseEndpoint(proxyText.Text());
    const bool absolute = HasAddress(proxy);

    std::string request = "GET ";
    char line[512];
    if (absolute) {
        std::snprintf(line, sizeof line, "http://%s:%d", host.Text(), kStatsPort);
        request += line;
    }
    std::snprintf(line, sizeof line, "%s?userid=%d&cver=%s&uver=%d&mcode=%08x", kStatsPath, config_->UserId(),
                  FormatVersionKey(ReadClientVersion(config_->Folder().Text())).Text(), 1, MachineCode());
    request += line;
    // Appended straight to the string, because this part grows with the number of packages and
    // could outgrow line.
    request += FormatPackageProgress(records.Begin(), records.Size());
    std::snprintf(line, sizeof line, " HTTP/1.1\r\nHost: %s:%d\r\nUser-Agent: %s\r\nAccept: */*\r\n\r\n",
                  host.Text(), kStatsPort, kUserAgent);
    request += line;

    ScopedLock lock(lock_);
    // Returns before preparing_ is touched: after a Stop and a new Start the flag may belong to a
    // newer Prepare.
    if (generation != generation_ || !preparing_) return;
    preparing_ = false;
    const Endpoint target = absolute ? proxy : Endpoint{hostIp, kStatsPort};
    if (!HasAddress(target)) return;  // the attempt ends; the next follows after 30 s
    connection_ = RefPtr<StatsConnection>::Adopt(new StatsConnection(this, attempt));
    ByteBuffer& buffer = connection_->header.RequestBuffer();
    buffer.Rewind();
    // Stored before ConnectTo, because OnConnected sends from this buffer.
    buffer.Append(request.data(), static_cast<uint32_t>(request.size()));
    // If an event resets connection_ during ConnectTo, this extra reference keeps the object
    // alive, and the comparison spares a connection that has taken its place.
    RefPtr<StatsConnection> c = connection_;
    if (Failed(c->ConnectTo(target.ip, target.port)) && connection_.get() == c.get()) DropConnection();
}

void StatsReport::OnConnected(StatsConnection* c, HRESULT r) {
    {
        ScopedLock lock(lock_);
        if (connection_.get() != c) return;
        if (Failed(r)) {
            DropConnection();
            OnTimer();
            return;
        }
    }
    ByteBuffer& request = c->header.RequestBuffer();
    c->Send(request.Begin(), static_cast<int>(request.Size()), 0, 0, 0);
}

HRESULT StatsReport::OnResponse(StatsConnection* c) {
    ScopedLock lock(lock_);
    if (connection_.get() != c) return UPD_E_NOT_CURRENT;
    if (c->header.StatusCode() != 200) return UPD_E_HTTP_UNEXPECTED;
    // Set before the drop, because a resulting OnClosed runs OnTimer, which could otherwise find
    // the report still due.
    lastReport_ = NowSeconds();
    DropConnection();
    return S_OK;
}

void StatsReport::OnClosed(StatsConnection* c) {
    ScopedLock lock(lock_);
    if (connection_.get() == c) connection_.Reset();
    OnTimer();
}

}  // namespace updater
