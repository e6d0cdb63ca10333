/*
 * Tests the message processor on two sides: how inbound lines are popped, stripped and routed to
 * hall, room or game handlers, and how its output operations fill queues and wake other threads or
 * windows. The dispatch tests use a recording subclass that notes the kind, text, thread and lock
 * state of each call. The output tests let the test's own thread and quiet window targets receive
 * the posts, then read them back from the message queue. Since one thread's queue serves test
 * after test, anything posted has to be taken or drained before the next one starts.
 */
#include "client/core/msg_processor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/routing/game_dispatch.h"
#include "platform/thread/test_support.h"
#include "platform/thread/thread.h"

namespace {

// Whether some other thread holds |section|: a try from a fresh thread fails.
bool HeldByAnotherThread(CRITICAL_SECTION& section) {
    // A critical section lets its owner enter again, so a try from the calling thread would
    // succeed even while that thread holds it. Only a second thread can tell held from free.
    bool held = false;
    std::thread probe([&] {
        if (TryEnterCriticalSection(&section))
            LeaveCriticalSection(&section);
        else
            held = true;
    });
    // The join has to come before the return: it ends the probe's writing to held, which lives on
    // this stack frame.
    probe.join();
    return held;
}

// One recorded call. stateLocked and thread are sampled inside the call itself, because both may
// be different by the time a test looks at them.
struct Call {
    std::string kind;  // "hall", "room", "game" (the dispatcher), "handler" (a game handler)
    int row = 0;
    std::string line;
    bool stateLocked = false;
    DWORD thread = 0;
};

// Records each dispatcher call with whether the state lock was held for it;
// game lines go on to the real game dispatcher, whose handlers record too.
class ProbeProcessor : public CMsgProcessor {
public:
    explicit ProbeProcessor(StructGlobal& g) : CMsgProcessor(g), g_(g) {
        // The handler named by the first word of catalogue row 1 is replaced by a recorder, so a
        // line with that word leaves two records: "game" from the override, then "handler" from
        // here.
        const GameWordEntry& first = GetGameCatalogueRow(1).words[0];
        handlers_.Register(first.handler, [this](CMsgProcessor&, const CString& line) {
            Record({"handler", 1, line.str(), HeldByAnotherThread(g_.csState), GetCurrentThreadId()});
        });
        SetGameHandlers(&handlers_);
    }
    // The thread calls this class's overrides and writes to its members, so it has to end before
    // those members are destroyed. The base destructor would run too late for that.
    ~ProbeProcessor() override { StopThread(); }

    void OnHallCommand(const CString& line) override { Record(Make("hall", 0, line)); }
    void OnRoomCommand(const CString& line) override { Record(Make("room", 0, line)); }
    void OnGameCommand(int row, const CString& line) override {
        // Recorded before the line is passed on, which fixes the order "game", "handler" that the
        // routing test expects.
        Record(Make("game", row, line));
        CMsgProcessor::OnGameCommand(row, line);
    }

    std::vector<Call> Calls() {
        // Returns a copy made under the mutex, since the loop thread may be appending while the
        // test thread reads.
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    size_t CallCount() { return Calls().size(); }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    Call Make(const char* kind, int row, const CString& line) {
        // Runs on the dispatching thread, so the probe finds the section taken exactly when the
        // dispatcher entered it around this call. The probe ends before Record takes mutex_.
        return {kind, row, line.str(), HeldByAnotherThread(g_.csState), GetCurrentThreadId()};
    }
    void Record(Call call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }

    StructGlobal& g_;
    CGameHandlerRegistry handlers_;
    std::mutex mutex_;
    std::vector<Call> calls_;
};

void PushInbound(StructGlobal& g, std::initializer_list<const char*> lines) {
    // The whole batch goes in under one hold of csInbound, so no other holder of that lock sees
    // only part of it.
    EnterCriticalSection(&g.csInbound);
    for (const char* line : lines) g.inbound.PushBack(line);
    LeaveCriticalSection(&g.csInbound);
}

// Each case gives a line, the calls it must cause and whether the state lock covers them. Hall
// lines run without the lock, room and game lines with it. The first and last characters are cut
// whatever they are, so "[Login|1]" arrives as "Login|1". A game code counts only when complete:
// its first three characters alone go to the room handler.
TEST(DispatchLine, RoutesByGameCodeThenCommandTable) {
    const GameCatalogueRow& row1 = GetGameCatalogueRow(1);
    const std::string firstWord(row1.words[0].word);
    const std::string code1(row1.code);
    struct Case {
        std::string line;
        std::vector<std::string> kinds;  // calls in order
        std::string stripped;
        bool locked;
    } cases[] = {
        {"{Heartbeat|1|0|0}", {"hall"}, "Heartbeat|1|0|0", false},
        {"{WeekMatchMsg|1}", {"hall"}, "WeekMatchMsg|1", false},  // the last hall word
        {"{}", {"hall"}, "", false},                              // the empty slot 25
        {"{|1|2}", {"room"}, "|1|2", true},  // a leading separator is skipped: the word is "1"
        {"{SitDown|3|1|2}", {"room"}, "SitDown|3|1|2", true},
        {"{Xyz|1}", {"room"}, "Xyz|1", true},  // in no table
        {"{DailyTaskUpdate|1|5}", {"room"}, "DailyTaskUpdate|1|5", true},
        {"[Login|1]", {"hall"}, "Login|1", false},  // braces are not examined
        {"X", {"hall"}, "", false},                 // one character: nothing left
        {"{" + firstWord + "|1|5}", {"game", "handler"}, firstWord + "|1|5", true},
        {"{" + code1 + "NoSuchVerb|1}", {"game"}, code1 + "NoSuchVerb|1", true},
        {"{" + code1 + "}", {"game"}, code1, true},
        {"{" + code1.substr(0, 3) + "|1}", {"room"}, code1.substr(0, 3) + "|1", true},
    };
    for (const Case& c : cases) {
        // A fresh global and processor for each case, so neither records nor a lock left behind by
        // one case can colour the next.
        StructGlobal g;
        ProbeProcessor p(g);
        p.DispatchLine(c.line.c_str());
        std::vector<Call> calls = p.Calls();
        // An assert, not an expect: the loop below indexes c.kinds by the number of calls, so the
        // two sizes have to agree first.
        ASSERT_EQ(calls.size(), c.kinds.size()) << c.line;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].kind, c.kinds[i]) << c.line;
            EXPECT_EQ(calls[i].line, c.stripped) << c.line;
            EXPECT_EQ(calls[i].stateLocked, c.locked) << c.line << " " << calls[i].kind;
        }
        EXPECT_FALSE(HeldByAnotherThread(g.csState)) << c.line;  // the lock is left again
    }
}

// Rows count from 1. The made-up verb "Zz" has the row's code in front but no handler behind it,
// so exactly one record is expected and its row shows which code matched.
TEST(DispatchLine, EveryGameCodeReachesItsOwnRow) {
    StructGlobal g;
    ProbeProcessor p(g);
    for (int row = 1; row <= kGameRowCount; ++row) {
        // Without the reset the records of earlier rows would pile up and the size check would
        // fail from row 2 on.
        p.Reset();
        std::string line = "{" + std::string(GetGameCatalogueRow(row).code) + "Zz|1}";
        p.DispatchLine(line.c_str());
        std::vector<Call> calls = p.Calls();
        ASSERT_EQ(calls.size(), 1u) << line;
        EXPECT_EQ(calls[0].kind, "game");
        EXPECT_EQ(calls[0].row, row);
    }
}

// The loop runs on the test's own thread, with its messages posted beforehand. The closing WM_QUIT
// makes ThreadLoop return; without it the test would wait for ever.
TEST(ThreadLoop, OneWakeUpDrainsTheQueueInOrder) {
    StructGlobal g;
    ProbeProcessor p(g);
    DWORD self = GetCurrentThreadId();
    PushInbound(g, {"{Xyz|1}", "", "{Heartbeat|1}"});
    ASSERT_TRUE(PostThreadMessage(self, WM_NET_LINES, 0, 0));  // lParam 0: ignored
    ASSERT_TRUE(PostThreadMessage(self, WM_QUIT, 0, 0));
    // The result is 1 here with nothing dispatched and 1 again below with three lines dispatched,
    // so it is no count of lines.
    EXPECT_EQ(p.ThreadLoop(), 1u);
    EXPECT_EQ(p.CallCount(), 0u);

    // The lines of the first batch are still queued because their wake-up was ignored. The next
    // valid one must therefore deliver Xyz, Heartbeat and Abc, oldest first.
    PushInbound(g, {"{Abc|2}"});
    // Any message number with lParam 1 wakes the loop; a second wake-up finds
    // nothing left.
    ASSERT_TRUE(PostThreadMessage(self, WM_USER + 77, 0, 1));
    ASSERT_TRUE(PostThreadMessage(self, WM_NET_LINES, 0, 1));
    ASSERT_TRUE(PostThreadMessage(self, WM_QUIT, 0, 0));
    EXPECT_EQ(p.ThreadLoop(), 1u);
    std::vector<Call> calls = p.Calls();
    ASSERT_EQ(calls.size(), 3u);  // the empty line is never dispatched
    EXPECT_EQ(calls[0].line, "Xyz|1");
    EXPECT_EQ(calls[1].line, "Heartbeat|1");
    EXPECT_EQ(calls[2].line, "Abc|2");
    EXPECT_TRUE(g.inbound.IsEmpty());
}

TEST(ThreadLoop, RunsOnItsOwnThreadAndStops) {
    StructGlobal g;
    ProbeProcessor p(g);
    DWORD id = p.StartThread();
    ASSERT_NE(id, 0u);
    // A second start must give back the id of the running thread and not create another.
    EXPECT_EQ(p.StartThread(), id);  // already running
    PushInbound(g, {"{SitDown|1|2}", "{Login|1}"});
    // The post must succeed straight after StartThread, so the new thread needs its message queue
    // by the time StartThread returns.
    ASSERT_TRUE(PostThreadMessage(id, WM_NET_LINES, 0, 1));
    // Dispatch happens on the other thread, so the test waits for both records before it looks at
    // them.
    ASSERT_TRUE(platform::testing::WaitFor([&] { return p.CallCount() == 2; }));
    for (const Call& call : p.Calls()) EXPECT_EQ(call.thread, id);
    // SitDown is a room word and runs under the state lock; Login is a hall word and runs without
    // it.
    EXPECT_TRUE(p.Calls()[0].stateLocked);
    EXPECT_FALSE(p.Calls()[1].stateLocked);
    p.StopThread();
    EXPECT_EQ(p.GetThreadId(), 0u);
    // Posting to the old id fails only once the thread is gone, which shows that StopThread waits
    // for its end.
    EXPECT_FALSE(PostThreadMessage(id, WM_NET_LINES, 0, 1));
}

// One pop passes over any empty lines before the next real one. With "", "", "{a}", "" queued, the
// first pop gives "{a}" and the second uses up the last empty line and reports false.
TEST(PopInbound, SkipsEmptyLines) {
    StructGlobal g;
    CMsgProcessor p(g);
    CString line;
    EXPECT_FALSE(p.PopInbound(line));
    PushInbound(g, {"", "", "{a}", ""});
    EXPECT_TRUE(p.PopInbound(line));
    EXPECT_EQ(line, "{a}");
    EXPECT_FALSE(p.PopInbound(line));
    // The variable held "{a}" before the failing pop, so finding it empty shows that a false
    // result does not leave the old text in place.
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_TRUE(g.inbound.IsEmpty());
}

// ---------------------------------------------------------------------------
// Output operations, received by window targets and the queue of this thread.

LRESULT QuietProc(HWND, UINT, WPARAM, LPARAM) {
    // The tests read messages straight from the queue with Take, so there is nothing to handle
    // here.
    return 0;
}

// Fixture for the operations that post. The windows belong to the test thread, so posts to them
// land in the same queue that Take reads, sorted out by target.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainWnd = platform::CreateWindowTarget(QuietProc);
        p.SetMainWindow(mainWnd);
    }
    void TearDown() override {
        // A test creates only the windows it needs; the others stay null and are passed over.
        for (HWND w : {mainWnd, gameWnd, tablePanel, roomPanel})
            if (w) platform::DestroyWindowTarget(w);
        // Drains window and thread messages alike. A leftover would otherwise show up in a later
        // test that runs on this thread.
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Messages posted to |target| (a window, or (HWND)-1 for this thread).
    static std::vector<MSG> Take(HWND target) {
        std::vector<MSG> taken;
        MSG m;
        while (PeekMessage(&m, target, 0, 0, PM_REMOVE)) taken.push_back(m);
        return taken;
    }

    StructGlobal g;
    CMsgProcessor p{g};
    HWND mainWnd = nullptr;
    HWND gameWnd = nullptr;
    HWND tablePanel = nullptr;
    HWND roomPanel = nullptr;
};

TEST_F(OutputTest, SendToServerQueuesAndWakesTheNetworkThread) {
    // Posing as the network thread brings the wake-ups to this test's own queue.
    g.netThreadId = GetCurrentThreadId();
    p.SendToServer("Heartbeat|0|0|0");
    p.SendToServer("");  // queued too
    ASSERT_EQ(g.outbound.GetCount(), 2u);
    EXPECT_EQ(g.outbound.Lines()[0], "Heartbeat|0|0|0");
    std::vector<MSG> posted = Take(reinterpret_cast<HWND>(-1));
    ASSERT_EQ(posted.size(), 2u);
    // There is one wake-up per line, even for the empty one. wParam 0 marks it as a request and
    // not a notice from a particular socket, so CNetThread::IsStale lets it through.
    for (const MSG& m : posted) {
        EXPECT_EQ(m.message, WM_SOCKET_NOTIFY);
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_EQ(m.lParam, FD_WRITE);
    }
    g.netThreadId = 0;  // no network thread yet: the line waits
    p.SendToServer("Login|0|0");
    EXPECT_EQ(g.outbound.GetCount(), 3u);
}

// Lines are put in braces and empty ones dropped. Without a registered movie the line still waits
// in the queue, but the main window gets no message.
TEST_F(OutputTest, PostToFlashWakesTheMainDialogOnlyWithARegisteredMovie) {
    p.PostToFlash("Login|1|2");
    p.PostToFlash("");
    ASSERT_EQ(g.flashLines.GetCount(), 1u);
    EXPECT_EQ(g.flashLines.Lines()[0], "{Login|1|2}");
    EXPECT_TRUE(Take(mainWnd).empty());

    // Plain bytes that only supply a non-null, aligned address; they must never be used as a
    // movie.
    alignas(8) static char movie[8];
    g.lobbyFlash = reinterpret_cast<CFlashMovie*>(movie);
    p.PostToFlash("SitDown|3|1");
    // The earlier line is still queued, yet only the new one has caused a message: registering a
    // movie announces nothing by itself.
    EXPECT_EQ(g.flashLines.GetCount(), 2u);
    std::vector<MSG> posted = Take(mainWnd);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_FLASH_LINE);
    EXPECT_EQ(posted[0].wParam, 0u);
    EXPECT_EQ(posted[0].lParam, 0);
    // Cleared so that nothing run later, teardown included, finds a pointer that leads to no
    // movie.
    g.lobbyFlash = nullptr;
}

TEST_F(OutputTest, PostToLobbyQueuesWithoutAMessage) {
    p.PostToLobby("Reconnect|0|1|10412|room|game");
    p.PostToLobby("");
    ASSERT_EQ(g.lobbyLines.GetCount(), 1u);
    EXPECT_EQ(g.lobbyLines.Lines()[0], "{Reconnect|0|1|10412|room|game}");
    EXPECT_TRUE(Take(mainWnd).empty());
}

TEST_F(OutputTest, PostToGameWndKeepsOnlyTheLastLine) {
    p.PostToGameWnd(WM_GAME_PACKET, 0, "RikePlay|1|5");  // no game window: nothing
    EXPECT_TRUE(g.tableLists.gameWnd.IsEmpty());

    gameWnd = platform::CreateWindowTarget(QuietProc);
    g.hGameWnd = gameWnd;
    p.PostToGameWnd(WM_GAME_PACKET, 0, "RikePlay|1|5");
    p.PostToGameWnd(WM_GAME_MOVE, 3, "RikePlay|1|6");
    p.PostToGameWnd(WM_GAME_PACKET, 0, "");
    // Of three calls the second replaces the first one's record, and the empty third neither
    // replaces it nor posts. That leaves one record but two messages, so a receiver that handles
    // the first message late already finds the newer line.
    ASSERT_EQ(g.tableLists.gameWnd.GetSize(), 1);
    auto* record = static_cast<PacketRecord*>(g.tableLists.gameWnd.GetAt(0));
    EXPECT_EQ(record->word, "RikePlay");
    EXPECT_EQ(record->line, "RikePlay|1|6");
    std::vector<MSG> posted = Take(gameWnd);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, WM_GAME_PACKET);
    EXPECT_EQ(posted[1].message, WM_GAME_MOVE);
    EXPECT_EQ(posted[1].wParam, 3u);
    EXPECT_EQ(posted[1].lParam, 0);
}

// Table lines are taken from client state 6 upwards and room lines from 5. Below that they are
// neither listed nor posted. State -1 passes because it becomes a huge number when compared
// unsigned.
TEST_F(OutputTest, PanelForwardsFollowTheClientState) {
    struct Case {
        bool table;  // ForwardToTablePanel, else ForwardToRoomPanel
        int clientState;
        bool window;
        const char* line;
        int queued;
        int posted;
    } cases[] = {
        {true, 5, true, "TableChat|1|x", 0, 0},
        {true, 6, true, "TableChat|1|x", 1, 1},
        {true, 9, true, "TableChat|1|x", 1, 1},
        {true, -1, true, "TableChat|1|x", 1, 1},  // compared unsigned
        {true, 6, true, "", 0, 0},
        {true, 6, false, "TableChat|1|x", 1, 0},  // stays listed
        {false, 4, true, "RoomChat|1|x", 0, 0},
        {false, 5, true, "RoomChat|1|x", 1, 1},
        {false, 7, true, "RoomChat|1|x", 1, 1},
        {false, 5, true, "", 0, 0},
        {false, 5, false, "RoomChat|1|x", 1, 0},
    };
    for (const Case& c : cases) {
        // Each case gets its own global and processor in place of the fixture's, so the list sizes
        // start at zero.
        StructGlobal global;
        CMsgProcessor processor(global);
        HWND panel = c.window ? platform::CreateWindowTarget(QuietProc) : nullptr;
        global.clientState = c.clientState;
        if (c.table) {
            global.hTablePanel = panel;
            processor.ForwardToTablePanel(c.line);
        } else {
            global.hRoomPanel = panel;
            processor.ForwardToRoomPanel(c.line);
        }
        // The two forwards fill different lists; looking into the one that belongs to the case
        // also shows that the line went to the right side.
        const CPtrArray& list = c.table ? global.tableLists.packets : global.roomState.roomPackets;
        EXPECT_EQ(list.GetSize(), c.queued) << c.table << " " << c.clientState << " " << c.line;
        if (c.queued) {
            EXPECT_EQ(static_cast<PacketRecord*>(list.GetAt(0))->line, c.line);
        }
        if (panel) {
            std::vector<MSG> posted = Take(panel);
            ASSERT_EQ(static_cast<int>(posted.size()), c.posted) << c.table << " " << c.clientState;
            if (c.posted) {
                EXPECT_EQ(posted[0].message, c.table ? WM_TABLE_PACKET : WM_ROOM_PACKET);
                EXPECT_EQ(posted[0].wParam, 0u);
                EXPECT_EQ(posted[0].lParam, 0);
            }
            platform::DestroyWindowTarget(panel);
        }
    }
}

TEST_F(OutputTest, WithoutATablePanelOnlyTheNewestTableLinesWait) {
    g.clientState = kClientGame;
    for (int i = 0; i < kMaxUndrainedPanelPackets + 3; ++i)
        p.ForwardToTablePanel("TableChat|" + std::to_string(i));
    ASSERT_EQ(g.tableLists.packets.GetSize(), kMaxUndrainedPanelPackets);
    EXPECT_EQ(static_cast<PacketRecord*>(g.tableLists.packets.GetAt(0))->line, "TableChat|3");
}

TEST_F(OutputTest, OperationsRunInsideTheStateLockOfTheirCaller) {
    // Handlers call the operations with the state lock held; re-entering it
    // and taking the Flash-line and outbound locks inside must not block.
    gameWnd = platform::CreateWindowTarget(QuietProc);
    g.hGameWnd = gameWnd;
    // This state is high enough for both panels, so each list is expected to hold one line at the
    // end.
    g.clientState = kClientGame;
    EnterCriticalSection(&g.csState);
    p.ForwardToTablePanel("TableChat|1");
    p.ForwardToRoomPanel("RoomChat|1");
    p.PostToGameWnd(WM_GAME_PACKET, 0, "RikePlay|1");
    p.PostToFlash("RikePlay|1");
    p.SendToServer("Move|0|1");
    LeaveCriticalSection(&g.csState);
    // Shows that the enters and leaves inside the operations balance: one leave too few would keep
    // the section held after this thread's own leave.
    EXPECT_FALSE(HeldByAnotherThread(g.csState));
    EXPECT_EQ(g.tableLists.packets.GetSize(), 1);
    EXPECT_EQ(g.roomState.roomPackets.GetSize(), 1);
}

TEST(PostedText, TheReceiverOwnsTheCopy) {
    DWORD self = GetCurrentThreadId();
    // The text travels as a heap copy in wParam while the number goes through unchanged in lParam.
    // Each posted copy has to be taken exactly once.
    ASSERT_TRUE(PostTextToThread(self, WM_SCENE_NOTICE_TEXT, "公告 text", 5));
    MSG m;
    ASSERT_TRUE(
        PeekMessage(&m, reinterpret_cast<HWND>(-1), WM_SCENE_NOTICE_TEXT, WM_SCENE_NOTICE_TEXT, PM_REMOVE));
    EXPECT_EQ(m.lParam, 5);
    EXPECT_EQ(TakePostedText(m.wParam), "公告 text");
    EXPECT_EQ(TakePostedText(0), "");
    // A post that fails frees the copy itself (the leak checker watches).
    EXPECT_FALSE(PostTextToThread(0, WM_SCENE_NOTICE_TEXT, "lost"));
    EXPECT_FALSE(PostTextToWindow(nullptr, WM_NOTICE_USER, "lost"));
}

TEST(GameLinks, ParseRecordListAndFindRecord) {
    StructGlobal g;
    CMsgProcessor p(g);
    // Records end with "#" and fields are split by "*", in the order id, title, flag, width,
    // height, url, mode. The user id and note are passed once and are copied into the records.
    p.ParseRecordList("601*Cards*1*800*600*http://a/b*1#602*Board*0*640*480*http://c*0#", "77", "note");
    ASSERT_EQ(p.GameLinks().size(), 2u);
    GameLinkRecord r;
    ASSERT_TRUE(p.FindRecord(602, r));
    EXPECT_EQ(r.title, "Board");
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 480);
    EXPECT_EQ(r.url, "http://c");
    EXPECT_EQ(r.userId, 77);
    EXPECT_EQ(r.note, "note");
    ASSERT_TRUE(p.FindRecord(601, r));
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.mode, 1);
    // An unknown id gives false; r still holds record 601 here, so callers have to check the
    // result before using it.
    EXPECT_FALSE(p.FindRecord(603, r));

    // An empty field shifts the later ones down; a new list replaces the old.
    p.ParseRecordList("605**1*10*20*u*1", "1", "");
    ASSERT_EQ(p.GameLinks().size(), 1u);
    // The doubled "*" counts as one separator, leaving 605, 1, 10, 20, u, 1. The title becomes
    // "1", the url, as sixth field, the last "1", and the mode has no field left and falls to 0.
    EXPECT_EQ(p.GameLinks()[0].title, "1");
    EXPECT_EQ(p.GameLinks()[0].url, "1");
    EXPECT_EQ(p.GameLinks()[0].mode, 0);
    p.ParseRecordList("", "1", "");
    EXPECT_TRUE(p.GameLinks().empty());
}

}  // namespace
