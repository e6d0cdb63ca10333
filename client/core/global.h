// The client's one shared state record. Quelmo holds the single instance for
// the whole run and hands its address to RoomPanes, HallHost and every game
// module, which read and write it in place: the member order below is part of
// the contract between those separately built modules.
#pragma once

#include <atomic>
#include <deque>

#include "client/core/game_kind_list.h"
#include "client/core/lobby_relay.h"
#include "client/core/messages.h"
#include "client/core/proxy_setting.h"
#include "client/core/room_state.h"
#include "platform/base/collections.h"
#include "platform/base/cstring.h"
#include "platform/thread/sync.h"

class CFlashMovie;  // the lobby's movie control (platform/ole)

// Connection states (written by the network thread).
enum ConnectionState : int {
    kConnIdle = 0,
    kConnConnecting = 1,
    kConnConnected = 2,
    kConnDropped = 3,
    kConnFailed = 4,
};

// Client states: where the player is.
enum ClientState : int {
    kClientStarting = 0,
    kClientLogin = 1,
    kClientLobby = 4,
    kClientRoom = 5,
    kClientGame = 6,  // and above: a game window is up
};

// The player's own account.
struct StructAccount {
    StructAccount() = default;
    StructAccount(const StructAccount&) = delete;
    StructAccount& operator=(const StructAccount&) = delete;
    virtual ~StructAccount() { delete proxy; }

    int userId = 0;
    CString loginName;
    CString password;  // kept in memory only; never written to disk or logs
    int accountValue = 0;
    int coins = 0;
    int options[8] = {0, 0, 0, 0, 1, 1, 0, 1};
    CString spareText;
    int accountValue2 = 0;
    ProxySetting* proxy = nullptr;  // owned; null: connect directly
};

// One line handed to the table panel or the game window.
struct PacketRecord {
    // A new record of |line|; the remover deletes it.
    static PacketRecord* Make(const CString& line);

    CString word;  // field 0 of the line at "|"
    CString line;
};

// Lines for the table panel and the last line for the game window.
class TablePanelLists {
public:
    TablePanelLists() = default;
    TablePanelLists(const TablePanelLists&) = delete;
    TablePanelLists& operator=(const TablePanelLists&) = delete;
    virtual ~TablePanelLists() { Clear(); }

    void Add(const CString& line);
    void SetGameWndLine(const CString& line);
    void Clear();

    int counter = 0;
    CPtrArray packets;  // PacketRecord*, arrival order; drained by the table panel
    CPtrArray gameWnd;  // PacketRecord*, at most one
};

// A double-ended queue of lines. Its lock is the StructGlobal member named
// beside it; callers hold that lock around every operation.
class LineQueue {
public:
    void PushBack(const CString& line) { lines_.push_back(line); }
    void PushFront(const CString& line) { lines_.push_front(line); }
    // False when empty.
    bool PopFront(CString& line) {
        if (lines_.empty()) return false;
        line = std::move(lines_.front());
        lines_.pop_front();
        return true;
    }
    bool IsEmpty() const { return lines_.empty(); }
    size_t GetCount() const { return lines_.size(); }
    void RemoveAll() { lines_.clear(); }
    const std::deque<CString>& Lines() const { return lines_; }

private:
    std::deque<CString> lines_;
};

// Lines wait in the Flash-line queue while no lobby movie is registered;
// beyond this many the oldest give way, so a movie that registers late gets
// the newest lines and a movie that never comes costs bounded memory.
inline constexpr size_t kMaxFlashLines = 4096;

// The text a line travels in to the lobby movie: "{line}".
CString MovieText(const CString& line);

struct StructGlobal {
    StructGlobal();
    StructGlobal(const StructGlobal&) = delete;
    StructGlobal& operator=(const StructGlobal&) = delete;
    ~StructGlobal();

    // What the application object does before any thread starts: the queues
    // empty, no lobby movie, no windows, thread ids or connection yet, and
    // the client state, screen width and module handle back to 0.
    void PrepareForStart();
    // Empties all six queues, each under its lock.
    void EmptyQueues();
    // The account values of a login reply, from the reply's fields joined at
    // "|": user id, account value, coins, second account value (Login);
    // user id, login name, password, account value, coins (Register); user
    // id, login name, (unread), account value, coins (ELogin). The caller
    // holds the state lock.
    void SetAccountFromLogin(const CString& fields);
    void SetAccountFromRegister(const CString& fields);
    void SetAccountFromELogin(const CString& fields);
    // Appends a line for the lobby movie to the Flash-line queue under the
    // Flash-line lock; while no movie is registered, lines past
    // kMaxFlashLines drop the oldest (and are logged). Returns how many were
    // dropped.
    size_t PushFlashLine(const CString& text);
    // A line for the lobby movie, from any thread: its MovieText onto the
    // Flash-line queue (PushFlashLine), then, when a lobby movie is
    // registered, WM_FLASH_LINE to |mainWnd|, which plays the queue.
    void PostFlashLine(const CString& line, HWND mainWnd);

    StructAccount account;                          // 1
    CRoomState roomState{*this};                    // 2
    TablePanelLists tableLists;                     // 3
    CGameKindList gameKinds;                        // 4
    std::atomic<CFlashMovie*> lobbyFlash{nullptr};  // 5
    CLobbyRelay relay{this};                        // 6
    CRITICAL_SECTION csInbound;                     // 7
    CRITICAL_SECTION csOutbound;                    // 8
    CRITICAL_SECTION csState;                       // 9
    CRITICAL_SECTION csFlash;                       // 10 (also guards the lobby-movie queue)
    LineQueue inbound;                              // 11
    LineQueue outbound;                             // 12
    LineQueue relayQueue;                           // 13
    LineQueue flashLines;                           // 14
    LineQueue lobbyLines;                           // 15
    int reserved16 = 0;                             // 16
    std::atomic<HWND> hLoginDlg{nullptr};           // 17
    int lobbyFlag = 0;                              // 18
    std::atomic<HWND> hRoomDlg{nullptr};            // 19
    std::atomic<HWND> hGameWnd{nullptr};            // 20
    std::atomic<HWND> hTablePanel{nullptr};         // 21
    std::atomic<HWND> hRoomPanel{nullptr};          // 22
    int reserved23 = 0;                             // 23
    int reserved24 = 0;                             // 24
    std::atomic<DWORD> netThreadId{0};              // 25
    int reserved26 = 0;                             // 26
    std::atomic<DWORD> procThreadId{0};             // 27
    std::atomic<int> connState{kConnIdle};          // 28
    std::atomic<int> clientState{kClientStarting};  // 29
    std::atomic<int> screenWidth{0};                // 30
    std::atomic<HMODULE> hModule{nullptr};          // 31
    LineQueue spare;                                // 32
};
