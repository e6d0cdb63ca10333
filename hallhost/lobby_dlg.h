// The lobby window of the lobby host module and its start settings. The
// client loads the module by name and binds CreateLobbyDlg and DeleteLobbyDlg;
// of the window it touches only its handle and the recharge message, which
// it sets right after the window is made.
//
// The window's one control plays the lobby movie. The movie talks to the
// window with FSCommand("Process", "{Word|...}") events, which the control
// delivers after the movie's call has returned; the window answers by setting
// the movie variable "gProtocal.SevData" to one line at a time, and sends
// server lines through the outbound queue of the shared state record.
//
// Where this differs from the window it replaces:
// - Lines waiting for the movie when it enters the lobby are handed over one
//   second apart by a timer, never by sleeping on the user-interface thread.
// - An EnterServer request for a room no room entry has is refused (the
//   movie is told "{EnterServer|2|0|NoSuchRoom}") before anything is
//   emptied, dropped or sent: it would otherwise go to the previous room.
// - The registered lobby movie of the shared record is cleared only while it
//   is still this window's movie.
//
// Threads: owner (user-interface) thread only. The shared record is touched
// under its locks: the outbound queue under csOutbound, the account, the room
// ids and the game kind list under csState, the lobby-movie queue under
// csFlash; the outbound queue is emptied before csState is taken.
#pragma once

#include <deque>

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

inline constexpr UINT IDD_LOBBY_DIALOG = 1000;
inline constexpr int IDC_LOBBY_FLASH = 1000;
// The movie file the lobby's template names for its control.
inline constexpr const char* kLobbyMovieFile = "VormiLobby.swf";
inline constexpr const char* kLobbyMovieVariable = "gProtocal.SevData";
inline constexpr UINT_PTR LOBBY_TIMER_NETBUSY = 101;
inline constexpr UINT kLobbyNetBusyMs = 15000;
// Hands the lines waiting for the movie over one at a time.
inline constexpr UINT_PTR LOBBY_TIMER_FLASHLINE = 102;
inline constexpr UINT kLobbyFlashLineMs = 1000;

class CLobbyDlg : public CDialog {
public:
    explicit CLobbyDlg(CWnd* parent = nullptr);
    ~CLobbyDlg() override;

    BOOL Create();
    void SetParam(const StartLobbyParam* param, int testFlag);

    void OnSendPacketToServer(const CString& line);
    // Takes every line waiting in the lobby-movie queue and hands them to the
    // movie one second apart; true when at least one non-empty line waited.
    bool OnSendPacketToFlash();

    void LobbyAnalyse(const CString& packet);
    // 1 to 11 for the movie's words, 12 for any other.
    static int AnalyseCommand(const CString& word);

    // Clears the shared record's lobby movie when it is still this one's.
    void UnregisterFlash();
    // Swallows right clicks and the keys Enter, Escape and the context-menu key.
    BOOL PreTranslateMessage(MSG* msg) override;

    CMyEdgeSkin m_edgeSkin;
    int m_bInitialised = 0;
    StructGlobal* m_pGlobal = nullptr;
    CString m_strChongZhiMsg;  // written by the client right after the window is made
    CFlashMovie m_flash;

    int m_ifAddMoneyNew = 0;
    char m_rechargeUrl[260] = {};
    int m_rechargeWidth = 0;
    int m_rechargeHeight = 0;
    char m_hotEventTitle[260] = {};
    char m_hotEventUrl[260] = {};
    int m_hotEventWidth = 0;
    int m_hotEventHeight = 0;
    int m_huoDongTip = 0;
    char m_hideGameId[260] = {};

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnDestroy();
    afx_msg void OnFSCommandLobbyFlash(LPCSTR command, LPCSTR args);

private:
    void EnterLobbyAnalyse(const CString& p);
    void EnterServerAnalyse(const CString& p, int flag);
    void UpdateGameAnalyse(const CString& p);
    void ReconnectAnalyse(const CString& p);
    void ExitServerAnalyse(const CString& p);
    void AddMoneyAnalyse(const CString& p);
    void AddMoneyNewAnalyse(const CString& p);
    void TableMatchMsg(const CString& p);
    void ReDianHuoDongAnalyse(const CString& p);

    CString BuildEnterLobbyAnswer();
    void SetMovieLine(const CString& line);
    void DropConnection();
    void PostToParent(UINT message, WPARAM wParam, LPARAM lParam);
    void FitMovie();

    CWnd* parent_ = nullptr;
    std::deque<CString> movieLines_;  // waiting for LOBBY_TIMER_FLASHLINE
    DECLARE_MESSAGE_MAP()
};

inline constexpr const char* kHallHostModule = "HallHost.dll";
inline constexpr const char* kCreateLobbyExport = "CreateLobbyDlg";
inline constexpr const char* kDeleteLobbyExport = "DeleteLobbyDlg";
using CreateLobbyDlgFn = CLobbyDlg* (*)(CWnd* parent, StructGlobal* global, StartLobbyParam* param,
                                        int testFlag);
using DeleteLobbyDlgFn = void (*)(CLobbyDlg* dlg);
