// The swarm-mode worker of one download: it owns the data file, checks what
// is on disk already, keeps the pieces still missing in the piece picker,
// runs the peer connections and the HTTP-seed requests that fill them,
// verifies every finished piece with SHA-1 and gives the file its final name
// once the last piece is in. It announces through the engine's tracker
// manager, takes incoming peers from the peer manager and keeps seeding after
// completion until its task stops it.
//
// The data file is "<target>.qx_part", open read-write, while pieces are
// missing, and the target itself, open read-only, once complete.
//
// Where this differs from a plain reading of the swarm's rules:
//   - Pieces are hashed and upload blocks read outside the swarm lock: a
//     finished piece is marked verifying, hashed from the file with
//     positioned reads, and the outcome is committed under the lock. No
//     mapped views, so a file truncated behind our back is an error code.
//     Block writes run outside the lock too: a block is claimed from the
//     picker under it, and a piece is checked only once every block of it
//     has been written.
//   - A piece whose hash fails blames every distinct contributor; an address
//     in two failed pieces is banned (PeerTables).
//   - Stop closes the data file and waits for block writes in flight; blocks
//     and reads arriving while the mode is stopped are refused, so a late
//     peer block never lands in a file that the HTTP worker has taken over.
//   - Before the final rename the data is synced, after it the folder.
//   - Connects, promotion and interest react to events (tracker answers,
//     finished handshakes, bitfields) at once; the 1 s tick is upkeep only.
//   - The tracker and peer managers are never called under a swarm lock.
//   - The stall check of the task reads StoredBytes (block payload stored),
//     not the wire counters, so a handshake alone does not count as progress.
//   - HTTP seeds: the last short block is asked with its true length, and a
//     206 whose content-range total differs from the file's size is refused.
//   - With the caller's MD5, the whole file must match it before the final
//     rename, and before a file found complete at start is seeded; a
//     mismatch stops the swarm (or fails the start) with UPD_E_MD5_MISMATCH
//     and keeps the part file.
//   - A part file made by this start is not hashed (it holds nothing); the
//     pieces of an existing one are checked on several threads.
//   - The tick asks the trackers for more peers while few are known, first
//     after 3 s, then doubling up to 300 s until an answer brings new ones,
//     so a small swarm does not make them answer every three seconds.
//   - Complete (IsComplete, mode SWARM_SEEDING) means every piece verified
//     and the file renamed; the task must not report done before that.
//
// Threads: entry points come from the task (Start, Stop, the getters), the
// connections' completions (PeerSwarm), pool work items (routing, Have and
// Cancel broadcasts, promotion, completion), the tracker manager (candidates)
// and the 1 s timer. Three locks:
//   - lifeLock_ serialises Start, Restart, Reset, Stop and the completion;
//     it is held while the tracker and peer managers are called (no other
//     swarm lock is), and no callback of theirs takes it.
//   - peerLock_ guards the peer tables and the choker; it is held while
//     calling into peer connections (ticks, promotion, connects, closes).
//   - lock_ guards the pieces, the file and the seed rows; it is held for
//     bookkeeping, claiming a block before its write and the requests composed on a seed's HTTP
//     connection (a leaf lock of its own), never while calling a peer
//     connection, the tracker manager, the peer manager, the scheduler or
//     the task, and never while hashing or reading for an upload.
// Lock order: lifeLock_, peerLock_, a connection's own wire lock, lock_.
// The tick only tries peerLock_ and skips a second when it is busy.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "updater/engine/runtime/file_io.h"
#include "updater/engine/runtime/http_connection.h"
#include "updater/engine/runtime/lock.h"
#include "updater/engine/runtime/queue_timer.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/socket.h"
#include "updater/engine/runtime/string.h"
#include "updater/engine/swarm/announce_target.h"
#include "updater/engine/swarm/choker.h"
#include "updater/engine/swarm/metainfo.h"
#include "updater/engine/swarm/peer_manager.h"
#include "updater/engine/swarm/peer_swarm.h"
#include "updater/engine/swarm/peer_tables.h"
#include "updater/engine/swarm/piece_picker.h"
#include "updater/engine/swarm/tracker_manager.h"
#include "updater/engine/tasks/connection_scheduler.h"
#include "updater/engine/tasks/entry_registry.h"
#include "updater/engine/tasks/rate_limit.h"
#include "updater/engine/tasks/rate_meter.h"

namespace updater {

// The swarm's modes.
inline constexpr int SWARM_STOPPED = 0;
inline constexpr int SWARM_FIRST_PICK = 1;  // downloading, before the first pick
inline constexpr int SWARM_DOWNLOADING = 2;
inline constexpr int SWARM_ENDGAME = 3;
inline constexpr int SWARM_SEEDING = 4;

// Option bits of the task that the swarm reads (the task's values).
inline constexpr uint32_t SWARM_OPT_LONG_STALL = 0x20;
inline constexpr uint32_t SWARM_OPT_NO_HTTP_START = 0x80;

inline constexpr const char* kPartSuffix = ".qx_part";
inline constexpr uint32_t kSwarmTickMs = 1000;
inline constexpr int kWantedPeersFirst = 40;  // before the listener's first accept
inline constexpr int kWantedPeers = 20;
inline constexpr int kConnectsPerTick = 2;
inline constexpr int kMaxPendingConnects = 10;
inline constexpr int kIdleConnectTicks = 60;
inline constexpr int kAnnounceWhenBelow = 100;  // candidates
inline constexpr uint64_t kAnnounceEveryMs = 3000;
inline constexpr int kPurgeTicks = 30;
inline constexpr int32_t kSeedConnections = 5;
inline constexpr uint64_t kSeedHoldBackMs = 300000;  // with the long-stall option
inline constexpr uint64_t kSeedStallMs = 60000;
inline constexpr uint64_t kSeedRegisterAgainMs = 120000;

// PeerInfo flags.
inline constexpr uint8_t PEERINFO_PEER_CHOKING = 0x1;
inline constexpr uint8_t PEERINFO_PEER_INTERESTED = 0x2;
inline constexpr uint8_t PEERINFO_AM_CHOKING = 0x4;
inline constexpr uint8_t PEERINFO_AM_INTERESTED = 0x8;

// One connected peer as status pages and the task see it.
struct PeerInfo {
    uint32_t ip;    // host byte order
    uint16_t port;  // host byte order
    uint8_t peerId[kPeerIdSize];
    int32_t connectedAt;  // seconds since 1970
    float havePercent;    // share of the pieces the peer has; 0 when unknown
    int32_t reserved;     // 0
    int32_t downloadLastSecond;
    int32_t uploadLastSecond;
    int64_t downloadTotal;
    int64_t uploadTotal;
    uint8_t flags;  // PEERINFO_*
};

// What the swarm needs of its task. The task implements it and outlives
// every call (the swarm holds a reference).
//
// Threads: called from any pool thread, never under a swarm lock; the task's
// answers must not wait for the task's own lock (they are atomics or copies).
class ITorrentSwarmHost {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    // Wire bytes received from and sent to the download's peers and seeds.
    virtual void AddDownloaded(int64_t bytes) = 0;
    virtual void AddUploaded(int64_t bytes) = 0;
    // Null: no limit.
    virtual RateLimit* GetDownloadLimit() = 0;
    virtual RateLimit* GetUploadLimit() = 0;
    // The sites of HTTP seeds (the task's own list, else the engine's).
    virtual IEntryRegistry* GetSiteRegistry() = 0;
    // The swarm started, completed or failed: the task evaluates soon.
    virtual void Poke() = 0;

protected:
    ~ITorrentSwarmHost() = default;
};

// The engine's shared parts a swarm runs on. Any may be null in tests: no
// incoming peers, no announces, no seeds.
struct TorrentSwarmParts {
    RefPtr<PeerManager> peerManager;
    RefPtr<TrackerManager> trackerManager;
    RefPtr<ConnectionScheduler> scheduler;
    uint8_t peerId[kPeerIdSize] = {};
    SocketAddress proxy{};  // ip 0 or all ones: none
    // The engine's own address (host order), so it never dials itself; 0: unknown.
    uint32_t localIp = 0;
};

// One start: the download's metainfo (copied), its target path, its remote
// path on the seed sites and the task's option bits.
struct TorrentSwarmStart {
    const Metainfo* metainfo = nullptr;
    const char* path = nullptr;
    const char* url = nullptr;
    uint32_t options = 0;
    uint32_t logFlags = 0;
    // The whole file's MD5 (16 bytes) checked before the final rename; null: none.
    const uint8_t* md5 = nullptr;
};

// The name a data file takes: the target with kPartSuffix while incomplete,
// the target itself once complete. Renames the closed file |path| to it
// (replacing, with a sync of the data before and the folder after); *newPath
// gets the resulting name. 1 when the name already was the wanted one.
HRESULT RenameDataFile(const char* path, String* newPath, bool complete);

// The mode after a tick: endgame while fewer pieces are missing than peers
// are connected, back to downloading while fewer peers than missing pieces.
int NextSwarmMode(int mode, int32_t missing, int connected);
// Peers a download aims at: more before the listener's first accept.
int WantedPeers(int32_t acceptedCount);

class TorrentSwarm : public PeerSwarm, public RoutedSwarm, public IAnnounceTarget, public IHttpSink {
public:
    TorrentSwarm(ITorrentSwarmHost* host, TorrentSwarmParts parts);

    void Destroy() override { delete this; }
    LONG AddRef() override { return PeerSwarm::AddRef(); }
    LONG Release() override { return PeerSwarm::Release(); }

    // Lifecycle (the task). Start runs on a stopped swarm; Restart is Reset
    // and Start. A failed start resets again, so it leaves nothing open or
    // registered. With every piece on disk the swarm seeds at once and pokes
    // the task.
    [[nodiscard]] HRESULT Start(const TorrentSwarmStart& start);
    [[nodiscard]] HRESULT Restart(const TorrentSwarmStart& start);
    void Reset();
    // Ends every registration and connection and closes the data file.
    void Stop();
    void SetLogFlags(uint32_t flags);
    // For the HTTP worker: renames a closed data file as RenameDataFile does.
    static HRESULT RenamePart(const char* path, String* newPath, bool complete) {
        return RenameDataFile(path, newPath, complete);
    }

    // State the task reads (any thread).
    int Mode() const { return mode_.load(); }
    // The last failure (a start, a write, the final rename), else 0.
    HRESULT Result() const { return lastError_.load(); }
    bool IsComplete();
    int32_t PieceCount();
    int32_t MissingPieces();
    // (pieces - missing) x 100 / pieces; 100 without pieces.
    float Progress();
    int64_t BytesLeft();
    int64_t TotalSize();
    // The data file's size (0 while none is open).
    int64_t FileSize();
    // The data file's path ("" while none is open).
    String DataPath();
    // Seconds since 1970 of the last start; 0 when stopped.
    int32_t StartTime() const { return startTime_.load(); }
    // Block payload stored since the start (peers and seeds); the stall check.
    int64_t StoredBytes() const { return storedBytes_.load(); }
    int32_t BlocksStored() const { return blocksStored_.load(); }
    int32_t HashFailures() const { return hashFailures_.load(); }
    // Wire totals and rates since the start.
    int64_t DownloadedTotal() { return downloaded_.Total(); }
    int64_t UploadedTotal() { return uploaded_.Total(); }
    int32_t DownloadRate() { return static_cast<int32_t>(downloaded_.Rate()); }
    int32_t UploadRate() { return static_cast<int32_t>(uploaded_.Rate()); }
    // Without records (null): the connected peers; else fills up to |max|
    // records and returns how many.
    int ListPeers(PeerInfo* records, int max);
    int PendingPeers();
    int CandidatePeers();
    int SeedConnections();
    // Whether the retry table keeps |ip|:|port| (host order) away now.
    bool IsBanned(uint32_t ip, uint16_t port);

    // One tick of upkeep, as the timer runs it (tests call it on a fake clock).
    void OnTick();

    // PeerSwarm
    const PeerWireGeometry& Geometry() const override { return geometry_; }
    const uint8_t* InfoHash() const override { return infoHash_; }
    const uint8_t* PeerId() const override { return parts_.peerId; }
    uint32_t LogFlags() const override { return logFlags_.load(); }
    bool IsEndgame() const override { return mode_.load() == SWARM_ENDGAME; }
    int32_t PackOwnBitfield(uint8_t* out, int32_t* setCount) override;
    bool HasPiece(int32_t index) override;
    bool WantsPieceOf(const PieceBitfield& peer) override;
    void AddAvailability(int32_t index) override;
    void AddAvailability(const PieceBitfield& peer) override;
    bool PickBlock(PeerConnection* connection, const PieceBitfield& peer, int32_t hint,
                   BlockRequest* out) override;
    void ReleaseBlock(PeerConnection* connection, const BlockRequest& block) override;
    BlockOutcome StoreBlock(PeerConnection* connection, const BlockRequest& block,
                            const uint8_t* data) override;
    HRESULT ReadBlock(int32_t index, int32_t begin, uint8_t* out, int32_t length) override;
    uint32_t GrantUpload(uint32_t wanted) override;
    void ReturnUpload(uint32_t unused) override;
    bool GrantRequest(uint32_t bytes) override;
    void CountDownloaded(uint32_t bytes) override;
    void CountUploaded(uint32_t bytes) override;
    void OnPeerReady(PeerConnection* connection) override;

    // RoutedSwarm
    const uint8_t* RoutedInfoHash() const override { return infoHash_; }
    PeerSwarm* ConnectionSwarm() override { return this; }
    HRESULT AdoptRoutedPeer(PeerConnection* connection) override;

    // IAnnounceTarget
    void GetAnnounceData(AnnounceData* data) override;
    void AddCandidates(const TrackerPeer* peers, int count) override;

    // IHttpSink (HTTP seeds)
    HRESULT OnConnected(HttpConnection* connection) override;
    void OnEnded(HttpConnection* connection) override;
    HRESULT OnResponseHead(HttpConnection* connection) override;
    HRESULT OnBody(HttpConnection* connection, const char* data, int64_t offset, int length) override;

    ~TorrentSwarm() override;

private:
    // One HTTP-seed connection lent by the scheduler (not counted) and the
    // block it fetches (index -1: none) under its own picker owner.
    struct SeedRow {
        HttpConnection* connection;
        int32_t index;
        int32_t begin;
        int32_t length;
        uint64_t requestedMs;
        uint64_t owner;
    };
    // A failed piece's contributors, blamed on the next chance under peerLock_.
    struct Blame {
        std::vector<uint64_t> contributors;
        uint64_t lastContributor;
    };

    // Lifecycle, under lifeLock_.
    HRESULT StartFiles(const TorrentSwarmStart& start);
    HRESULT StartRegistrations();
    // Under lock_.
    HRESULT OpenDataFile();
    HRESULT VerifyExisting();
    HRESULT SwitchPartName(bool complete);
    float ProgressLocked() const;
    int64_t BytesLeftLocked() const;
    bool Downloading() const;
    // No lock held: reads and hashes piece |index| from |file|.
    static bool HashPiece(MappedFile* file, const PeerWireGeometry& geometry, int32_t index,
                          const uint8_t expected[kSha1Size], uint8_t* buffer);
    // Blocks from peers and seeds; takes lock_ itself and hashes outside it.
    BlockOutcome StoreFrom(uint64_t owner, uint64_t contributor, const BlockRequest& block,
                           const uint8_t* data);
    BlockOutcome CommitPiece(int32_t index, bool good, uint64_t epoch, uint64_t lastContributor);
    void OnCompleted();
    // Peers; work items and the tick take peerLock_.
    void CopyOwnForTables();
    void ConnectNewLocked(uint64_t nowMs, bool fromTick, bool* announce);
    void PromoteNow();
    void SchedulePromotion();
    void ApplyBlame();
    void ApplyBlameLocked(uint64_t nowMs);
    void BroadcastHave(int32_t index);
    void BroadcastCancel(BlockRequest block);
    HRESULT StartPeer(uint32_t ip, uint16_t port, SwarmPeer** peer);
    // Seeds.
    void SeedTick(uint64_t nowMs);
    HRESULT RequestSeedBlock(SeedRow& row, int32_t hint);  // under lock_
    SeedRow* FindSeed(HttpConnection* connection);         // under lock_
    void Log(uint32_t category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static void TimerCallback(void* self);

    static constexpr uint64_t kSeedOwnerBit = uint64_t{1} << 63;  // never a connection id
    static constexpr uint64_t kAnnounceGapMaxMs = 300000;

    RefPtr<ITorrentSwarmHost> host_;
    TorrentSwarmParts parts_;
    std::atomic<uint32_t> logFlags_{0};
    std::atomic<int> mode_{SWARM_STOPPED};
    std::atomic<HRESULT> lastError_{S_OK};
    std::atomic<int32_t> startTime_{0};
    std::atomic<int64_t> storedBytes_{0};
    std::atomic<int32_t> blocksStored_{0};
    std::atomic<int32_t> hashFailures_{0};
    std::atomic<int32_t> peerCount_{0};  // connected peers after the last tick or promotion
    std::atomic<bool> promotePosted_{false};
    std::atomic<int> writesInFlight_{0};  // block writes outside lock_; Stop waits for them
    RateMeter downloaded_, uploaded_;
    // Set by Start while stopped; read without a lock by connections.
    PeerWireGeometry geometry_{};
    uint8_t infoHash_[kSha1Size] = {};

    CriticalSection lifeLock_;  // serialises Restart, Start, Reset, Stop and completion
    CriticalSection peerLock_;
    QueueTimer timer_;
    // Guarded by peerLock_.
    PeerTables tables_;
    Choker choker_{&tables_};
    PieceBitfield tableOwn_;  // the own pieces as last copied for the tables
    std::vector<SwarmPeer*> walk_;
    int connectTicks_ = 0;
    int purgeTicks_ = 0;
    uint64_t lastAnnounceMs_ = 0;
    uint64_t announceGapMs_ = kAnnounceEveryMs;

    CriticalSection lock_;
    // Guarded by lock_.
    uint64_t epoch_ = 0;  // a new one with every start, stop and reset
    Metainfo metainfo_;
    String path_;
    String url_;
    uint32_t options_ = 0;
    bool hasMd5_ = false;
    uint8_t md5_[kMd5Size] = {};
    uint64_t startMs_ = 0;
    uint64_t lastStoreMs_ = 0;
    RefPtr<MappedFile> file_;  // replaced or dropped, never closed under a reader
    bool freshFile_ = false;   // the part file was made by this start
    String closedPath_;        // the data file's path after Stop
    PieceBitfield own_;
    PiecePicker picker_;
    std::vector<Blame> blame_;
    std::unordered_map<int32_t, int> writing_;  // block writes in flight by piece
    std::unordered_set<int32_t> awaiting_;      // pieces whose last block is in, waiting for writes
    std::vector<SeedRow> seeds_;
    uint64_t nextSeedOwner_ = 0;
    bool seedRegistered_ = false;
    uint64_t seedRegisteredMs_ = 0;
};

}  // namespace updater
