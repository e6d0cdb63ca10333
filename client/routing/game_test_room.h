// Test fixture of the game routing tests: a room with the player seated at
// table 0, the windows and panels a game has, and a recorder that turns what
// the handlers queued and posted into one ordered list of events.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/msg_processor.h"
#include "platform/thread/thread.h"

class GameRoomTest : public ::testing::Test {
protected:
    // The room: the player and a second user seated at table 0, a watcher of
    // table 0, a user seated at table 1. kStranger is in no room.
    static constexpr int kMe = 100;
    static constexpr int kSeated = 200;
    static constexpr int kWatcher = 300;
    static constexpr int kOther = 400;
    static constexpr int kStranger = 999;
    static constexpr int kGameId = 12;
    static constexpr int kServerId = 10412;

    static LRESULT QuietProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

    void SetUp() override {
        mainWnd = platform::CreateWindowTarget(QuietProc);
        gameWnd = platform::CreateWindowTarget(QuietProc);
        tablePanel = platform::CreateWindowTarget(QuietProc);
        roomPanel = platform::CreateWindowTarget(QuietProc);
        p.SetMainWindow(mainWnd);
        g.account.userId = kMe;
        g.hGameWnd = gameWnd;
        g.hTablePanel = tablePanel;
        g.hRoomPanel = roomPanel;
        g.clientState = kClientGame;
        g.netThreadId = GetCurrentThreadId();
        g.lobbyFlash = reinterpret_cast<CFlashMovie*>(movie_);
        room().CreateTables(3);
        room().gameId = kGameId;
        room().roomId = kServerId;
        room().minCoins = 500;
        AddUser(kMe, 0, 0, kUserSeated);
        AddUser(kSeated, 0, 1, kUserSeated);
        AddUser(kWatcher, 0, 0, kUserWatching);
        AddUser(kOther, 1, 0, kUserSeated);
    }

    void TearDown() override {
        for (HWND w : {mainWnd, gameWnd, tablePanel, roomPanel}) platform::DestroyWindowTarget(w);
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    CRoomState& room() { return g.roomState; }
    StructUser* user(int id) { return room().FindUser(id); }

    StructUser* AddUser(int id, int table, int seat, int state) {
        auto* u = new StructUser;
        u->userId = id;
        u->state = state;
        room().users.Add(u);
        room().PlaceUser(table, seat, u);
        room().userCount = room().users.GetSize();
        return u;
    }

    // The player moves from seat 0 of table 0 to watching it.
    void MakeMeWatch() {
        StructTable* t = room().GetTable(0);
        t->seats[0] = nullptr;
        t->lookers[1] = user(kMe);
        user(kMe)->state = kUserWatching;
        user(kMe)->seatIndex = 1;
    }

    // Dispatches |line| in its braces as the processor thread would.
    std::vector<std::string> Run(const std::string& line) {
        p.DispatchLine(("{" + line + "}").c_str());
        return Events();
    }

    // Everything posted to this thread's windows and queue since the last
    // call, in posting order:
    //   "flash <line>"           a line for the movie (WM_FLASH_LINE)
    //   "queued <line>"          a line for the movie while none is registered
    //   "packet <w> <line>"      WM_GAME_PACKET with the packet list's record
    //   "game <msg> <w> <l>"     another message to the game window
    //   "main <msg> <w> <l>"     a message to the main dialog
    //   "table <line>"           a table-panel line (WM_TABLE_PACKET)
    //   "table <msg>"            another message to the table panel
    //   "room <line>"            a room-panel line (WM_ROOM_PACKET)
    //   "send <line>"            a line for the server
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.hwnd == mainWnd && m.message == WM_FLASH_LINE) {
                out.push_back("flash " + PopFlash());
            } else if (m.hwnd == mainWnd) {
                out.push_back(Numbers("main", m));
            } else if (m.hwnd == gameWnd && m.message == WM_GAME_PACKET) {
                const auto* record = static_cast<const PacketRecord*>(g.tableLists.gameWnd.GetAt(0));
                out.push_back("packet " + std::to_string(m.wParam) + " " +
                              (record ? record->line.str() : "(none)"));
            } else if (m.hwnd == gameWnd) {
                out.push_back(Numbers("game", m));
            } else if (m.hwnd == tablePanel && m.message == WM_TABLE_PACKET) {
                out.push_back("table " + PopRecord(g.tableLists.packets));
            } else if (m.hwnd == tablePanel) {
                out.push_back("table " + Hex(m.message));
            } else if (m.hwnd == roomPanel && m.message == WM_ROOM_PACKET) {
                out.push_back("room " + PopRecord(room().roomPackets));
            } else if (m.hwnd == nullptr && m.message == WM_SOCKET_NOTIFY) {
                CString line;
                g.outbound.PopFront(line);
                out.push_back("send " + line.str());
            } else {
                out.push_back(Numbers("other", m));
            }
        }
        while (!g.flashLines.IsEmpty()) out.push_back("queued " + PopFlash());
        return out;
    }

    static std::string Hex(UINT message) {
        char text[16];
        std::snprintf(text, sizeof text, "%#x", message);
        return text;
    }

    StructGlobal g;
    CMsgProcessor p{g};
    HWND mainWnd = nullptr;
    HWND gameWnd = nullptr;
    HWND tablePanel = nullptr;
    HWND roomPanel = nullptr;

private:
    static std::string Numbers(const char* target, const MSG& m) {
        return std::string(target) + " " + Hex(m.message) + " " + std::to_string(m.wParam) + " " +
               std::to_string(m.lParam);
    }
    std::string PopFlash() {
        CString line;
        g.flashLines.PopFront(line);
        return line.str();
    }
    static std::string PopRecord(CPtrArray& records) {
        auto* record = static_cast<PacketRecord*>(records.GetAt(0));
        if (record == nullptr) return "(none)";
        std::string line = record->line.str();
        records.RemoveAt(0);
        delete record;
        return line;
    }

    alignas(8) char movie_[8] = {};
};
