#include "client/updater/update_manager.h"

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/gfx/resources.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/message_box.h"

UINT LoadErrorStringId(int code) {
    // The ids are not in code order: 113 took id 112, and 122 has no string.
    if (code >= 100 && code <= 107) return static_cast<UINT>(code + 4);
    if (code >= 108 && code <= 112) return static_cast<UINT>(code + 5);
    if (code == 113) return 112;
    if (code >= 114 && code <= 117) return static_cast<UINT>(code + 4);
    if (code >= 118 && code <= 122) return static_cast<UINT>(code + 5);
    return 0;
}

namespace {

bool IsGameModuleCode(int code) {
    return (code >= 103 && code <= 107) || code == 120 || code == 121;
}

bool IsMapModuleCode(int code) {
    return (code >= 108 && code <= 112) || code == 118 || code == 122;
}

}  // namespace

CUpdateManager::~CUpdateManager() = default;

void CUpdateManager::WriteUpdateList(const CString& list) {
    ClientLog("update list received (%d bytes); the in-process updater is not built yet", list.GetLength());
}

void CUpdateManager::WriteUpdateServerList(const CString& list) {
    ClientLog("update server list received (%d bytes); the in-process updater is not built yet",
              list.GetLength());
}

int CUpdateManager::CheckUpdates(int) {
    return 0;
}

bool CUpdateManager::StartUpdateProgram() {
    ClientLog("the update program is not started: the in-process updater is not built yet");
    return false;
}

void CUpdateManager::AddLoadError(LoadErrorRecord* record) {
    if (!record) return;
    std::lock_guard<std::mutex> g(loadErrorsLock_);
    loadErrors_.emplace_back(record);
}

LoadErrorRecord* CUpdateManager::GetFirstLoadError() {
    std::lock_guard<std::mutex> g(loadErrorsLock_);
    return loadErrors_.empty() ? nullptr : loadErrors_.front().get();
}

size_t CUpdateManager::LoadErrorCount() {
    std::lock_guard<std::mutex> g(loadErrorsLock_);
    return loadErrors_.size();
}

void CUpdateManager::ReportLoadError() {
    LoadErrorRecord newest;
    {
        std::lock_guard<std::mutex> g(loadErrorsLock_);
        if (loadErrors_.empty() || !loadErrors_.back()) return;
        newest = *loadErrors_.back();
    }
    ClientLog("library load failure: code %d, error %u (%s)", newest.code,
              static_cast<unsigned>(newest.lastError), platform::LastModuleError().c_str());
    if (newest.lastError != ERROR_MOD_NOT_FOUND) return;
    ShowLoadError(newest.code);
    if (CWnd* main = AfxGetMainWnd()) ::SendMessage(main->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

void CUpdateManager::ShowLoadError(int code) {
    const UINT id = LoadErrorStringId(code);
    if (!id) return;
    char text[512] = {};
    if (!LoadString(nullptr, id, text, sizeof text)) {
        // Module names of the games and maps come with the catalogue's module
        // table; until a text is there the player still learns what failed.
        if (!IsGameModuleCode(code) && !IsMapModuleCode(code)) return;
        std::snprintf(
            text, sizeof text, "%s",
            IsGameModuleCode(code) ? "加载游戏模块失败，程序退出！" : "加载地图模块失败，程序退出！");
    }
    ::MessageBox(nullptr, text, platform::ui::AppTitle().c_str(), MB_OK);
}

CUpdateManager& TheUpdateManager() {
    static CUpdateManager manager;
    return manager;
}
