// The lobby window of the lobby host module and its start settings. The
// client loads the module by name and binds CreateLobbyDlg and DeleteLobbyDlg;
// of the window it touches only its handle and the recharge message, which
// it sets right after the window is made.
#pragma once

#include "client/core/global.h"
#include "platform/maker/edgeskin.h"
#include "platform/ole/flash_movie.h"
#include "platform/ui/afx_dialog.h"

// Texts are NUL-terminated CP936 in fixed arrays, cut at a whole character.
struct StartLobbyParam {
    int ifShowNotice = 0;
    int ifEndedLife = 0;
    int noticeWidth = 0;
    int noticeHeight = 0;
    int noticeFlag = 0;
    int ifInstallPending = 0;
    char noticeText[260] = {};
    int ifAddMoneyNew = 0;
    char rechargeUrl[260] = {};
    int rechargeWidth = 0;
    int rechargeHeight = 0;
    int ifShowHotEvent = 0;
    char hotEventTitle[260] = {};
    char hotEventUrl[260] = {};
    int hotEventWidth = 0;
    int hotEventHeight = 0;
    int huoDongTip = 0;
    char hideGameId[260] = {};
};

class CLobbyDlg : public CDialog {
public:
    CMyEdgeSkin m_edgeSkin;
    int m_bInitialised = 0;
    StructGlobal* m_pGlobal = nullptr;
    CString m_strChongZhiMsg;  // written by the client right after the window is made
    CFlashMovie m_flash;
};

inline constexpr const char* kHallHostModule = "HallHost.dll";
inline constexpr const char* kCreateLobbyExport = "CreateLobbyDlg";
inline constexpr const char* kDeleteLobbyExport = "DeleteLobbyDlg";
using CreateLobbyDlgFn = CLobbyDlg* (*)(CWnd* parent, StructGlobal* global, StartLobbyParam* param,
                                        int testFlag);
using DeleteLobbyDlgFn = void (*)(CLobbyDlg* dlg);
