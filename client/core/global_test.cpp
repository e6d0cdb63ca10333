/*
 * Checks the shared record on real StructGlobal and TablePanelLists objects: the order and freeing
 * of records, the reset done when the application object is built, and the path of a line to the
 * lobby movie. The Flash tests register a movie by storing a non-null address that the queue code
 * compares and never follows. The drop counter behind the log belongs to the process and not to a
 * record, so the log is checked against bounds and not an exact count.
 */
#include "client/core/global.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/app.h"
#include "platform/thread/message.h"

namespace {

const PacketRecord* At(const CPtrArray& list, int i) {
    return static_cast<const PacketRecord*>(list.GetAt(i));
}

TEST(TablePanelLists, RecordsKeepOrderWordsAndAtMostOneGameWindowLine) {
    TablePanelLists lists;
    lists.Add("SitDown|1|3|4");
    lists.Add("NoSeparator");
    lists.Add("|lead|x");
    lists.Add("");
    ASSERT_EQ(lists.packets.GetSize(), 4);
    EXPECT_EQ(At(lists.packets, 0)->word, "SitDown");
    EXPECT_EQ(At(lists.packets, 0)->line, "SitDown|1|3|4");
    EXPECT_EQ(At(lists.packets, 1)->word, "NoSeparator");  // the whole line
    EXPECT_EQ(At(lists.packets, 2)->word, "lead");         // one leading separator is skipped
    EXPECT_EQ(At(lists.packets, 3)->word, "");

    lists.SetGameWndLine("GameStart|1|a");
    lists.SetGameWndLine("GameEnd|1|b");
    ASSERT_EQ(lists.gameWnd.GetSize(), 1);
    EXPECT_EQ(At(lists.gameWnd, 0)->word, "GameEnd");
    EXPECT_EQ(At(lists.gameWnd, 0)->line, "GameEnd|1|b");
    EXPECT_EQ(lists.packets.GetSize(), 4);

    // Add and SetGameWndLine leave counter alone, so it is set by hand to show that Clear resets
    // it.
    lists.counter = 9;
    lists.Clear();
    EXPECT_EQ(lists.counter, 0);
    EXPECT_EQ(lists.packets.GetSize(), 0);
    EXPECT_EQ(lists.gameWnd.GetSize(), 0);
    lists.Clear();  // nothing left to free
    lists.Add("Again|1");
    EXPECT_EQ(lists.packets.GetSize(), 1);
    // The destructor frees the rest (the leak checker watches).
}

TEST(StructGlobal, TheApplicationObjectPreparesTheRecordBeforeAnyThread) {
    StructGlobal g;
    g.inbound.PushBack("a");
    g.outbound.PushBack("b");
    g.relayQueue.PushBack("c");
    g.flashLines.PushBack("d");
    g.lobbyLines.PushBack("e");
    g.reserved16 = g.reserved23 = g.reserved24 = g.reserved26 = 1;
    g.hRoomDlg = reinterpret_cast<HWND>(1);
    g.hGameWnd = reinterpret_cast<HWND>(2);
    g.netThreadId = 3;
    g.procThreadId = 4;
    g.connState = kConnConnected;
    g.clientState = kClientRoom;
    g.screenWidth = 800;
    g.hModule = &g;
    g.lobbyFlash = reinterpret_cast<CFlashMovie*>(&g);
    // PrepareForStart does not touch tableLists, so this record must still be there once the
    // application object is built.
    g.tableLists.Add("Kept|1");
    {
        CGameClientApp app(g);
        EXPECT_EQ(GetClientApp(), &app);
        EXPECT_EQ(app.SelectedServerIndex, -1);
        EXPECT_TRUE(g.inbound.IsEmpty());
        EXPECT_TRUE(g.outbound.IsEmpty());
        EXPECT_TRUE(g.relayQueue.IsEmpty());
        EXPECT_TRUE(g.flashLines.IsEmpty());
        EXPECT_TRUE(g.lobbyLines.IsEmpty());
        EXPECT_EQ(g.lobbyFlash.load(), nullptr);
        EXPECT_EQ(g.reserved16 + g.reserved23 + g.reserved24 + g.reserved26, 0);
        EXPECT_EQ(g.hRoomDlg.load(), nullptr);
        EXPECT_EQ(g.hGameWnd.load(), nullptr);
        EXPECT_EQ(g.netThreadId.load(), 0u);
        EXPECT_EQ(g.procThreadId.load(), 0u);
        EXPECT_EQ(g.connState.load(), kConnIdle);
        EXPECT_EQ(g.clientState.load(), kClientStarting);
        EXPECT_EQ(g.screenWidth.load(), 0);
        EXPECT_EQ(g.hModule.load(), nullptr);
        EXPECT_EQ(g.tableLists.packets.GetSize(), 1);

        // The locks are ready and re-entrant.
        EnterCriticalSection(&g.csState);
        // The thread that owns a critical section may enter it again, and each entry needs its own
        // leave; a non-recursive lock would hang here.
        EnterCriticalSection(&g.csState);
        EnterCriticalSection(&g.csOutbound);
        LeaveCriticalSection(&g.csOutbound);
        LeaveCriticalSection(&g.csState);
        LeaveCriticalSection(&g.csState);
        // Queued after the reset, so finding the queue empty once the block ends shows that
        // destroying the application object empties it as well.
        g.outbound.PushBack("late");
    }
    EXPECT_EQ(GetClientApp(), nullptr);
    EXPECT_TRUE(g.outbound.IsEmpty());
}

// No movie ever registers: the queue keeps the newest lines only, and the
// log hears of the drops without a line for each.
TEST(StructGlobal, FlashLinesBeyondTheCapDropTheOldest) {
    std::vector<std::string> log;
    SetClientLogSink([&](const std::string& line) { log.push_back(line); });
    StructGlobal g;
    const size_t total = 3 * kMaxFlashLines + 5;
    size_t dropped = 0;
    for (size_t i = 0; i < total; ++i)
        dropped += g.PushFlashLine(CString(("{Line|" + std::to_string(i) + "}").c_str()));
    // The sink refers to the local log, so it must be taken out before the test ends.
    SetClientLogSink({});
    EXPECT_EQ(dropped, total - kMaxFlashLines);
    ASSERT_EQ(g.flashLines.GetCount(), kMaxFlashLines);
    EXPECT_EQ(g.flashLines.Lines().front(),
              ("{Line|" + std::to_string(total - kMaxFlashLines) + "}").c_str());
    EXPECT_EQ(g.flashLines.Lines().back(), ("{Line|" + std::to_string(total - 1) + "}").c_str());
    ASSERT_FALSE(log.empty());
    // From a counter at 0 the log hears of drops 1, 4096 and 8192, which makes three lines. From a
    // later start, 8197 drops still pass two or three multiples of 4096.
    EXPECT_LE(log.size(), 4u);
    EXPECT_NE(log[0].find("Flash-line queue full"), std::string::npos) << log[0];

    // A registered movie drains the queue itself: nothing is dropped.
    g.lobbyFlash = reinterpret_cast<CFlashMovie*>(&g);
    EXPECT_EQ(g.PushFlashLine("{Line|x}"), 0u);
    EXPECT_EQ(g.flashLines.GetCount(), kMaxFlashLines + 1);
    g.lobbyFlash = nullptr;
}

// Every thread's line for the movie travels braced; the main window hears of
// it only while a movie is registered to play it.
TEST(StructGlobal, FlashLinesAreBracedAndWakeTheMainWindowOnlyForAMovie) {
    // The window procedure captures nothing, so the count it raises has to be static; the reset
    // below keeps a repeated run correct.
    static int wakeUps = 0;
    wakeUps = 0;
    HWND main = platform::CreateWindowTarget([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_FLASH_LINE) ++wakeUps;
        return 0;
    });
    // PostMessage only queues, so no wake-up is counted until this loop dispatches the messages.
    auto pump = [] {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    };
    StructGlobal g;
    g.PostFlashLine("Login|2|0|NetBusy", main);
    pump();
    EXPECT_EQ(wakeUps, 0);
    g.lobbyFlash = reinterpret_cast<CFlashMovie*>(&g);
    g.PostFlashLine("DropLine|3|77|1", main);
    pump();
    EXPECT_EQ(wakeUps, 1);
    g.lobbyFlash = nullptr;
    // The window here counts and drains nothing, so the line posted without a movie is still ahead
    // of the second one.
    EXPECT_EQ(std::vector<CString>(g.flashLines.Lines().begin(), g.flashLines.Lines().end()),
              (std::vector<CString>{"{Login|2|0|NetBusy}", "{DropLine|3|77|1}"}));
    EXPECT_EQ(MovieText(""), "{}");
    platform::DestroyWindowTarget(main);
}

}  // namespace
