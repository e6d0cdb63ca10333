// The swarm's lifecycle, its data file and its pieces: start, stop, the
// check of what is on disk, block storage and piece verification.
#include "updater/engine/swarm/torrent_swarm.h"

#include <strings.h>
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "updater/engine/runtime/log.h"
#include "updater/engine/swarm/peer_connection.h"
#include "updater/engine/swarm/work_item.h"
#include "updater/engine/tasks/part_file.h"

namespace updater {

namespace {

constexpr size_t kSuffixLength = 8;  // ".qx_part"
// Bytes one read of a piece check takes at most.
constexpr uint32_t kHashChunk = 1u << 20;
// Threads that check the pieces on disk at start.
constexpr unsigned kVerifyThreads = 4;

// True only when something stands before the suffix: the length must be at least 9, so cutting the
// suffix off never leaves an empty path. Case is ignored in the comparison.
bool HasPartSuffix(const char* path) {
    size_t n = std::strlen(path);
    return n >= kSuffixLength + 1 && strcasecmp(path + n - kSuffixLength, kPartSuffix) == 0;
}

bool IsNotFound(HRESULT hr) {
    return hr == HResultFromWin32(ERROR_FILE_NOT_FOUND) || hr == HResultFromWin32(ERROR_PATH_NOT_FOUND);
}

}  // namespace

// Endgame starts when fewer pieces are missing than peers are connected and ends when it is the
// other way round. Equal counts keep the mode, so it does not flip at the border: with 5 missing,
// 6 peers enter endgame, 5 stay in it and 4 leave it. The first pick and seeding are never changed
// here.
int NextSwarmMode(int mode, int32_t missing, int connected) {
    if (missing <= 0) return mode;
    if (mode == SWARM_DOWNLOADING && missing < connected) return SWARM_ENDGAME;
    if (mode == SWARM_ENDGAME && connected < missing) return SWARM_DOWNLOADING;
    return mode;
}

int WantedPeers(int32_t acceptedCount) {
    return acceptedCount > 0 ? kWantedPeers : kWantedPeersFirst;
}

// Gives the file the name its state calls for: without the suffix when complete, with it
// otherwise. S_FALSE means that the name was right already, and newPath is filled then too; after
// a failed rename it is left alone.
HRESULT RenameDataFile(const char* path, String* newPath, bool complete) {
    if (!path || !*path) return E_INVALIDARG;
    bool suffixed = HasPartSuffix(path);
    String wanted;
    if (complete && suffixed)
        wanted = String(path, static_cast<int>(std::strlen(path) - kSuffixLength));
    else if (!complete && !suffixed)
        wanted = String(path) + kPartSuffix;
    if (wanted.IsEmpty()) {
        if (newPath) *newPath = path;
        return S_FALSE;
    }
    HRESULT hr = RenamePart(path, wanted.Text());
    if (Succeeded(hr) && newPath) *newPath = wanted;
    return hr;
}

// ---------------------------------------------------------------------------
// Construction and lifecycle

TorrentSwarm::TorrentSwarm(ITorrentSwarmHost* host, TorrentSwarmParts parts)
    : host_(host),
      parts_(std::move(parts)),
      timer_(this, &TorrentSwarm::TimerCallback, this, QueueTimer::kGuarded),
      tables_([this](uint32_t ip, uint16_t port, SwarmPeer** peer) { return StartPeer(ip, port, peer); }) {}

TorrentSwarm::~TorrentSwarm() {
    timer_.Stop();
}

void TorrentSwarm::Log(uint32_t category, const char* format, ...) {
    uint32_t flags = logFlags_.load();
    if (!LogEnabled(flags, category)) return;
    va_list args;
    va_start(args, format);
    LogWriteV(flags, format, args);
    va_end(args);
}

void TorrentSwarm::SetLogFlags(uint32_t flags) {
    logFlags_ = flags;
}

// Holds lifeLock_ across both steps so no other start or stop gets in between. Reset, Stop and
// Start take it again, so one thread must be able to enter it repeatedly.
HRESULT TorrentSwarm::Restart(const TorrentSwarmStart& start) {
    ScopedLock life(lifeLock_);
    Reset();
    return Start(start);
}

HRESULT TorrentSwarm::Start(const TorrentSwarmStart& start) {
    ScopedLock life(lifeLock_);
    if (mode_.load() != SWARM_STOPPED) return UPD_E_WRONG_STATE;
    HRESULT hr = StartFiles(start);
    if (Succeeded(hr)) hr = StartRegistrations();
    if (Failed(hr)) {
        // Reset undoes whatever was reached. It also sets lastError_ to S_OK, so the cause is
        // stored after it.
        Reset();
        lastError_ = hr;
        return hr;
    }
    // No piece will be verified for a file that was complete on disk, so the host is told here
    // instead of by OnCompleted.
    if (mode_.load() == SWARM_SEEDING) host_->Poke();
    return hr;
}

HRESULT TorrentSwarm::StartFiles(const TorrentSwarmStart& start) {
    downloaded_.Reset();
    uploaded_.Reset();
    storedBytes_ = 0;
    blocksStored_ = 0;
    hashFailures_ = 0;
    if (!start.metainfo || start.metainfo->PieceCount() <= 0 || !start.metainfo->Buffer())
        return UPD_E_NO_METAINFO;
    if (!start.path || !*start.path) return E_INVALIDARG;
    logFlags_ = start.logFlags;
    ScopedLock g(lock_);
    // A new epoch_ marks block writes and piece checks begun earlier as stale; StoreFrom and
    // CommitPiece compare it before they touch the tables.
    ++epoch_;
    HRESULT hr =
        metainfo_.LoadBuffer(start.metainfo->Buffer(), static_cast<int64_t>(start.metainfo->BufferLength()));
    if (Failed(hr)) return hr;
    path_ = start.path;
    url_ = start.url ? start.url : "";
    options_ = start.options;
    hasMd5_ = start.md5 != nullptr;
    if (hasMd5_) std::memcpy(md5_, start.md5, kMd5Size);
    geometry_ = PeerWireGeometry{metainfo_.PieceCount(), metainfo_.PieceLength(), metainfo_.TotalSize()};
    std::memcpy(infoHash_, metainfo_.InfoHash(), kSha1Size);
    hr = OpenDataFile();
    if (Failed(hr)) return hr;
    hr = VerifyExisting();
    if (Failed(hr)) return hr;
    picker_.BuildActivePieces(geometry_, own_);
    int32_t missing = picker_.ActiveCount();
    if ((options_ & SWARM_OPT_NO_HTTP_START) && missing > 0) return UPD_E_DOWNLOAD_INCOMPLETE;
    // A file complete on disk is checked against the caller's digest too
    // before it takes (or keeps) the target's name and is seeded.
    if (missing == 0 && hasMd5_) {
        uint8_t digest[kMd5Size];
        hr = FileDigest(file_->Path().Text(), DigestKind::kMd5, digest);
        if (Failed(hr)) return hr;
        if (std::memcmp(digest, md5_, kMd5Size) != 0) return UPD_E_MD5_MISMATCH;
    }
    hr = SwitchPartName(missing == 0);
    if (Failed(hr)) return hr;
    // Set only after the steps that can fail, since Stop takes a stopped mode to mean that nothing
    // has been registered. BuildActivePieces has put the picker into its own first pick, which
    // matches SWARM_FIRST_PICK.
    mode_ = missing > 0 ? SWARM_FIRST_PICK : SWARM_SEEDING;
    startMs_ = GetTickCount64();
    startTime_ = static_cast<int32_t>(platform::GetClock().UnixSeconds());
    seeds_.clear();
    seedRegistered_ = false;
    seedRegisteredMs_ = 0;
    Log(LOGF_SWARM, "BT - Started '%s' with %s mode, %.2f%% completed", file_->Path().Text(),
        missing > 0 ? "DOWN" : "SEED", static_cast<double>(ProgressLocked()));
    return S_OK;
}

// Connects the prepared download to the peer manager, the tracker manager and the timer, in that
// order. A failure part way leaves the earlier registrations in place; Start then calls Reset,
// whose Stop removes them because the mode is no longer stopped.
HRESULT TorrentSwarm::StartRegistrations() {
    {
        ScopedLock p(peerLock_);
        tables_.SetOwnPeerId(parts_.peerId);
        uint16_t port = parts_.peerManager ? parts_.peerManager->ListeningPort() : 0;
        tables_.SetLocalEndpoint(parts_.localIp, port);
        connectTicks_ = 0;
        purgeTicks_ = 0;
        lastAnnounceMs_ = GetTickCount64();
        announceGapMs_ = kAnnounceEveryMs;
    }
    if (parts_.peerManager) {
        HRESULT hr = parts_.peerManager->RegisterSwarm(this);
        if (Failed(hr)) return hr;
        // The listening port is known once a download is registered.
        ScopedLock p(peerLock_);
        tables_.SetLocalEndpoint(parts_.localIp, parts_.peerManager->ListeningPort());
    }
    if (parts_.trackerManager) parts_.trackerManager->RequestAnnounce(this);
    return timer_.Start(kSwarmTickMs, kSwarmTickMs);
}

void TorrentSwarm::Stop() {
    ScopedLock life(lifeLock_);
    int mode;
    bool seedsRegistered;
    {
        // lock_ is given up before the wait for writes below, because StoreFrom needs it to count
        // its write as finished.
        ScopedLock g(lock_);
        // The former mode decides what follows: a second Stop finds SWARM_STOPPED, waits for
        // writes in flight like the first, and returns before the unregistering.
        mode = mode_.exchange(SWARM_STOPPED);
        ++epoch_;
        seedsRegistered = seedRegistered_;
        seedRegistered_ = false;
        for (SeedRow& row : seeds_)
            if (row.index >= 0) (void)picker_.ReleaseBlock(row.owner, row.index, row.begin);
        seeds_.clear();
        // Readers that hold the file keep it open until they are done; no
        // write reaches it any more (the mode is stopped).
        if (file_) closedPath_ = file_->Path();
        file_.Reset();
    }
    // A block claimed before the mode changed may still be on its way to the
    // file; once this returns, nothing more is written to it.
    while (writesInFlight_.load() > 0) std::this_thread::yield();
    if (mode == SWARM_STOPPED) return;
    timer_.Stop();
    if (parts_.trackerManager) parts_.trackerManager->RemoveSwarm(this);
    if (parts_.peerManager) parts_.peerManager->UnregisterSwarm(this);
    if (seedsRegistered && parts_.scheduler) parts_.scheduler->Unregister(this);
    {
        ScopedLock p(peerLock_);
        tables_.Clear();
        choker_.Reset();
        peerCount_ = 0;
    }
    HRESULT error = lastError_.load();
    float progress = Progress();
    if (Failed(error))
        Log(LOGF_SWARM, "BT - Stopped '%s', %.2f%% completed, ERROR:%s", closedPath_.Text(),
            static_cast<double>(progress), GetErrorText(error));
    else
        Log(LOGF_SWARM, "BT - Stopped '%s', %.2f%% completed", closedPath_.Text(),
            static_cast<double>(progress));
}

void TorrentSwarm::Reset() {
    ScopedLock life(lifeLock_);
    // Runs before lock_ is taken, for it waits for writers that need that lock.
    Stop();
    ScopedLock g(lock_);
    ++epoch_;
    picker_.BuildActivePieces(PeerWireGeometry{}, own_);
    own_.Reset(0);
    metainfo_.Clear();
    file_.Reset();
    closedPath_ = String();
    blame_.clear();
    writing_.clear();
    awaiting_.clear();
    geometry_ = PeerWireGeometry{};
    std::memset(infoHash_, 0, sizeof(infoHash_));
    startTime_ = 0;
    startMs_ = 0;
    lastError_ = S_OK;
    hasMd5_ = false;
}

// ---------------------------------------------------------------------------
// The data file

HRESULT TorrentSwarm::OpenDataFile() {
    int64_t total = metainfo_.TotalSize();
    freshFile_ = false;
    RefPtr<MappedFile> file = RefPtr<MappedFile>::Adopt(new MappedFile());
    // The target opens read-only first. If it has the full size it is used as it is, and a bad
    // piece found later makes SwitchPartName turn it back into a writable part file.
    HRESULT hr = file->Open(path_.Text(), true, total, OPEN_EXISTING);
    if (Succeeded(hr) && file->SizeAtOpen() == total) {
        file_ = file;
        return S_OK;
    }
    if (Succeeded(hr)) {
        // A target of another size is no download of ours: it becomes the
        // part file and is checked piece by piece.
        file->Close();
        if (options_ & SWARM_OPT_NO_HTTP_START) return UPD_E_FILE_LENGTH;
        hr = RenameDataFile(path_.Text(), nullptr, false);
        if (Failed(hr)) return hr;
    } else if (!IsNotFound(hr)) {
        return hr;
    }
    String part = path_ + kPartSuffix;
    // A part file made now holds nothing to check.
    freshFile_ = Failed(GetFileSize64(part.Text(), nullptr));
    hr = file->Open(part.Text(), false, total, OPEN_ALWAYS);
    if (Failed(hr)) return hr;
    file_ = file;
    return S_OK;
}

// Hashes one piece in reads of at most kHashChunk; buffer must hold that many bytes and belongs to
// the caller. It works from its arguments alone, which lets the workers of VerifyExisting run it
// side by side and StoreFrom run it without lock_.
bool TorrentSwarm::HashPiece(MappedFile* file, const PeerWireGeometry& geometry, int32_t index,
                             const uint8_t expected[kSha1Size], uint8_t* buffer) {
    int64_t start = static_cast<int64_t>(index) * geometry.pieceLength;
    // The last piece may be shorter: with a length of 100 and a total of 250, piece 2 starts at
    // 200 and has 50 bytes.
    int64_t size = std::min<int64_t>(geometry.pieceLength, geometry.totalSize - start);
    Sha1Context sha(DigestKind::kSha1);
    for (int64_t done = 0; done < size;) {
        uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kHashChunk, size - done));
        uint32_t got = 0;
        // A failed or short read counts as a bad piece, so the piece is downloaded again and the
        // check itself raises no error.
        if (Failed(file->ReadAt(start + done, want, buffer, &got)) || got != want) return false;
        sha.Update(buffer, got);
        done += got;
    }
    uint8_t digest[kSha1Size];
    sha.Final(digest);
    return Sha1Compare(digest, expected) == 0;
}

HRESULT TorrentSwarm::VerifyExisting() {
    int32_t count = metainfo_.PieceCount();
    own_.Reset(count);
    // A file made in this start counts as empty whatever size it was opened with, which spares
    // hashing pieces that were never written.
    int64_t size = freshFile_ ? 0 : std::min<int64_t>(file_->CurrentSize(), metainfo_.TotalSize());
    // Only pieces that lie wholly inside the file can match.
    int32_t checkable = 0;
    // With a length of 100 and a total of 250, a size of 200 gives 2 checkable pieces; 250 gives
    // 3, because the end of the last piece is cut from 300 to 250.
    while (checkable < count &&
           std::min<int64_t>((static_cast<int64_t>(checkable) + 1) * geometry_.pieceLength,
                             geometry_.totalSize) <= size)
        ++checkable;
    // Bytes and not vector<bool>, whose packed bits several threads could not write at once; own_
    // is filled only after the join.
    std::vector<uint8_t> good(static_cast<size_t>(count), 0);
    std::atomic<int32_t> next{0};
    MappedFile* file = file_.get();
    const uint8_t* hashes = metainfo_.PieceHashes();
    PeerWireGeometry geometry = geometry_;
    auto worker = [&] {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[kHashChunk]);
        for (int32_t i = next.fetch_add(1); i < checkable; i = next.fetch_add(1))
            good[static_cast<size_t>(i)] =
                HashPiece(file, geometry, i, hashes + static_cast<size_t>(i) * kSha1Size, buffer.get()) ? 1
                                                                                                        : 0;
    };
    unsigned threads = std::min<unsigned>(kVerifyThreads, std::max(1u, std::thread::hardware_concurrency()));
    if (checkable < 8) threads = 1;
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works too: 4 threads means 3 started here.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    for (int32_t i = 0; i < checkable; ++i)
        if (good[static_cast<size_t>(i)]) own_.Set(i);
    return S_OK;
}

// Brings name and access in line with the state: complete means no suffix and read-only,
// incomplete means suffix and writable. Called with lock_ held. S_FALSE, which is a success, means
// nothing had to change.
HRESULT TorrentSwarm::SwitchPartName(bool complete) {
    if (!file_ || !file_->IsOpen()) return E_INVALIDARG;
    String path = file_->Path();
    bool suffixed = HasPartSuffix(path.Text());
    bool rename = complete == suffixed;
    bool reopen = complete != file_->IsReadOnly();
    if (!rename && !reopen) return S_FALSE;
    int64_t size = file_->CurrentSize();
    if (!file_->IsReadOnly()) {
        HRESULT hr = file_->Sync();
        if (Failed(hr)) return hr;
    }
    String target = path;
    if (rename) {
        HRESULT hr = RenameDataFile(path.Text(), &target, complete);
        if (Failed(hr)) return hr;
    }
    // A new object: readers of the old one finish on their own descriptor.
    RefPtr<MappedFile> file = RefPtr<MappedFile>::Adopt(new MappedFile());
    HRESULT hr = file->Open(target.Text(), complete, complete ? -1 : size, OPEN_EXISTING);
    if (Failed(hr)) return hr;
    if (file->CurrentSize() != size) return UPD_E_SIZE_MISMATCH;
    file_ = file;
    return S_OK;
}

// ---------------------------------------------------------------------------
// State the task reads

float TorrentSwarm::ProgressLocked() const {
    int32_t count = geometry_.pieceCount;
    if (count <= 0) return 100.0f;
    // Only verified pieces count: 200 pieces with 50 missing gives 75, whatever blocks of the 50
    // are stored.
    return static_cast<float>(count - picker_.ActiveCount()) * 100.0f / static_cast<float>(count);
}

bool TorrentSwarm::IsComplete() {
    return mode_.load() == SWARM_SEEDING;
}

int32_t TorrentSwarm::PieceCount() {
    ScopedLock g(lock_);
    return geometry_.pieceCount;
}

int32_t TorrentSwarm::MissingPieces() {
    ScopedLock g(lock_);
    return picker_.ActiveCount();
}

float TorrentSwarm::Progress() {
    ScopedLock g(lock_);
    return ProgressLocked();
}

int64_t TorrentSwarm::BytesLeftLocked() const {
    int32_t count = geometry_.pieceCount;
    if (count <= 0) return 0;
    // Counts missing pieces as full, then takes off what the last one is short. Three pieces of
    // 100 with a total of 250 and pieces 1 and 2 missing: 200 - (300 - 250) = 150.
    int64_t left = static_cast<int64_t>(picker_.ActiveCount()) * geometry_.pieceLength;
    if (picker_.IsActive(count - 1))
        left -= static_cast<int64_t>(count) * geometry_.pieceLength - geometry_.totalSize;
    return left;
}

int64_t TorrentSwarm::BytesLeft() {
    ScopedLock g(lock_);
    return BytesLeftLocked();
}

int64_t TorrentSwarm::TotalSize() {
    ScopedLock g(lock_);
    return geometry_.totalSize;
}

int64_t TorrentSwarm::FileSize() {
    ScopedLock g(lock_);
    return file_ ? file_->CurrentSize() : 0;
}

String TorrentSwarm::DataPath() {
    ScopedLock g(lock_);
    return file_ ? file_->Path() : closedPath_;
}

// ---------------------------------------------------------------------------
// Blocks and pieces

bool TorrentSwarm::Downloading() const {
    int mode = mode_.load();
    return mode >= SWARM_FIRST_PICK && mode <= SWARM_ENDGAME;
}

int32_t TorrentSwarm::PackOwnBitfield(uint8_t* out, int32_t* setCount) {
    ScopedLock g(lock_);
    *setCount = own_.SetCount();
    if (mode_.load() == SWARM_STOPPED || own_.IsEmpty()) return 0;
    return own_.Pack(out);
}

bool TorrentSwarm::HasPiece(int32_t index) {
    ScopedLock g(lock_);
    return mode_.load() != SWARM_STOPPED && index >= 0 && index < own_.BitCount() && own_.Has(index);
}

bool TorrentSwarm::WantsPieceOf(const PieceBitfield& peer) {
    ScopedLock g(lock_);
    // A bitfield of another width does not describe this torrent's pieces, so it is not compared.
    return Downloading() && peer.BitCount() == own_.BitCount() && peer.HasPieceMissingIn(own_);
}

void TorrentSwarm::AddAvailability(int32_t index) {
    ScopedLock g(lock_);
    if (Downloading()) picker_.AddAvailability(index);
}

void TorrentSwarm::AddAvailability(const PieceBitfield& peer) {
    ScopedLock g(lock_);
    if (Downloading() && peer.BitCount() == own_.BitCount()) picker_.AddAvailabilityFor(peer);
}

bool TorrentSwarm::PickBlock(PeerConnection* connection, const PieceBitfield& peer, int32_t hint,
                             BlockRequest* out) {
    ScopedLock g(lock_);
    if (!Downloading() || peer.BitCount() != own_.BitCount()) return false;
    if (picker_.PickBlock(connection->ConnectionId(), &peer, hint, out) < 0) return false;
    // The swarm leaves the first pick with its first successful pick, unlike the picker, which
    // leaves its own first mode on a failed try as well.
    if (mode_.load() == SWARM_FIRST_PICK) {
        mode_ = SWARM_DOWNLOADING;
        picker_.SetMode(kPickNormal);
    }
    return true;
}

void TorrentSwarm::ReleaseBlock(PeerConnection* connection, const BlockRequest& block) {
    ScopedLock g(lock_);
    if (Downloading()) (void)picker_.ReleaseBlock(connection->ConnectionId(), block.index, block.begin);
}

BlockOutcome TorrentSwarm::StoreBlock(PeerConnection* connection, const BlockRequest& block,
                                      const uint8_t* data) {
    // Ownership follows the connection, blame the remote address, so a contributor can be named
    // after its connection is gone.
    uint64_t from = PeerAddressKey(connection->RemoteIp(), connection->RemotePort());
    return StoreFrom(connection->ConnectionId(), from, block, data);
}

// Claims the block under lock_, writes it without the lock, then takes lock_ again to account for
// it. The writer that leaves a fully claimed piece with no write under way hashes it, again
// without the lock, and CommitPiece records the result. The epoch copied at the claim shows on
// each return to the lock whether the run is still the same.
BlockOutcome TorrentSwarm::StoreFrom(uint64_t owner, uint64_t contributor, const BlockRequest& block,
                                     const uint8_t* data) {
    RefPtr<MappedFile> file;
    uint64_t epoch;
    int64_t at;
    bool last;
    {
        ScopedLock g(lock_);
        if (!Downloading() || !file_ || !IsValidRequest(geometry_, block.index, block.begin, block.length))
            return BlockOutcome::kUnrequested;
        // The picker claims the block before it is written, so a block that is
        // not out (a late duplicate, a piece being checked) never touches the file.
        BlockStore stored = picker_.StoreBlock(owner, contributor, block.index, block.begin);
        if (stored == BlockStore::kNotHandedOut) return BlockOutcome::kUnrequested;
        last = stored == BlockStore::kPieceDone;
        ++writing_[block.index];
        // Raised under the same lock as the mode check: Stop changes the mode under lock_, so it
        // either sees this write in the count or the claim above was refused.
        ++writesInFlight_;
        file = file_;
        epoch = epoch_;
        at = static_cast<int64_t>(block.index) * geometry_.pieceLength + block.begin;
    }
    // The write runs outside the lock: connections do not queue behind one
    // another's disk writes. Stop waits for writes in flight.
    uint32_t written = 0;
    HRESULT hr = file->WriteAt(at, static_cast<uint32_t>(block.length), data, &written);
    if (Succeeded(hr) && written != static_cast<uint32_t>(block.length)) hr = UPD_E_IO;
    // Dropped before the count goes down, so a finished wait in Stop also means this write holds
    // the file no longer.
    file.Reset();
    uint8_t expected[kSha1Size];
    PeerWireGeometry geometry;
    {
        ScopedLock g(lock_);
        --writesInFlight_;
        bool verify = false;
        // After a Stop only writesInFlight_ is still this write's business; the per-piece tables
        // are left alone.
        if (epoch == epoch_) {
            // Say the last block is claimed while another is still being written. If the last one
            // is written first, writing is 1 and the piece waits in awaiting_; the other write
            // then brings it to 0 and starts the check. Without the count the hash would read a
            // block not yet in the file.
            int& writing = writing_[block.index];
            --writing;
            if (Failed(hr)) {
                // The piece starts again: its other blocks may sit in the same bad place.
                (void)picker_.FailPiece(block.index);
                // Left in awaiting_, the piece would be hashed as soon as its next block was
                // written, with its other blocks free again.
                awaiting_.erase(block.index);
                Log(LOGF_SWARM, "BT - Write of piece %d:%d failed: %s", block.index, block.begin,
                    GetErrorText(hr));
            } else {
                ++blocksStored_;
                storedBytes_ += block.length;
                lastStoreMs_ = GetTickCount64();
                if (mode_.load() == SWARM_ENDGAME)
                    (void)PostWorkItem(this, &TorrentSwarm::BroadcastCancel, block);
                if (last) awaiting_.insert(block.index);
                // The piece is checked once its last block is in and every
                // block of it has been written, by whoever writes last.
                verify = writing == 0 && awaiting_.erase(block.index) > 0;
            }
            if (writing == 0) writing_.erase(block.index);
        }
        if (Failed(hr)) return BlockOutcome::kNotStored;
        if (epoch != epoch_ || !Downloading()) return BlockOutcome::kUnrequested;
        if (!verify) return BlockOutcome::kStored;
        // Its blocks are all stored, so nobody picks or writes them meanwhile.
        file = file_;
        // Copied while lock_ is held: Stop waits for writes but not for hash checks, so Reset may
        // clear metainfo_ during the check.
        std::memcpy(expected, metainfo_.PieceHashes() + static_cast<size_t>(block.index) * kSha1Size,
                    kSha1Size);
        geometry = geometry_;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kHashChunk]);
    bool good = HashPiece(file.get(), geometry, block.index, expected, buffer.get());
    buffer.reset();
    // A verified piece goes to the disk now, so the sync before the final
    // rename does not write the whole file at once.
    if (good) {
        int64_t start = static_cast<int64_t>(block.index) * geometry.pieceLength;
        file->StartWriteBack(start, std::min<int64_t>(geometry.pieceLength, geometry.totalSize - start));
    }
    file.Reset();
    return CommitPiece(block.index, good, epoch, contributor);
}

BlockOutcome TorrentSwarm::CommitPiece(int32_t index, bool good, uint64_t epoch, uint64_t lastContributor) {
    bool completed = false;
    {
        ScopedLock g(lock_);
        if (epoch != epoch_ || !Downloading()) return BlockOutcome::kUnrequested;
        if (!good) {
            ++hashFailures_;
            // FailPiece empties the record and gives back the contributors, so the blame entry is
            // made in the same step, before new blocks replace them.
            blame_.push_back(Blame{picker_.FailPiece(index), lastContributor});
            Log(LOGF_SWARM, "BT - Piece %d failed its hash check", index);
        } else {
            // own_ and the picker change under one lock, so no caller sees the piece as both owned
            // and wanted. When the last two pieces are verified together, only the one committed
            // second finds no record left and sets completed.
            own_.Set(index);
            picker_.CompletePiece(index);
            completed = picker_.ActiveCount() == 0;
        }
    }
    if (!good) {
        (void)QueueWorkItem(this, &TorrentSwarm::ApplyBlame);
        return BlockOutcome::kPieceFailed;
    }
    (void)PostWorkItem(this, &TorrentSwarm::BroadcastHave, index);
    // OnCompleted may digest the whole file and stop the swarm, so it is queued and not run on the
    // thread that delivered the block.
    if (completed) (void)QueueWorkItem(this, &TorrentSwarm::OnCompleted);
    return BlockOutcome::kPieceVerified;
}

HRESULT TorrentSwarm::ReadBlock(int32_t index, int32_t begin, uint8_t* out, int32_t length) {
    RefPtr<MappedFile> file;
    int64_t at;
    {
        ScopedLock g(lock_);
        if (mode_.load() == SWARM_STOPPED || !file_ || !IsValidRequest(geometry_, index, begin, length) ||
            !own_.Has(index))
            return UPD_E_IO;
        // The reference keeps this file open for the read below even if Stop or SwitchPartName
        // lets go of file_ meanwhile.
        file = file_;
        at = static_cast<int64_t>(index) * geometry_.pieceLength + begin;
    }
    uint32_t got = 0;
    HRESULT hr = file->ReadAt(at, static_cast<uint32_t>(length), out, &got);
    if (Failed(hr)) return hr;
    return got == static_cast<uint32_t>(length) ? S_OK : UPD_E_IO;
}

void TorrentSwarm::OnCompleted() {
    // Keeps Start, Stop and Reset out for the whole completion, while lock_ is free during the
    // digest so that peers can go on being served.
    ScopedLock life(lifeLock_);
    RefPtr<MappedFile> file;
    uint64_t epoch;
    {
        ScopedLock g(lock_);
        if (!Downloading() || picker_.ActiveCount() > 0 || !file_) return;
        file = file_;
        epoch = epoch_;
    }
    HRESULT hr = S_OK;
    if (hasMd5_) {
        // Every piece matched the metainfo; the caller's digest says whether
        // the metainfo describes the file that was asked for.
        uint8_t digest[kMd5Size];
        hr = FileDigest(file->Path().Text(), DigestKind::kMd5, digest);
        if (Succeeded(hr) && std::memcmp(digest, md5_, kMd5Size) != 0) hr = UPD_E_MD5_MISMATCH;
    }
    file.Reset();
    String path;
    {
        ScopedLock g(lock_);
        if (epoch != epoch_ || !Downloading()) return;
        // S_FALSE from the switch is a success as well. The mode turns to seeding only after it,
        // so IsComplete means the file has its final name.
        if (Succeeded(hr)) hr = SwitchPartName(true);
        path = file_ ? file_->Path() : path_;
        if (Succeeded(hr)) {
            mode_ = SWARM_SEEDING;
            Log(LOGF_SWARM, "BT - Completed '%s'", path.Text());
        } else {
            lastError_ = hr;
            Log(LOGF_SWARM, "BT - Rename '%s' FAILED with error %s", path.Text(), GetErrorText(hr));
        }
    }
    if (Failed(hr)) {
        WriteLog(nullptr, nullptr, "Rename '%s' FAILED with error %s", path.Text(), GetErrorText(hr));
        // Called after lock_ is released, since Stop waits for writers that need it.
        Stop();
    }
    // Reached after success and failure alike, so the host hears of either outcome.
    host_->Poke();
}

}  // namespace updater
