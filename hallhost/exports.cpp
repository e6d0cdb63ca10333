// Exports of the lobby host module, loaded by name at run time. Both run on
// the client's user-interface thread with the module's own resources current.
#include "client/core/messages.h"
#include "hallhost/lobby_dlg.h"
#include "hallhost/lobby_resources.h"
#include "platform/maker/webpane.h"
#include "platform/ui/message_box.h"

#include <cstring>

namespace {

// Where the player is sent for the movie player.
constexpr const char* kOfficialSite = "http://127.0.0.1/";

CLobbyDlg* MakeLobby(CWnd* parent, StructGlobal* global) {
    auto* dlg = new CLobbyDlg(parent);
    dlg->m_pGlobal = global;
    if (dlg->Create() && dlg->GetSafeHwnd()) return dlg;
    delete dlg;
    return nullptr;
}

void PostToParent(CWnd* parent, UINT message, WPARAM wParam) {
    if (parent && parent->GetSafeHwnd()) parent->PostMessage(message, wParam, 0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CLobbyDlg* CreateLobbyDlg(CWnd* parent,
                                                                            StructGlobal* global,
                                                                            StartLobbyParam* param,
                                                                            int testFlag) {
    LobbyResourceScope resources;
    RegisterLobbyResources();
    if (!global) return nullptr;
    if (param && param->ifEndedLife) {
        WebPaneNoticeRecord record;
        record.ifInstallPending = param->ifInstallPending;
        EnterCriticalSection(&global->csState);
        record.userId = global->account.userId;
        LeaveCriticalSection(&global->csState);
        record.noticeFlag = param->noticeFlag;
        std::memcpy(record.noticeText, param->noticeText, sizeof record.noticeText);
        record.noticeText[sizeof record.noticeText - 1] = 0;
        HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
        const long opened =
            OpenWebPane(owner, param->ifEndedLife, param->noticeWidth, param->noticeHeight, &record);
        PostToParent(parent, opened != 0 ? WM_LOBBY_WEBPANE : WM_DELETE_LOBBY, 0);
        return nullptr;
    }
    // A movie that could not be made fails the window; one more try, then
    // the player is told where to get the player. No shell is started.
    CLobbyDlg* dlg = MakeLobby(parent, global);
    if (!dlg) dlg = MakeLobby(parent, global);
    if (!dlg) {
        CString text;
        text.Format("您尚未安装flash插件，请访问游戏官网%s下载安装~~", kOfficialSite);
        HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
        ::MessageBox(owner, text, "提示", MB_OK);
        PostToParent(parent, WM_DELETE_LOBBY, 0);
        return nullptr;
    }
    dlg->ShowWindow(SW_SHOW);
    dlg->SetParam(param, testFlag);
    return dlg;
}

extern "C" __attribute__((visibility("default"))) void DeleteLobbyDlg(CLobbyDlg* dlg) {
    if (!dlg) return;
    LobbyResourceScope resources;
    dlg->UnregisterFlash();
    if (dlg->m_pGlobal) dlg->m_pGlobal->lobbyFlag = 0;
    dlg->DestroyWindow();
    delete dlg;
}
