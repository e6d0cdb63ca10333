// The fixture of the hall and room handler tests: a shared state record and a
// message processor, window targets for every window the handlers post to, a
// temporary program folder, and a recording of every output the handlers
// produce (posted window and thread messages, Flash and lobby lines, panel
// lines, sent lines).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/core/msg_processor.h"
#include "client/core/scene_link.h"
#include "platform/base/path.h"
#include "platform/thread/thread.h"
#include "testing/fake_update_manager.h"

namespace handler_test {

inline LRESULT QuietProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

// One posted message: "<target> <message> <wParam> <lParam>", plus the text
// of the heap copy for the messages that carry one.
struct Post {
    std::string target;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::string text;
};

inline bool CarriesText(const std::string& target, UINT message) {
    if (target == "scene") return message == WM_SCENE_CHAT_TEXT || message == WM_SCENE_NOTICE_TEXT;
    return target == "room" && message == WM_NOTICE_USER;
}

struct Outputs {
    std::vector<Post> posts;
    std::vector<std::string> flash;       // Flash-line queue, braces included
    std::vector<std::string> lobby;       // lobby-movie queue
    std::vector<std::string> tablePanel;  // table-panel packet list
    std::vector<std::string> roomPanel;   // room-panel packet list
    std::vector<std::string> sent;        // outbound queue

    // Posts to one target, as "message wParam lParam".
    std::vector<std::string> To(const std::string& target) const {
        std::vector<std::string> out;
        for (const Post& p : posts)
            if (p.target == target) {
                char text[64];
                snprintf(text, sizeof text, "%#x %ld %ld", p.message, static_cast<long>(p.wParam),
                         static_cast<long>(p.lParam));
                out.push_back(text);
            }
        return out;
    }
    bool Has(const std::string& target, UINT message) const {
        for (const Post& p : posts)
            if (p.target == target && p.message == message) return true;
        return false;
    }
    bool Empty() const {
        return posts.empty() && flash.empty() && lobby.empty() && tablePanel.empty() && roomPanel.empty() &&
               sent.empty();
    }
};

// The scene's room view: records the walks it is asked for.
class FakeRoomView : public CRoomViewBase {
public:
    bool WalkUserTo(StructUser* user, int x, int y) override {
        walks.push_back({user->userId, x, y});
        return true;
    }
    struct Walk {
        int userId, x, y;
    };
    std::vector<Walk> walks;
};

inline constexpr int kMyId = 100;
inline constexpr int kRoomId = 10101;
inline constexpr int kGameId = 301;

// An entry user record of NewEnterInfo (fields 5 on).
inline std::string EntryRecord(const std::string& nick, int state = 0, int table = -1, int seat = -1,
                               int coins = 1000, int pose = 3, int balanceKind = 0, int balance2 = 0) {
    char text[512];
    snprintf(text, sizeof text,
             "%s|1|0|%d|0|%d|0|%d|0|0|1|0|1|1|1|50|10|5|3|1|1|0|0|0|400|300|%d|%d|acct|0|||%d|%d|x|0",
             nick.c_str(), state, pose, coins, table, seat, balance2, balanceKind);
    return text;
}

class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gh_handlers_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        platform::OverrideProgramDir(dir);

        for (HWND* w : {&mainWnd, &loginWnd, &roomWnd, &roomPanelWnd, &tablePanelWnd, &gameWnd})
            *w = platform::CreateWindowTarget(QuietProc);
        p.SetMainWindow(mainWnd);
        p.SetUpdateManager(&updates);
        g.hLoginDlg = loginWnd;
        g.hRoomPanel = roomPanelWnd;
        g.hTablePanel = tablePanelWnd;
        // The network and scene threads are this thread: their messages are
        // told apart by number.
        g.netThreadId = GetCurrentThreadId();
        g_sceneThreadId = GetCurrentThreadId();
        g.account.userId = kMyId;
        g.account.loginName = "player";
        g.clientState = kClientGame;

        auto* entry = new RoomEntry;
        entry->roomId = kRoomId;
        entry->roomName = "新手房";
        entry->gameId = kGameId;
        entry->gameName = "象棋";
        entry->minCoins = 100;
        entry->roomType = 1;
        g.gameKinds.roomEntries.Add(entry);
    }

    void TearDown() override {
        Take();  // frees the heap copies of text messages
        for (HWND w : {mainWnd, loginWnd, roomWnd, roomPanelWnd, tablePanelWnd, gameWnd})
            platform::DestroyWindowTarget(w);
        g_roomView = nullptr;
        g_sceneActive = 0;
        g_sceneThreadId = 0;
        g_pendingTable = -1;
        g_pendingSeat = -1;
        platform::OverrideProgramDir("");
        std::filesystem::remove_all(dir);
    }

    // Runs lines through the top-level dispatcher, braces added.
    void Dispatch(std::initializer_list<std::string> lines) {
        for (const std::string& line : lines) p.DispatchLine(("{" + line + "}").c_str());
    }

    // Everything the handlers produced since the last call; the queues and
    // lists are emptied.
    Outputs Take() {
        Outputs out;
        auto takeFrom = [&](HWND target, const char* name) {
            MSG m;
            while (PeekMessage(&m, target, 0, 0, PM_REMOVE)) {
                Post post{name, m.message, m.wParam, m.lParam, ""};
                if (CarriesText(name, m.message)) post.text = TakePostedText(m.wParam).str();
                out.posts.push_back(post);
            }
        };
        takeFrom(mainWnd, "main");
        takeFrom(loginWnd, "login");
        takeFrom(roomWnd, "room");
        takeFrom(roomPanelWnd, "roompanel");
        takeFrom(tablePanelWnd, "tablepanel");
        takeFrom(gameWnd, "game");
        {
            MSG m;
            while (PeekMessage(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) {
                const char* name = m.message == WM_SOCKET_NOTIFY ? "net" : "scene";
                Post post{name, m.message, m.wParam, m.lParam, ""};
                if (CarriesText(name, m.message)) post.text = TakePostedText(m.wParam).str();
                out.posts.push_back(post);
            }
        }
        CString line;
        while (g.flashLines.PopFront(line)) out.flash.push_back(line.str());
        while (g.lobbyLines.PopFront(line)) out.lobby.push_back(line.str());
        while (g.outbound.PopFront(line)) out.sent.push_back(line.str());
        for (void* r : g.tableLists.packets) {
            out.tablePanel.push_back(static_cast<PacketRecord*>(r)->line.str());
            delete static_cast<PacketRecord*>(r);
        }
        g.tableLists.packets.RemoveAll();
        for (void* r : g.roomState.roomPackets) {
            out.roomPanel.push_back(static_cast<PacketRecord*>(r)->line.str());
            delete static_cast<PacketRecord*>(r);
        }
        g.roomState.roomPackets.RemoveAll();
        return out;
    }

    // The player enters the test room with |tables| tables (the room window
    // is up), then the others; outputs are dropped.
    void EnterRoom(int tables = 4, const std::string& me = EntryRecord("player")) {
        g.clientState = kClientRoom;
        Dispatch({"NewEnterInfo|0|" + std::to_string(kMyId) + "|" + std::to_string(tables) + "|" +
                  std::to_string(kRoomId) + "|" + me});
        g.hRoomDlg = roomWnd;
        g.clientState = kClientGame;
        Take();
    }
    void AddUser(int id, const std::string& record) {
        Dispatch({"NewEnterInfo|0|" + std::to_string(id) + "|0|" + std::to_string(kRoomId) + "|" + record});
        Take();
    }
    StructUser* User(int id) { return g.roomState.FindUser(id); }

    std::string dir;
    StructGlobal g;
    CMsgProcessor p{g};
    FakeUpdateManager updates;
    HWND mainWnd = nullptr, loginWnd = nullptr, roomWnd = nullptr, roomPanelWnd = nullptr,
         tablePanelWnd = nullptr, gameWnd = nullptr;
};

}  // namespace handler_test
