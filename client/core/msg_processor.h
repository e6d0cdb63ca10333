// The message processor: the thread on which every server line is handled,
// the top-level dispatch of those lines, and the output operations through
// which every handler passes its results on.
//
// Threads: the processor thread runs ThreadLoop, DispatchLine and every hall,
// room and game handler. The output operations may be called from any thread.
// Locks, in the order they may nest: the state lock of StructGlobal first,
// then the outbound lock or the Flash-line lock; the inbound lock alone.
#pragma once

#include <deque>
#include <vector>

#include "client/core/global.h"
#include "client/core/inbound_queue.h"
#include "client/core/list_file.h"
#include "client/core/lobby_pages.h"
#include "platform/base/cstring.h"
#include "platform/thread/message.h"
#include "shared/protocol/keyword_tables.h"

class CGameHandlerRegistry;
class IUpdateManager;

// A game that opens as a web page, from the login and register replies.
struct GameLinkRecord {
    int id = 0;
    int height = 0;
    int width = 0;
    int userId = 0;
    CString title;
    BYTE flag = 0;
    CString note;
    CString url;
    int mode = 0;  // 1: the titled pop-up
};

class CMsgProcessor {
public:
    explicit CMsgProcessor(StructGlobal& global);
    CMsgProcessor(const CMsgProcessor&) = delete;
    CMsgProcessor& operator=(const CMsgProcessor&) = delete;
    // Stops the thread first (it would otherwise run on a destroyed object).
    virtual ~CMsgProcessor();

    // Thread and dispatch.
    // Starts the processor thread; returns its id (0 on failure).
    DWORD StartThread();
    // Ends the thread (WM_QUIT) and waits for it. Nothing in the running
    // program calls it; the destructor and tests do.
    void StopThread();
    DWORD GetThreadId() const { return threadId_; }
    // Returns 1 when the thread's queue gives WM_QUIT.
    DWORD ThreadLoop();
    // Takes the next non-empty inbound line; false when none is left. Wakes
    // a network thread that stopped reading for a full queue (inbound_queue.h).
    bool PopInbound(CString& line);
    // Routes one inbound line (the server line in its braces).
    void DispatchLine(const CString& line);

    // The dispatchers. The game dispatchers run the handler bound to the
    // line's word in the game's word table (see client/routing/game_dispatch.h).
    virtual void OnHallCommand(const CString& line);
    virtual void OnRoomCommand(const CString& line);
    // Runs OnGame<row>Command for row 1..69; nothing for another row.
    virtual void OnGameCommand(int row, const CString& line);
#define GH_DECLARE_GAME_DISPATCHER(n) void OnGame##n##Command(const CString& line);
    GH_FOR_EACH_GAME_ROW(GH_DECLARE_GAME_DISPATCHER)
#undef GH_DECLARE_GAME_DISPATCHER
    // The handlers the game dispatchers run; null: the process's registry.
    void SetGameHandlers(const CGameHandlerRegistry* registry) {
        gameHandlers_ = registry;
    }
    const CGameHandlerRegistry& GameHandlerRegistry() const;

    // Output operations (any thread).
    void SendToServer(const CString& line);
    void PostToFlash(const CString& line);
    void PostToLobby(const CString& line);
    void PostToGameWnd(UINT message, WPARAM wParam, const CString& line);
    void ForwardToTablePanel(const CString& line);
    void ForwardToRoomPanel(const CString& line);
    // The main dialog, which receives WM_FLASH_LINE; set by the main dialog
    // when it initialises.
    void SetMainWindow(HWND hwnd) {
        mainWnd_ = hwnd;
    }
    HWND GetMainWindow() const {
        return mainWnd_;
    }

    // Game link records.
    void ParseRecordList(const CString& list, const CString& idText, const CString& note);
    bool FindRecord(int id, GameLinkRecord& record) const;
    const std::vector<GameLinkRecord>& GameLinks() const {
        return gameLinks_;
    }

    StructGlobal& Global() {
        return global_;
    }

    CString m_strRechargeMsg;  // handed to the lobby window when it is created

    // Hall handlers (hall_handlers*.cpp): login replies and presence run
    // without the state lock held by the caller and take it themselves;
    // CashChange, DailyTask and ActivityTHS come only through the room
    // dispatcher, inside the state lock.
    void HeartbeatAnalyse(const CString& line);
    void RegisterAnalyse(const CString& line);
    void LoginAnalyse(const CString& line);
    void ELoginAnalyse(const CString& line);
    void SysBroadcastAnalyse(const CString& line);
    void UpdateServerAnalyse(const CString& line);
    void UpdateRoomAnalyse(const CString& line);
    void EnterServerAnalyse(const CString& line);
    void ExitServerAnalyse(const CString& line);
    void NewEnterInfoAnalyse(const CString& line);
    void NewExitInfoAnalyse(const CString& line);
    void DropLineAnalyse(const CString& line);
    void ReconnectAnalyse(const CString& line);
    void GameEndAnalyse(const CString& line);
    void NoticeUserAnalyse(const CString& line);
    void TableMatchHuiDaTingAnalyse(const CString& line);
    void TableMatchMsgAnalyse(const CString& line);
    void WeekMatchMsgAnalyse(const CString& line);
    void AddMoneyAnalyse(const CString& line);
    void CashChangeAnalyse(const CString& line);
    void DailyTaskAnalyse(const CString& line);
    void ActivityTHSAnalyse(const CString& line);
    void UpdateGameAnalyse(const CString& line);
    void UpdateFtpAnalyse(const CString& line);

    // Room handlers (room_handlers*.cpp), all with the state lock held.
    void MoveAnalyse(const CString& line);
    void BookSeatAnalyse(const CString& line);
    void LookMoveAnalyse(const CString& line);
    void SitDownAnalyse(const CString& line);
    void StandUpAnalyse(const CString& line);
    void LookOnAnalyse(const CString& line);
    void RoomChatAnalyse(const CString& line);
    void TableChatAnalyse(const CString& line);
    void PresentMoneyAnalyse(const CString& line);
    void MinusScoreToZeroAnalyse(const CString& line);
    void ChangePoserAnalyse(const CString& line);
    void BuyAnalyse(const CString& line);
    void ModifyPasswordAnalyse(const CString& line);
    void InviteAnalyse(const CString& line);
    void QKMJBiSaiAnalyse(const CString& line);
    void RoomAboveBroadCastAnalyse(const CString& line);
    // Tells the game movie who sits at the player's table (state lock held).
    void ResendSitDown();

    // The room dialog calls this on the user-interface thread right after it
    // has stored its window handle in StructGlobal: notices and the match's
    // real-name request that came before the window existed are posted now.
    void OnRoomWindowReady();
    // The player has left the room: the lines that take it out call this,
    // and so does the room dialog when its window goes. What was held for a
    // room window is dropped, so that none of it reaches the next room.
    void OnRoomLeft();

    // The update manager that keeps the update lists (null: lists dropped).
    void SetUpdateManager(IUpdateManager* manager) {
        updateManager_ = manager;
    }

    // LobbyPageSettings of the last Login or Register reply. The main dialog
    // reads them on the user-interface thread with the state lock held.
    const LobbyPageSettings& LobbyPages() const {
        return lobbyPages_;
    }
    int GetIfShowNotice() const {
        return lobbyPages_.ifShowNotice;
    }
    void SetIfShowNotice(int value) {
        lobbyPages_.ifShowNotice = value;
    }
    int GetIfEndedLife() const {
        return lobbyPages_.ifEndedLife;
    }
    int GetNoticeFlag() const {
        return lobbyPages_.noticeFlag;
    }
    int GetNoticeWidth() const {
        return lobbyPages_.noticeWidth;
    }
    int GetNoticeHeight() const {
        return lobbyPages_.noticeHeight;
    }
    CString GetNoticeText() const {
        return lobbyPages_.noticeText;
    }
    int GetIfAddMoneyNew() const {
        return lobbyPages_.ifAddMoneyNew;
    }
    CString GetRechargeUrl() const {
        return lobbyPages_.rechargeUrl;
    }
    int GetRechargeWidth() const {
        return lobbyPages_.rechargeWidth;
    }
    int GetRechargeHeight() const {
        return lobbyPages_.rechargeHeight;
    }
    int GetIfShowHotEvent() const {
        return lobbyPages_.ifShowHotEvent;
    }
    void SetIfShowHotEvent(int value) {
        lobbyPages_.ifShowHotEvent = value;
    }
    CString GetHotEventTitle() const {
        return lobbyPages_.hotEventTitle;
    }
    CString GetHotEventUrl() const {
        return lobbyPages_.hotEventUrl;
    }
    int GetHotEventWidth() const {
        return lobbyPages_.hotEventWidth;
    }
    int GetHotEventHeight() const {
        return lobbyPages_.hotEventHeight;
    }
    int GetHuoDongTip() const {
        return lobbyPages_.huoDongTip;
    }
    void SetHuoDongTip(int value) {
        lobbyPages_.huoDongTip = value != 0 ? 1 : 0;
    }
    CString GetHideGameId() const {
        return lobbyPages_.hideGameId;
    }
    CString GetDayAwardUrl() const {
        return lobbyPages_.dayAwardUrl;
    }
    int GetDayAwardWidth() const {
        return lobbyPages_.dayAwardWidth;
    }
    int GetDayAwardHeight() const {
        return lobbyPages_.dayAwardHeight;
    }

    // The server and room lists of the current UpdateServer and UpdateRoom
    // series, until list.dll is written from them.
    const ListFileContents& PendingLists() const {
        return pendingLists_;
    }

private:
    // Handler helpers (handler_support.cpp): drop the connection (the
    // network thread reconnects on the next line), a notice code to the
    // scene (none for a negative code), empty the Flash-line queue, a
    // message to the room window.
    void DropConnection();
    void PostRoomNotice(int code);
    void EmptyFlashLines();
    void PostToRoomWindow(UINT message, WPARAM wParam);
    // Used by one handler file each (hall_handlers*.cpp, room_handlers*.cpp).
    void QueueReconnectOffer(int roomId);
    void ApplyLoginPages(const CString& line, int recharge, int hotEvent, int hideGames, int dayAward);
    CString SeatLine(int viewerId, const StructUser& user, bool withSitText) const;

    LobbyPageSettings lobbyPages_;
    ListFileContents pendingLists_;
    int pendingTotal_ = -1;  // total of the room series in progress; -1 none
    IUpdateManager* updateManager_ = nullptr;
    // Guarded by the state lock.
    std::deque<CString> pendingNotices_;
    bool realInfoPending_ = false;

private:
    StructGlobal& global_;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    MSG msg_{};
    CString currentLine_;
    CInboundReader inbound_{global_};
    std::vector<GameLinkRecord> gameLinks_;
    std::atomic<HWND> mainWnd_{nullptr};
    const CGameHandlerRegistry* gameHandlers_ = nullptr;
};

// Hands a heap copy of |text| to another thread or window with a posted
// message (in wParam). The receiver takes it back with TakePostedText and owns
// it from then on; when the post fails the copy is freed here.
BOOL PostTextToThread(DWORD threadId, UINT message, const CString& text, LPARAM lParam = 0);
BOOL PostTextToWindow(HWND hwnd, UINT message, const CString& text, LPARAM lParam = 0);
CString TakePostedText(WPARAM wParam);
