// The program's main window and switchboard: a dialog that is never seen. It
// owns the message processor and the network thread, starts both, and turns
// the messages of the handlers, the login dialog, the lobby window, the room
// window and the update dialogs into windows: the login stage, the lobby
// (from the lobby host module), the room window, the update checks, lines
// played into the lobby movie, login failures, the hand-over to the
// launcher and the heartbeat. Its modal loop is the program's
// user-interface loop; when it ends, the program ends.
//
// Threads: owner (user-interface) thread only, except that the processor and
// the network thread post to its window. Ending the program is posted to
// itself first, so that a thread that sent WM_CLOSE (a loader on the scene
// thread) is released before any window it belongs to is torn down.
#pragma once

#include "client/core/global.h"
#include "client/core/msg_processor.h"
#include "client/core/net_thread.h"
#include "client/core/update_manager_iface.h"
#include "client/windows/game_module_loader.h"
#include "platform/ui/controls/afx_controls.h"

class CLoginDlg;
class CLobbyDlg;
struct StartLobbyParam;

inline constexpr UINT IDD_GAMECLIENT_DIALOG = 102;

// Makes the room window with |parent| as its parent; null when none can be
// made. The program sets it (the room window needs the room panel's
// library, which only the program links); without one no room window opens.
using RoomDialogFactory = CDialog* (*)(StructGlobal& global, CMsgProcessor& processor,
                                       IUpdateManager& updates, CWnd* parent);
void SetRoomDialogFactory(RoomDialogFactory factory);
inline constexpr int IDC_MAIN_LOG = 1015;

class CGameClientDlg : public CDialog {
public:
    static constexpr UINT_PTR kShowHallTimer = 12;
    static constexpr UINT kShowHallDelayMs = 1500;

    CGameClientDlg(StructGlobal& global, IUpdateManager& updates, CWnd* parent = nullptr);
    ~CGameClientDlg() override;
    static void RegisterTemplate(HINSTANCE module);

    CMsgProcessor& Processor() { return processor_; }
    CNetThread& NetThread() { return net_; }

    // Closes what is still open (lobby, room window), frees the lobby module
    // after its window, then ends the network thread and the processor.
    // Safe to call more than once; the destructor calls it.
    void Shutdown();

    // What is open now (tests look through these).
    CLoginDlg* LoginDialog() const { return loginDlg_; }
    CLobbyDlg* LobbyWindow() const { return lobby_; }
    HMODULE LobbyModule() const { return lobbyModule_; }
    CDialog* RoomWindow() const { return room_; }
    CDialog* UpdateServerDialog() const { return updateServerDlg_; }
    const CGameModuleLoader& GameModules() const { return gameModules_; }
    int ListVersion() const { return m_nListVersion; }
    int UpdateGameNumber() const { return m_nUpdateGame; }
    // True once the program has been asked to end.
    bool IsEnding() const { return ending_; }

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;

    // Windows that the in-process updater and the room build. The start-up
    // dialog makes sure list.dll is there (fetching it when it is missing)
    // and returns its first header word (0 when there is none).
    virtual int RunStartupDialog();
    // The update-server dialog, made modeless with this dialog as parent;
    // null when none can be made.
    virtual CDialog* MakeUpdateServerDialog();
    // The room window, made with this dialog as parent by the factory the
    // program set; null when none can be made.
    virtual CDialog* MakeRoomDialog();
    // The password remembered in userinfo.ini, read back as the login dialog
    // stores it; empty when none.
    virtual CString ReadRememberedPassword();

    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg LRESULT OnShowLogin(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLoginFailed(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnUpdateGame(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLobbyUpdateGame(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowUpdateServers(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnUpdateDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCreateLobby(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDeleteLobby(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCreateRoomDlg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloseRoom(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFlashLine(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnIgnored(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLobbyReady(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHandOver(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEndProgram(WPARAM wParam, LPARAM lParam);
    // The game module loader's three messages (wParam the game id).
    afx_msg LRESULT OnCreateGame(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSendGameReady(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDeleteGame(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR id);

    CMsgProcessor processor_;
    int m_nListVersion = 0;
    int m_nFlag = 1;
    int m_nUpdateGame = 0;

private:
    void EndProgram();
    void CloseWindows();
    void FillLobbyParam(StartLobbyParam& param);
    void FailLobbyModule(DWORD lastError);
    void CloseLobbyModule();

    StructGlobal& global_;
    IUpdateManager& updates_;
    HMODULE lobbyModule_ = nullptr;
    CLoginDlg* loginDlg_ = nullptr;
    CDialog* updateServerDlg_ = nullptr;
    CLobbyDlg* lobby_ = nullptr;
    CDialog* room_ = nullptr;
    CNetThread net_;
    CGameModuleLoader gameModules_;
    CRichEditCtrl log_;
    HICON icon_ = nullptr;
    bool ending_ = false;
    bool shutDown_ = false;
    DECLARE_MESSAGE_MAP()
};
