// The version query the daemon runs: its result goes to the daemon on a pool
// thread, outside the query lock, because the daemon stops the query from
// inside that call.
//
// Threads: as VersionQuery; daemon_ is guarded by the query's lock.
#pragma once

#include "updater/service/version_query.h"

namespace updater {

class Daemon;

class DaemonVersionQuery : public VersionQuery {
public:
    DaemonVersionQuery() = default;
    using VersionQuery::Start;

    HRESULT Start(Daemon* daemon, IEntryRegistry* sites, const char* proxy, uint32_t clientVersion);
    void Stop() override;
    void OnResult(VersionQueryConnection* connection) override;

protected:
    ~DaemonVersionQuery() override = default;

private:
    void Deliver();

    RefPtr<Daemon> daemon_;  // guarded by lock_
};

}  // namespace updater
