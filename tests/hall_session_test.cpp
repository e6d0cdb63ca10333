// A hall session end to end: the client's network thread and message
// processor against the scripted game server on loopback, with the windows
// and the room scene stood in by a thread that records what reaches them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/msg_processor.h"
#include "client/core/net_thread.h"
#include "client/core/scene_link.h"
#include "platform/base/path.h"
#include "platform/thread/handle.h"
#include "platform/thread/thread.h"
#include "testing/net_harness.h"
#include "testing/scripted_server.h"

namespace {

using testkit::NetHarness;
using testkit::ScriptedServer;

// Exists only because a window target needs a procedure; the recorder's loop hands posted messages
// to Record and does not dispatch them.
LRESULT QuietProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

// Owns the window targets of the main dialog, the login dialog, the room
// window and the two panels, and stands in for the room-scene thread: every
// message that reaches them is recorded.
class WindowRecorder {
public:
    struct Message {
        std::string target;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    // The targets are created on the thread that runs the message loop, because a window's
    // messages go to the queue of the thread that created it. The constructor waits for ready so
    // that the handles are filled in before the fixture copies them.
    WindowRecorder() {
        std::atomic<bool> ready{false};
        thread_ = platform::StartThread(
            [this, &ready]() -> DWORD {
                for (HWND* w : {&main, &login, &room, &roomPanel, &tablePanel, &game})
                    *w = platform::CreateWindowTarget(QuietProc);
                ready = true;
                MSG msg;
                while (GetMessage(&msg, nullptr, 0, 0) > 0) Record(msg);
                for (HWND w : {main, login, room, roomPanel, tablePanel, game})
                    platform::DestroyWindowTarget(w);
                return 0;
            },
            0, false, &threadId);
        NetHarness::WaitFor([&] { return ready.load(); });
    }
    ~WindowRecorder() {
        // WM_QUIT makes GetMessage return 0, which ends the loop. The thread is joined here
        // because it uses mutex_ and messages_, which are destroyed right after this body.
        PostThreadMessage(threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }

    // Searches the messages recorded so far on each try. Nothing is ever taken out, so a message
    // that came before the call counts, and so does an older one with the same values.
    bool WaitFor(const std::string& target, UINT message, WPARAM wParam) {
        return NetHarness::WaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const Message& m : messages_)
                if (m.target == target && m.message == message && m.wParam == wParam) return true;
            return false;
        });
    }

    DWORD threadId = 0;
    HWND main = nullptr, login = nullptr, room = nullptr, roomPanel = nullptr, tablePanel = nullptr,
         game = nullptr;

private:
    void Record(const MSG& msg) {
        // A message posted to the thread itself has no window and keeps this name; that is how
        // traffic for the room scene is told apart.
        std::string target = "scene";
        if (msg.hwnd == main) target = "main";
        if (msg.hwnd == login) target = "login";
        if (msg.hwnd == room) target = "room";
        if (msg.hwnd == roomPanel) target = "roompanel";
        if (msg.hwnd == tablePanel) target = "tablepanel";
        // Heap copies belong to the receiver.
        if ((target == "scene" &&
             (msg.message == WM_SCENE_CHAT_TEXT || msg.message == WM_SCENE_NOTICE_TEXT)) ||
            (target == "room" && msg.message == WM_NOTICE_USER))
            TakePostedText(msg.wParam);
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back({target, msg.message, msg.wParam, msg.lParam});
    }

    HANDLE thread_ = nullptr;
    std::mutex mutex_;
    std::vector<Message> messages_;
};

std::string Frame(const std::string& line) {
    return "{" + line + "}";
}

// The player's entry record (NewEnterInfo fields 5 on).
std::string EntryRecord(const std::string& nick, int state, int table, int seat) {
    // Only the nick, state, table and seat vary. The tests use table and seat -1 for a player who
    // is not seated, and table 1, seat 0 for the neighbour.
    return nick + "|1|0|" + std::to_string(state) + "|0|2|0|1000|0|0|1|0|1|1|1|50|10|5|3|1|1|0|0|0|400|300|" +
           std::to_string(table) + "|" + std::to_string(seat) + "|acct|0|||0|0|x|0";
}

// Wires the real network thread and processor between a scripted server and the recorded windows.
// A test sends lines through processor_, Answer replies for the server, and the outcome is read
// from g_, the recorder or the Flash lines.
class HallSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gh_session_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Files the client writes beside its program, such as list.dll, land in the temporary
        // folder and go away with it.
        platform::OverrideProgramDir(dir_);
        server_.SetResponder(
            [this](const std::string& text) { return Answer(ScriptedServer::LineOf(text)); });
        // The server has to be listening before the entry below is built, since its port becomes
        // part of the address.
        ASSERT_TRUE(server_.Start());
        auto* entry = new ServerEntry;
        entry->address = ("127.0.0.1/" + std::to_string(server_.Port())).c_str();
        g_.gameKinds.serverEntries.Add(entry);
        links_.builtIn = entry->address.str();
        net_.SetLinks(&links_);
        net_.SetMainWindow(windows_.main);

        // The handles and the scene thread id are set before the processor and network threads
        // start, so neither can run with them still empty.
        g_.hLoginDlg = windows_.login;
        g_.hRoomPanel = windows_.roomPanel;
        g_.hTablePanel = windows_.tablePanel;
        g_sceneThreadId = windows_.threadId;
        processor_.SetMainWindow(windows_.main);
        g_.procThreadId = processor_.StartThread();
        net_.Start();
    }
    void TearDown() override {
        // The network thread goes first, as it feeds the processor; the server stays up until both
        // have stopped.
        net_.Stop();
        processor_.StopThread();
        server_.Stop();
        // The scene thread id and the program folder are process-wide and would otherwise leak
        // into later tests.
        g_sceneThreadId = 0;
        platform::OverrideProgramDir("");
        std::filesystem::remove_all(dir_);
    }

    // The server's side of the session.
    std::vector<std::string> Answer(const std::string& line) {
        // A line without a bar is taken whole, because find then returns npos.
        const std::string word = line.substr(0, line.find('|'));
        if (word == "Login")
            return {Frame("Login|1|100|7|5000||10101*3|欢迎"), Frame("UpdateServer|1|0|100/127.0.0.1/一线"),
                    Frame("UpdateRoom|1|5|2|10101/新手房/301/象棋/0/0/100/0/1/0"),
                    Frame("UpdateRoom|1|5|2|10102/高手房/301/象棋/0/0/900/0/1/0")};
        if (word == "EnterServer")
            return {Frame("NewEnterInfo|0|100|4|10101|" + EntryRecord("player", 0, -1, -1)),
                    Frame("NewEnterInfo|0|200|4|10101|" + EntryRecord("mate", 5, 1, 0))};
        // "|1|0|" is table 1, seat 0, where "mate" already sits. This test must stay ahead of the
        // plain SitDown below, which would otherwise grant the seat; a request for "|1|1|" falls
        // through to it.
        if (word == "SitDown" && line.find("|1|0|") != std::string::npos)
            return {Frame("SitDown|2|100|1|0|BeenSeated")};
        if (word == "SitDown") return {Frame("SitDown|1|100|1|1|5|0|0|0|0||")};
        if (word == "Reconnect") return {Frame("Reconnect|1|100|5")};
        return {};
    }

    // Runs the check under the state lock and releases it between tries, so the processor can get
    // in and make the change being waited for.
    template <typename Check>
    bool Locked(Check check) {
        return NetHarness::WaitFor([&] {
            EnterCriticalSection(&g_.csState);
            bool done = check();
            LeaveCriticalSection(&g_.csState);
            return done;
        });
    }
    // Copies the lines under their lock, so callers can compare them without holding it.
    std::vector<std::string> FlashLines() {
        std::vector<std::string> out;
        EnterCriticalSection(&g_.csFlash);
        for (const CString& line : g_.flashLines.Lines()) out.push_back(line.str());
        LeaveCriticalSection(&g_.csFlash);
        return out;
    }
    // Compares whole lines, braces included, and also finds lines that arrived before the call.
    bool WaitForFlash(const std::string& line) {
        return NetHarness::WaitFor([&] {
            for (const std::string& l : FlashLines())
                if (l == line) return true;
            return false;
        });
    }

    std::string dir_;
    ScriptedServer server_;
    WindowRecorder windows_;
    testkit::TestLinks links_;
    // Declared ahead of processor_ and net_, which are built with it, and so destroyed after them.
    StructGlobal g_;
    CMsgProcessor processor_{g_};
    CNetThread net_{g_};
};

TEST_F(HallSessionTest, LoginRoomSeatsDropAndReconnect) {
    // Login: the account, then the server and room lists in two parts.
    processor_.SendToServer("Login|0|0|player|secret|0|2|1000|1010|00-00-00-00-00-00");
    // Room 10102 is in the last of the four Login answers, so once it is found the account and the
    // earlier lists are in place too.
    ASSERT_TRUE(Locked([&] { return g_.gameKinds.FindServer(10102) != nullptr; }));
    EXPECT_EQ(g_.account.userId, 100);
    EXPECT_EQ(g_.account.coins, 5000);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/list.dll"));

    // Entering a room from the lobby.
    g_.clientState = kClientLobby;
    // No real dialog reacts to the recorded messages, so the test itself moves clientState on and
    // fills in window handles at the points where the client would.
    processor_.SendToServer("EnterServer|0|100|10101|secret");
    ASSERT_TRUE(windows_.WaitFor("main", WM_CREATE_ROOM, 0));
    EXPECT_TRUE(windows_.WaitFor("main", WM_DELETE_LOBBY, 1));
    // User 200 comes in the second of the two entry records, so the player's own has been handled
    // by then.
    ASSERT_TRUE(Locked([&] { return g_.roomState.FindUser(200) != nullptr; }));
    EXPECT_EQ(g_.roomState.gameId, 301);
    g_.hRoomDlg = windows_.room;
    g_.clientState = kClientRoom;

    // A seat that is taken is refused with its notice.
    processor_.SendToServer("SitDown|0|100|10101|1|0|400|300");
    ASSERT_TRUE(windows_.WaitFor("scene", WM_SCENE_NOTICE_CODE, 200));

    // The free seat beside it: the game window is asked for.
    processor_.SendToServer("SitDown|0|100|10101|1|1|400|300");
    // The message carries 301, the game id that the UpdateRoom line gave for room 10101.
    ASSERT_TRUE(windows_.WaitFor("main", WM_CREATE_GAME, 301));
    g_.hGameWnd = windows_.game;
    g_.clientState = 7;

    // The other user at the table drops and comes back.
    server_.Send(Frame("DropLine|3|200|1"));
    server_.Send(Frame("Reconnect|3|200|5"));
    // The later of the two lines is waited for first; the movie's lines keep their order, so the
    // drop should be found at once.
    ASSERT_TRUE(WaitForFlash("{Reconnect|3|200|5}"));
    EXPECT_TRUE(WaitForFlash("{DropLine|3|200|1}"));
    EXPECT_TRUE(Locked([&] { return g_.roomState.FindUser(200)->dropped == 1; }));

    // The connection breaks: the client reconnects, sends Reconnect first and
    // the answer announces the table to the movie again.
    const size_t before = server_.ReceivedCount();
    // The count was taken before the break, so it is also the index of the first line after it:
    // with four lines received earlier, that line is Received()[4].
    server_.CloseConnection(true);
    // Two accepted connections are the first one and the one made after the break.
    ASSERT_TRUE(server_.WaitForAccepted(2));
    ASSERT_TRUE(server_.WaitForReceived(before + 1));
    EXPECT_EQ(ScriptedServer::WordOf(server_.Received()[before]), "Reconnect");
    // Answer sends no SitDown line with a 3, so the client has to build this one from its own
    // state: player 100 at table 1, seat 1, with a picture path under the program folder.
    EXPECT_TRUE(WaitForFlash("{SitDown|3|100|100|5|1|player|" + dir_ + "/Image/man2.jpg|0|0|}"));
}

}  // namespace
