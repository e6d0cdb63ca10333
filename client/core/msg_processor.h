// The message processor: the thread on which every server line is handled,
// the top-level dispatch of those lines, and the output operations through
// which every handler passes its results on.
//
// Threads: the processor thread runs ThreadLoop, DispatchLine and every hall,
// room and game handler. The output operations may be called from any thread.
// Locks, in the order they may nest: the state lock of StructGlobal first,
// then the outbound lock or the Flash-line lock; the inbound lock alone.
#pragma once

#include <vector>

#include "client/core/global.h"
#include "platform/base/cstring.h"
#include "platform/thread/message.h"
#include "shared/protocol/keyword_tables.h"

class CGameHandlerRegistry;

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
    // Takes the next non-empty inbound line; false when none is left.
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

private:
    StructGlobal& global_;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    MSG msg_{};
    CString currentLine_;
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
