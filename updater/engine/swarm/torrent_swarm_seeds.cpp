// The swarm's HTTP seeds: ranged GETs of the download's url on the task's
// sites, one block per request, over connections lent by the scheduler.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/base/clock.h"
#include "updater/engine/runtime/log.h"
#include "updater/engine/swarm/torrent_swarm.h"
#include "updater/engine/tasks/http_file_download.h"

namespace updater {

namespace {

// Used as a temporary inside Log calls: the text lives until the end of the full statement, which
// covers the formatting but would not cover a stored pointer.
struct SeedEndpoint {
    char text[kEndpointTextSize];
    explicit SeedEndpoint(HttpConnection* c) { FormatEndpoint(text, c->Ip(), c->Port(), false); }
};

}  // namespace

// The caller holds lock_. The pointer goes stale once seeds_ grows or shrinks, so it must be
// looked up again after the lock has been let go.
TorrentSwarm::SeedRow* TorrentSwarm::FindSeed(HttpConnection* connection) {
    for (SeedRow& row : seeds_)
        if (row.connection == connection) return &row;
    return nullptr;
}

// Decides under lock_ what is to be registered, unregistered or closed, and carries it out once
// the lock is free.
void TorrentSwarm::SeedTick(uint64_t nowMs) {
    bool registerSeeds = false, unregisterSeeds = false;
    std::vector<RefPtr<HttpConnection>> closes;
    {
        ScopedLock g(lock_);
        if (!Downloading()) {
            unregisterSeeds = seedRegistered_;
            seedRegistered_ = false;
            // Blocks still on order go back to the picker before the rows that remember them are
            // cleared.
            for (SeedRow& row : seeds_)
                if (row.index >= 0) (void)picker_.ReleaseBlock(row.owner, row.index, row.begin);
            seeds_.clear();
        } else {
            if (!seedRegistered_) {
                // With the long stall the seeds wait: peers get 300 s to deliver first.
                bool holdBack = (options_ & SWARM_OPT_LONG_STALL) &&
                                (nowMs - startMs_ < kSeedHoldBackMs || blocksStored_.load() > 0);
                // Under the long stall option both conditions must clear: the hold-back time has
                // passed and no block has been stored yet. One stored block keeps the seeds out.
                if (!holdBack) {
                    seedRegistered_ = true;
                    seedRegisteredMs_ = nowMs;
                    registerSeeds = true;
                }
            } else if (nowMs - seedRegisteredMs_ >= kSeedRegisterAgainMs) {
                // Registering again brings back sites that were dropped. OnBody also moves this
                // time forward, so it waits while blocks keep arriving.
                seedRegisteredMs_ = nowMs;
                registerSeeds = true;
            }
            for (SeedRow& row : seeds_) {
                // A row with a block is watched for a stall, while one without is given work if
                // its connection is open and idle. A stalled row keeps its block here; OnEnded
                // hands it back when the connection ends.
                if (row.index >= 0) {
                    if (nowMs - row.requestedMs >= kSeedStallMs) closes.emplace_back(row.connection);
                } else if (row.connection->State() == SOCKET_OPEN && !row.connection->CloseAfterResponse() &&
                           row.connection->RequestStateNow() == REQUEST_IDLE) {
                    (void)RequestSeedBlock(row, -1);
                }
            }
        }
    }
    // The scheduler may call back into the seed rows: never under lock_.
    if (parts_.scheduler) {
        if (unregisterSeeds) parts_.scheduler->Unregister(this);
        if (registerSeeds) {
            IEntryRegistry* sites = host_->GetSiteRegistry();
            if (sites) (void)parts_.scheduler->Register(this, sites, kSeedConnections);
        }
    }
    // The references in closes keep the connections alive until here. OnEnded takes lock_, which
    // is another reason to close them outside it.
    for (RefPtr<HttpConnection>& c : closes) c->Close();
}

// The callers hold lock_. S_FALSE means that nothing was asked, for want of budget or of a free
// block; the row stays idle and SeedTick tries again later.
HRESULT TorrentSwarm::RequestSeedBlock(SeedRow& row, int32_t hint) {
    HttpConnection* c = row.connection;
    RateLimit* limit = host_->GetDownloadLimit();
    RateBudget budget(limit);
    bool limited = limit && limit->IsActive();
    // A full block's allowance is required before picking, so no block is reserved that the limit
    // would then hold up.
    if (limited && budget.Grant(kRateBlockSize) < kRateBlockSize) {
        budget.Rollback();
        return S_FALSE;
    }
    BlockRequest block{};
    if (picker_.PickBlock(row.owner, nullptr, hint, &block) < 0) {
        budget.Rollback();
        return S_FALSE;
    }
    if (mode_.load() == SWARM_FIRST_PICK) {
        mode_ = SWARM_DOWNLOADING;
        picker_.SetMode(kPickNormal);
    }
    // Widened before multiplying, as offsets can pass 32 bits. With 32768-byte pieces, piece 2 at
    // 16384 starts at 81920, and 16384 bytes give "bytes=81920-98303", because the end is
    // inclusive.
    int64_t first = static_cast<int64_t>(block.index) * geometry_.pieceLength + block.begin;
    char range[64];
    std::snprintf(range, sizeof(range), "bytes=%" PRId64 "-%" PRId64, first, first + block.length - 1);
    HRESULT hr = c->BeginRequest(url_.Text(), "GET");
    if (Succeeded(hr)) hr = c->AppendCommonHeaders();
    if (Succeeded(hr)) hr = c->AddHeader("Range", range);
    if (Succeeded(hr)) hr = c->EndHead();
    if (Succeeded(hr)) hr = c->SendComposed();
    // Whichever step failed, the block and the allowance both go back, or the block would stay
    // reserved for a request that never went out.
    if (Failed(hr)) {
        (void)picker_.ReleaseBlock(row.owner, block.index, block.begin);
        budget.Rollback();
        return hr;
    }
    (void)budget.Spend(block.length);
    budget.Commit();
    row.index = block.index;
    row.begin = block.begin;
    row.length = block.length;
    row.requestedMs = GetTickCount64();
    Log(LOGF_HTTP_REQUEST, "HTTP - %s Request Piece %d:%d-%d", SeedEndpoint(c).text, block.index, block.begin,
        block.length);
    return S_OK;
}

HRESULT TorrentSwarm::OnConnected(HttpConnection* connection) {
    ScopedLock g(lock_);
    if (!Downloading()) return S_OK;
    Log(LOGF_HTTP_CONNECTION, "HTTP - %s Connected", SeedEndpoint(connection).text);
    // A block is at most 16 KiB: the body comes in one piece.
    connection->SetWholeBody(true);
    SeedRow* row = FindSeed(connection);
    if (!row) {
        // Each new row takes the next counter value, so that two seeds are told apart as owners in
        // the picker.
        seeds_.push_back(SeedRow{connection, -1, 0, 0, 0, kSeedOwnerBit | ++nextSeedOwner_});
        row = &seeds_.back();
    } else if (row->index >= 0) {
        (void)picker_.ReleaseBlock(row->owner, row->index, row->begin);
        // The old request died with its earlier connection, so the row must be free before it asks
        // again.
        row->index = -1;
    }
    return RequestSeedBlock(*row, -1);
}

HRESULT TorrentSwarm::OnResponseHead(HttpConnection* connection) {
    const HttpHeader& h = connection->Header();
    CountDownloaded(static_cast<uint32_t>(h.HeadLength()));
    ScopedLock g(lock_);
    SeedRow* row = FindSeed(connection);
    if (!Downloading() || !row) return UPD_E_HTTP_REUSE;  // nothing is waited for
    HRESULT hr = S_OK;
    int64_t first = 0, last = 0, total = 0;
    int64_t wantFirst = static_cast<int64_t>(row->index) * geometry_.pieceLength + row->begin;
    // Only a partial reply will do: a 200 would carry the whole file instead of the one block. The
    // range, total and length must then match the request exactly, so bytes 0-16383 fit only a
    // block of 16384 at offset 0.
    if (h.StatusCode() != 206)
        hr = UPD_E_HTTP_REQUEST_FAILED;
    else if (row->index < 0 || !ParseContentRange(h.Field("content-range"), &first, &last, &total) ||
             total != geometry_.totalSize || h.BodyKind() != HttpBody::kLength ||
             h.ContentLength() != row->length || first != wantFirst || last - first + 1 != row->length)
        hr = UPD_E_HTTP_UNEXPECTED;
    // The block is freed at once so that another source can take it; index -1 stops OnEnded from
    // releasing it a second time.
    if (Failed(hr) && row->index >= 0) {
        (void)picker_.ReleaseBlock(row->owner, row->index, row->begin);
        row->index = -1;
    }
    return hr;
}

HRESULT TorrentSwarm::OnBody(HttpConnection* connection, const char* data, int64_t offset, int length) {
    CountDownloaded(static_cast<uint32_t>(length));
    BlockRequest block{};
    uint64_t owner;
    {
        ScopedLock g(lock_);
        SeedRow* row = FindSeed(connection);
        if (!Downloading() || !row || row->index < 0) return S_OK;
        // The body was requested whole in OnConnected, so a part of it or a wrong length means
        // that the reply is unusable.
        if (offset != 0 || length != row->length) {
            (void)picker_.ReleaseBlock(row->owner, row->index, row->begin);
            row->index = -1;
            return UPD_E_HTTP_UNEXPECTED;
        }
        block = BlockRequest{row->index, row->begin, row->length};
        owner = row->owner;
        row->index = -1;  // the block is the store's now
        Log(LOGF_HTTP_REQUEST, "HTTP - %s RECV Piece %d:%d-%d", SeedEndpoint(connection).text, block.index,
            block.begin, block.length);
    }
    uint64_t from = PeerAddressKey(connection->Ip(), connection->Port());
    // Stored without lock_, so seeds_ may change meanwhile and the row is looked up afresh below.
    // owner names the holder of the block, from the address it came from.
    BlockOutcome outcome = StoreFrom(owner, from, block, reinterpret_cast<const uint8_t*>(data));
    ScopedLock g(lock_);
    if (outcome == BlockOutcome::kPieceFailed) {
        Log(LOGF_HTTP_REQUEST, "HTTP - %s Piece hash mismatched", SeedEndpoint(connection).text);
        return UPD_E_PEER_BLOCK_CHECK;
    }
    if (outcome == BlockOutcome::kNotStored) return UPD_E_IO;
    SeedRow* row = FindSeed(connection);
    if (!Downloading() || !row) return S_OK;
    seedRegisteredMs_ = GetTickCount64();
    // The piece just served is the hint for the next pick. The index is checked because SeedTick
    // may have given the row a new block during the store.
    if (row->index < 0 && !connection->CloseAfterResponse()) return RequestSeedBlock(*row, block.index);
    return S_OK;
}

// Drops the row and returns a block that never arrived, which is how a stalled or broken request
// becomes free for others.
void TorrentSwarm::OnEnded(HttpConnection* connection) {
    ScopedLock g(lock_);
    for (size_t i = 0; i < seeds_.size(); ++i) {
        if (seeds_[i].connection != connection) continue;
        if (seeds_[i].index >= 0)
            (void)picker_.ReleaseBlock(seeds_[i].owner, seeds_[i].index, seeds_[i].begin);
        seeds_.erase(seeds_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    Log(LOGF_HTTP_CONNECTION, "HTTP - %s End, ERROR:%s", SeedEndpoint(connection).text,
        GetErrorText(connection->RequestResult()));
}

int TorrentSwarm::SeedConnections() {
    ScopedLock g(lock_);
    return static_cast<int>(seeds_.size());
}

}  // namespace updater
