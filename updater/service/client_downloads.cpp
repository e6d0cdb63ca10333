// The daemon's single-file downloads through its batch task, for the agent
// client and for the daemon itself (site list, updater, signatures): one node
// per URL path, shared by every requester of that path.
#include <algorithm>

#include "platform/base/clock.h"
#include "updater/service/daemon.h"
#include "updater/engine/runtime/hash_name.h"
#include "updater/service/shared_state.h"

namespace updater {
namespace {

// Null and the empty string both fail here, since an empty path has a terminator where the slash
// must be.
bool ValidUrl(const char* url) {
    return url && url[0] == '/';
}

}  // namespace

// Expects a key already folded by LowerCaseText and the lock held. The bucket array does not exist
// before the first add, so the empty check must come before the indexing.
ClientDownload* Daemon::FindClientDownload(const char* key) {
    if (downloads_.empty()) return nullptr;
    const uint32_t hash = HashName(key);
    // Different keys can share a bucket or even a hash, so the text decides; comparing hashes
    // first skips most string compares.
    for (auto& node : downloads_[hash % kClientDownloadBuckets])
        if (node->hash == hash && node->key == key) return node.get();
    return nullptr;
}

HRESULT Daemon::AddClientDownload(const char* url, const char* target, int64_t size, const uint8_t* md5,
                                  AgentServer* agent) {
    return AddClientDownload(url, target, size, md5, agent, nullptr);
}

// The first request for a path creates the node and hands it to the batch; later ones only attach
// their agent or callback, and their target, size and MD5 are ignored. "/A.bin" and then "/a.bin"
// share one node, and the batch asks for "/A.bin".
HRESULT Daemon::AddClientDownload(const char* url, const char* target, int64_t size, const uint8_t* md5,
                                  AgentServer* agent, ClientDownloadCallback callback) {
    if (!ValidUrl(url)) return UPD_E_URL;
    if (!target || !*target) return UPD_E_NO_PATH;
    // Only the table key is folded: the server has case, so the request keeps it.
    const String key = LowerCaseText(url);
    ScopedLock lock(lock_);
    if (downloads_.empty()) downloads_.resize(kClientDownloadBuckets);
    ClientDownload* node = FindClientDownload(key.Text());
    if (!node) {
        auto fresh = std::make_unique<ClientDownload>();
        fresh->key = key;
        fresh->requestPath = String(url);
        fresh->targetPath = String(target);
        fresh->hash = HashName(key.Text());
        node = fresh.get();
        auto& bucket = downloads_[node->hash % kClientDownloadBuckets];
        // Buckets hold owning pointers, so this insert moves pointers and not nodes: the raw ones
        // in ring_ stay valid.
        bucket.insert(bucket.begin(), std::move(fresh));
    }
    if (agent) {
        node->agent = RefPtr<AgentServer>(agent);
        // A second agent request replaces the agent but must not enter the node twice, or
        // CancelClientDownloads would meet it again after it was freed.
        if (std::find(ring_.begin(), ring_.end(), node) == ring_.end()) ring_.push_back(node);
    }
    if (callback) node->callback = callback;
    if (node->startTime != 0) {
        if (agent) UpdateTrafficLimits();
        return S_OK;
    }
    node->startTime = platform::GetClock().UnixSeconds();
    // Without a batch, E_NOTIMPL takes the same way out as a refused item: the node is removed and
    // its callback runs. The agent gets no push, because it has the code as the return value.
    const HRESULT hr =
        batch_ ? batch_->AddItem(node->requestPath.Text(), node->targetPath.Text(), size, md5) : E_NOTIMPL;
    if (Failed(hr)) {
        EndClientDownload(node, /*notify*/ false, hr);
        return hr;
    }
    if (agent) UpdateTrafficLimits();
    return hr;
}

// Agent and ring entry go together, which keeps the rule that a node has an agent exactly while it
// is in the ring.
void Daemon::LeaveRing(ClientDownload* node) {
    node->agent.Reset();
    ring_.erase(std::remove(ring_.begin(), ring_.end(), node), ring_.end());
    if (!Waiting()) UpdateTrafficLimits();
}

void Daemon::EndClientDownload(ClientDownload* node, bool notify, HRESULT result) {
    if (node->agent) {
        // Must come before LeaveRing, which resets the agent.
        if (notify) node->agent->PushDownloadDone(node->requestPath.Text(), result);
        LeaveRing(node);
    }
    // Out of the table before the callback, which may add downloads.
    auto& bucket = downloads_[node->hash % kClientDownloadBuckets];
    auto it = std::find_if(bucket.begin(), bucket.end(), [node](const auto& p) { return p.get() == node; });
    if (it == bucket.end()) return;
    // Keeps the node alive through the callback; it is freed on return, so callers must not touch
    // it afterwards.
    std::unique_ptr<ClientDownload> owned = std::move(*it);
    bucket.erase(it);
    if (owned->callback) (this->*owned->callback)(owned.get(), result);
}

// Returns 0 when the agent's request was dropped and 1 when there was none. A node that also has a
// callback loses only its agent and goes on downloading for the daemon.
int Daemon::DropClientDownload(ClientDownload* node) {
    if (!node->agent) return 1;  // the daemon's own downloads stay
    LeaveRing(node);
    if (node->callback) return 0;
    if (batch_) (void)batch_->RemoveItem(node->requestPath.Text());
    auto& bucket = downloads_[node->hash % kClientDownloadBuckets];
    bucket.erase(
        std::find_if(bucket.begin(), bucket.end(), [node](const auto& p) { return p.get() == node; }));
    return 0;
}

HRESULT Daemon::RemoveClientDownload(const char* url) {
    if (!ValidUrl(url)) return UPD_E_URL;
    const String key = LowerCaseText(url);
    ScopedLock lock(lock_);
    ClientDownload* node = FindClientDownload(key.Text());
    return node ? DropClientDownload(node) : 1;
}

void Daemon::CancelClientDownloads() {
    ScopedLock lock(lock_);
    // Works on a copy, because each drop erases its node from ring_.
    const std::vector<ClientDownload*> ring = ring_;
    for (ClientDownload* node : ring) DropClientDownload(node);
}

// Takes no lock itself, so the caller must hold it. An event for a path without a node, such as a
// download dropped earlier, is ignored.
void Daemon::OnClientDownloadEvent(const char* url, HRESULT result) {
    if (!url) return;
    const String key = LowerCaseText(url);
    if (ClientDownload* node = FindClientDownload(key.Text()))
        EndClientDownload(node, /*notify*/ true, result);
}

// Counts the daemon's own downloads too, while RingSize counts just those with an agent.
int Daemon::ClientDownloadCount() {
    ScopedLock lock(lock_);
    int n = 0;
    for (const auto& bucket : downloads_) n += static_cast<int>(bucket.size());
    return n;
}

int Daemon::RingSize() {
    ScopedLock lock(lock_);
    return static_cast<int>(ring_.size());
}

}  // namespace updater
