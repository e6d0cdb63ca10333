#include "updater/engine/swarm/torrent_swarm.h"

namespace updater {

HRESULT RenameDataFile(const char*, String*, bool) {
    return E_NOTIMPL;
}

TorrentSwarm::TorrentSwarm(ITorrentSwarmHost* host, TorrentSwarmParts parts)
    : host_(host),
      parts_(std::move(parts)),
      timer_(this, &TorrentSwarm::TimerCallback, this, QueueTimer::kGuarded),
      tables_([this](uint32_t ip, uint16_t port, SwarmPeer** peer) { return StartPeer(ip, port, peer); }) {}

TorrentSwarm::~TorrentSwarm() = default;

HRESULT TorrentSwarm::Start(const TorrentSwarmStart&) {
    return E_NOTIMPL;
}
HRESULT TorrentSwarm::Restart(const TorrentSwarmStart&) {
    return E_NOTIMPL;
}
void TorrentSwarm::Reset() {}
void TorrentSwarm::Stop() {}
void TorrentSwarm::SetLogFlags(uint32_t flags) {
    logFlags_ = flags;
}
bool TorrentSwarm::IsComplete() {
    return false;
}
int32_t TorrentSwarm::PieceCount() {
    return 0;
}
int32_t TorrentSwarm::MissingPieces() {
    return 0;
}
float TorrentSwarm::Progress() {
    return 0;
}
int64_t TorrentSwarm::BytesLeft() {
    return 0;
}
int64_t TorrentSwarm::TotalSize() {
    return 0;
}
int64_t TorrentSwarm::FileSize() {
    return 0;
}
String TorrentSwarm::DataPath() {
    return String();
}
int TorrentSwarm::ListPeers(PeerInfo*, int) {
    return 0;
}
int TorrentSwarm::PendingPeers() {
    return 0;
}
int TorrentSwarm::CandidatePeers() {
    return 0;
}
int TorrentSwarm::SeedConnections() {
    return 0;
}
void TorrentSwarm::OnTick() {}
int32_t TorrentSwarm::PackOwnBitfield(uint8_t*, int32_t* setCount) {
    *setCount = 0;
    return 0;
}
bool TorrentSwarm::HasPiece(int32_t) {
    return false;
}
bool TorrentSwarm::WantsPieceOf(const PieceBitfield&) {
    return false;
}
void TorrentSwarm::AddAvailability(int32_t) {}
void TorrentSwarm::AddAvailability(const PieceBitfield&) {}
bool TorrentSwarm::PickBlock(PeerConnection*, const PieceBitfield&, int32_t, BlockRequest*) {
    return false;
}
void TorrentSwarm::ReleaseBlock(PeerConnection*, const BlockRequest&) {}
BlockOutcome TorrentSwarm::StoreBlock(PeerConnection*, const BlockRequest&, const uint8_t*) {
    return BlockOutcome::kUnrequested;
}
HRESULT TorrentSwarm::ReadBlock(int32_t, int32_t, uint8_t*, int32_t) {
    return E_NOTIMPL;
}
uint32_t TorrentSwarm::GrantUpload(uint32_t wanted) {
    return wanted;
}
void TorrentSwarm::ReturnUpload(uint32_t) {}
bool TorrentSwarm::GrantRequest(uint32_t) {
    return true;
}
void TorrentSwarm::CountDownloaded(uint32_t) {}
void TorrentSwarm::CountUploaded(uint32_t) {}
void TorrentSwarm::OnPeerReady(PeerConnection*) {}
HRESULT TorrentSwarm::AdoptRoutedPeer(PeerConnection*) {
    return E_NOTIMPL;
}
void TorrentSwarm::GetAnnounceData(AnnounceData*) {}
void TorrentSwarm::AddCandidates(const TrackerPeer*, int) {}
HRESULT TorrentSwarm::OnConnected(HttpConnection*) {
    return E_NOTIMPL;
}
void TorrentSwarm::OnEnded(HttpConnection*) {}
HRESULT TorrentSwarm::OnResponseHead(HttpConnection*) {
    return E_NOTIMPL;
}
HRESULT TorrentSwarm::OnBody(HttpConnection*, const char*, int64_t, int) {
    return 0;
}
HRESULT TorrentSwarm::StartPeer(uint32_t, uint16_t, SwarmPeer**) {
    return E_NOTIMPL;
}
void TorrentSwarm::TimerCallback(void*) {}

}  // namespace updater
