/*
 * Hands the result of a version query to the daemon: OnResult lets the base record it and queues
 * Deliver, which copies the answer under the lock and calls the daemon after releasing it.
 */
#include "updater/service/daemon_version_query.h"

#include "updater/service/daemon.h"

namespace updater {

HRESULT DaemonVersionQuery::Start(Daemon* daemon, IEntryRegistry* sites, const char* proxy,
                                  uint32_t clientVersion) {
    ScopedLock lock(lock_);
    daemon_ = RefPtr<Daemon>(daemon);
    return VersionQuery::Start(sites, proxy, clientVersion);
}

void DaemonVersionQuery::Stop() {
    ScopedLock lock(lock_);
    VersionQuery::Stop();
    daemon_.Reset();
}

void DaemonVersionQuery::OnResult(VersionQueryConnection* connection) {
    ScopedLock lock(lock_);
    VersionQuery::OnResult(connection);
    QueueWorkItem(this, &DaemonVersionQuery::Deliver);
}

void DaemonVersionQuery::Deliver() {
    RefPtr<Daemon> daemon;
    ByteBuffer answer;
    String proxy;
    {
        ScopedLock lock(lock_);
        // Every result queues this item, so anything but an answer ends here, as does an item that
        // runs after Stop has cleared daemon_.
        if (state_ != QUERY_ANSWERED || !daemon_) return;
        // This extra reference keeps the daemon alive during the call below, even if Stop drops
        // daemon_ meanwhile.
        daemon = daemon_;
        answer.Append(answer_.Begin(), answer_.Size());
        proxy = currentProxy_;
    }
    daemon->OnVersionResult(this, answer, proxy.Text());
}

}  // namespace updater
