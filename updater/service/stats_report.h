// The statistics report: at most every six hours, and soon after every
// version answer, one GET to the statistics host on port 184 whose query
// string says which installation this is (user id, machine code), which
// client version is installed and how far each pending package has come.
// Only the answer's status is read. The report carries identifiers and
// progress, never a password, card or identity number, and goes only to the
// configured statistics host (or through the configured proxy to it).
//
// Where this differs from the plain design: the host and proxy names are
// resolved, and the request composed, on a pool thread outside every lock;
// only the connection's start takes the report lock. Fractions are written
// with '.' whatever the process's locale.
//
// Threads: the 10 s timer tries lock_ and skips a busy tick; connection
// events take lock_. The report never calls the daemon while it holds lock_
// (the records are read while composing, outside it). The daemon resets the
// last report time with a plain store.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "updater/engine/runtime/http_header.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/runtime/socket.h"
#include "updater/service/task_record.h"
#include "updater/service/updater_config.h"

namespace updater {

inline constexpr uint16_t kStatsPort = 184;
inline constexpr char kStatsPath[] = "/ps/vmyx/stats_package";
inline constexpr DWORD kStatsTickMs = 10000;
inline constexpr int64_t kStatsQuietSeconds = 21600;
inline constexpr int64_t kStatsRetrySeconds = 30;
inline constexpr int64_t kStatsDropSeconds = 60;
inline constexpr int kMaxPendingStatsAnswer = 1000;

// What the report reads from the daemon.
class IStatsSource {
public:
    // One 56-byte TaskStatusRecord per package row.
    virtual void FillStatusRecords(ByteBuffer& buffer) = 0;
    virtual String ProxyText() = 0;
    virtual ~IStatsSource() = default;
};

// The query-string part of the package records: "&pak<key>=<done>[BT]" for
// every record not installed; <done> is 1 when complete, else bytes done
// over the size (1 when the size is not above 0) with four decimals.
std::string FormatPackageProgress(const uint8_t* records, uint32_t size);

class StatsReport;

class StatsConnection : public SocketConnection {
public:
    StatsConnection(StatsReport* report, int64_t attempt);

    bool OnConnected(HRESULT result) override;
    void OnClosed(HRESULT reason) override;
    int OnData(char* data, int length) override;

    const int64_t attempt;
    HttpHeader header;

protected:
    ~StatsConnection() override = default;

private:
    RefPtr<StatsReport> report_;
};

class StatsReport : public RefObject {
public:
    // |source| outlives the report (the daemon stops it first).
    StatsReport(IStatsSource* source, UpdaterConfig* config);

    HRESULT Start();
    // Never called under the daemon lock: it waits for a composing thread
    // that may be reading the daemon.
    void Stop();
    void OnTimer();
    void Send();

    void OnConnected(StatsConnection* connection, HRESULT result);
    HRESULT OnResponse(StatsConnection* connection);
    void OnClosed(StatsConnection* connection);

    // After every version answer: the next tick reports.
    void ResetLastReport() { lastReport_.store(0, std::memory_order_relaxed); }
    int64_t LastReportTime() const { return lastReport_.load(std::memory_order_relaxed); }

protected:
    ~StatsReport() override;

private:
    static void TimerTick(void* context);
    // On a pool thread: names resolved and the request composed, no lock
    // held. |generation| is the one of the Send that queued it.
    void Prepare(uint32_t generation);
    void DropConnection();

    CriticalSection lock_;
    QueueTimer timer_;
    IStatsSource* source_;
    RefPtr<UpdaterConfig> config_;
    std::atomic<int64_t> lastReport_{0};
    bool running_ = false;                // guarded by lock_
    int64_t lastAttempt_ = 0;             // guarded by lock_
    bool preparing_ = false;              // guarded by lock_
    uint32_t generation_ = 0;             // guarded by lock_; a Stop makes a running Prepare moot
    std::mutex sourceMutex_;              // held while Prepare reads the source
    uint32_t sourceGeneration_ = 0;       // guarded by sourceMutex_
    RefPtr<StatsConnection> connection_;  // guarded by lock_
};

}  // namespace updater
