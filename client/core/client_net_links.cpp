/*
 * Answers the network thread's questions from the shared state record and owns the one installed
 * set of answers. Installing and removing change the links in force and their owner together under
 * g_installMutex. The links in force are switched before the old object is freed, so they are not
 * left pointing at a destroyed one.
 */
#include "client/core/client_net_links.h"

#include <memory>
#include <mutex>

#include "client/core/login_result.h"

namespace {

// Holds csState for one scope; a critical section lets its owning thread enter again, so callers
// may hold it already.
class StateLock {
public:
    explicit StateLock(StructGlobal& global) : cs_(global.csState) { EnterCriticalSection(&cs_); }
    ~StateLock() { LeaveCriticalSection(&cs_); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    CRITICAL_SECTION& cs_;
};

std::mutex g_installMutex;
std::unique_ptr<CClientNetLinks> g_installed;

}  // namespace

CClientNetLinks::CClientNetLinks(StructGlobal& global, const std::atomic<int>* selectedServerIndex)
    : global_(global), selected_(selectedServerIndex) {}

int CClientNetLinks::RoomId() {
    StateLock lock(global_);
    return global_.roomState.roomId;
}

CString CClientNetLinks::ChosenServerAddress(int roomId) {
    StateLock lock(global_);
    return global_.gameKinds.GetKindName(roomId);
}

int CClientNetLinks::ServerListCount() {
    StateLock lock(global_);
    return global_.gameKinds.GetServerCount();
}

CString CClientNetLinks::ServerListAddress(int index) {
    StateLock lock(global_);
    // The range check and the lookup share one lock, so the list cannot shrink between them; a bad
    // index gives empty text.
    if (index < 0 || index >= global_.gameKinds.GetServerCount()) return CString();
    const ServerEntry* entry = global_.gameKinds.GetServer(index);
    return entry ? entry->address : CString();
}

int CClientNetLinks::SelectedServerIndex() {
    return selected_ ? selected_->load() : -1;
}

void CClientNetLinks::SetOwnDropped(bool dropped) {
    StateLock lock(global_);
    global_.roomState.SetUserDropped(global_.account.userId, dropped ? 1 : 0);
}

void CClientNetLinks::SetLoginResultText(const CString& text) {
    LoginResultText.Set(text);
}

void InstallClientNetLinks(StructGlobal& global, const std::atomic<int>* selectedServerIndex) {
    auto links = std::make_unique<CClientNetLinks>(global, selectedServerIndex);
    std::lock_guard<std::mutex> lock(g_installMutex);
    SetNetLinks(links.get());
    g_installed = std::move(links);
}

void RemoveClientNetLinks(StructGlobal& global) {
    std::lock_guard<std::mutex> lock(g_installMutex);
    // Links installed for another state record are left alone.
    if (!g_installed || !g_installed->IsFor(global)) return;
    // Links that a test put in force since then stay in force.
    if (&NetLinks() == g_installed.get()) SetNetLinks(nullptr);
    g_installed.reset();
}

CClientNetLinks* InstalledClientNetLinks() {
    std::lock_guard<std::mutex> lock(g_installMutex);
    // The lock ends on return, so the pointer is good only until the next install or removal.
    return g_installed.get();
}
