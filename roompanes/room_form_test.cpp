// The room panel under a test window: the chat rules, the room words, the
// list modes, the handle in StructGlobal, a screenshot, and RoomPanes.dll
// used by a game-module stand-in.
#include "roompanes/room_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/path.h"
#include "platform/maker/webpane.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "resources/packs.h"
#include "roompanes/panes_resources.h"

namespace {

using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// The room in these tests is built from heap objects made here, since the user list holds pointers
// and not values.
StructUser* User(int id, const char* nick, int sex, int coins, int skill) {
    auto* u = new StructUser;
    u->userId = id;
    u->nickName = nick;
    u->sex = sex;
    u->coins = coins;
    u->skill = skill;
    return u;
}

// Each test gets a fresh room of seven users and a live panel in a 1024 by 147 window. A test
// changes the model in g under its lock, tells the panel by packet or message, then reads the
// list, chat or outbound queue.
class RoomFormTest : public ::testing::Test {
protected:
    // The model is filled before CreateRoom, so the panel's first fill already has users and
    // levels and no packet is needed.
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        SetRoomPanesPackFolder(std::string(GH_PACK_DIR) + "/RoomPanes");
        Recorder::Get().Clear();
        g.account.userId = 1;
        g.account.loginName = "我自己";
        g.account.options[4] = 1;
        g.roomState.roomId = 7;
        const char* nicks[] = {"我自己", "张三", "李四", "王五", "赵六", "Alice", "bob"};
        // User ids run from 1 and rows from 0, so user 3 is 李四 in row 2 with 3000 coins and skill
        // 100. Many expectations below rest on this shift by one.
        for (int i = 0; i < 7; ++i)
            g.roomState.users.Add(User(i + 1, nicks[i], i % 2, 1000 * (i + 1), 50 * i));
        // The player's own entry is the same object as the first list entry, so a change through
        // either pointer shows in both.
        g.roomState.me = static_cast<StructUser*>(g.roomState.users.GetAt(0));
        g.roomState.me->iconCount = 2;
        g.roomState.me->icons[0] = 1;
        g.roomState.me->icons[1] = 2;
        // Skills in the room go up in steps of 50, so user 3 with 100 sits exactly on the second
        // threshold and shows that the bound is inclusive.
        for (auto [name, value] : {std::pair{"新手", 0}, {"高手", 100}, {"大师", 250}}) {
            auto* e = new LevelEntry;
            e->name = name;
            e->value = value;
            g.roomState.levels.Add(e);
        }
        top = platform::ui::testing::MakeTop(0, 0, 1024, 147);
        ASSERT_TRUE(panel.CreateRoom(CWnd::FromHandle(top), &g));
        panel.MoveWindow(0, 0, 1024, 147);
        panel.ShowWindow(SW_SHOW);
        Pump();
    }
    // The windows go before the model is cleared, because the panel reads the model in place. The
    // handle is tested first since a test may have destroyed the panel itself.
    void TearDown() override {
        if (panel.m_hWnd) panel.DestroyWindow();
        DestroyWindow(top);
        Pump();
        CSectionLock lock(g.csState);
        g.roomState.Clear();
    }
    // The packet is queued under the state lock, and the lock is released before the message goes
    // out. SendMessage returns only after the panel has handled it, so callers can check the
    // result at once.
    void Line(const CString& line) {
        {
            CSectionLock lock(g.csState);
            g.roomState.QueueRoomPacket(line);
        }
        panel.SendMessage(WM_ROOM_PACKET);
    }
    void Type(const char* text) { panel.GetDlgItem(IDC_CHAT_INPUT)->SetWindowText(text); }
    // The chat input's Enter command arrives in lParam with a zero wParam, so no key press or
    // focus is needed.
    void Enter() { panel.SendMessage(WM_COMMAND, 0, kChatEnterCommand); }
    // Reading also empties the queue, so each call gives only the lines queued since the call
    // before.
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        CSectionLock lock(g.csOutbound);
        for (const auto& l : g.outbound.Lines()) out.emplace_back(l);
        g.outbound.RemoveAll();
        return out;
    }
    // This is the whole chat text so far; a plain search in it can also match a message from an
    // earlier step.
    std::string ChatText() {
        CString t;
        panel.ChatPane().Edit().GetWindowText(t);
        return std::string(t);
    }
    std::vector<std::string> Nicks() {
        std::vector<std::string> out;
        for (int i = 0; i < panel.UserList().GetItemCount(); ++i)
            out.emplace_back(panel.UserList().GetItemText(i, 1));
        return out;
    }
    // Members are destroyed in reverse order, so the panel goes before the global it points to and
    // before the fake clock.
    platform::ScopedFakeClock clock;
    StructGlobal g;
    HWND top = nullptr;
    CRoomForm panel;
};

TEST_F(RoomFormTest, PublishesItsHandleListsTheRoomAndClearsTheHandleWhenGone) {
    EXPECT_EQ(g.hRoomPanel.load(), panel.m_hWnd);
    EXPECT_EQ(Nicks().size(), 7u);
    EXPECT_EQ(std::string(panel.UserList().GetItemText(2, 4)), "高手");  // skill 100
    panel.DestroyWindow();
    EXPECT_EQ(g.hRoomPanel.load(), nullptr);
}

TEST_F(RoomFormTest, ChatSendingKeepsItsRules) {
    Type("你好");
    Enter();  // within a second of creation
    EXPECT_TRUE(Sent().empty());
    EXPECT_NE(ChatText().find("[系统信息:发送聊天信息时间间隔不能快于1秒]"), std::string::npos);
    clock->Advance(2000);
    // The text is not typed again: a refused send leaves the input line as it was, so 你好 goes out
    // now.
    Enter();
    // A public line carries 0 for both target id and target name; the private one below carries 2
    // and 张三 in those places.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"RoomChat|0|1|7|Public|0|0|你好"}));
    clock->Advance(1000);
    Type("again");
    Enter();  // one second later: refused, and the interval starts again
    clock->Advance(1000);
    // This press is 2000 ms after the last line that went out but only 1000 ms after the refused
    // one. It is refused because a refusal also restarts the interval, and exactly 1000 ms is not
    // enough.
    Enter();
    EXPECT_TRUE(Sent().empty());
    clock->Advance(2000);
    Type("");
    Enter();
    EXPECT_NE(ChatText().find("[系统信息:你不能发送空的聊天信息]"), std::string::npos);
    EXPECT_TRUE(Sent().empty());

    // A double click on 张三 makes him the target; private mode; he leaves.
    panel.SendMessage(WM_USERLIST_DBLCLK, 0, 1);
    EXPECT_EQ(std::string(panel.ChatTarget()), "张三");
    panel.SendMessage(WM_COMMAND, MAKEWPARAM(10015, BN_CLICKED), 0);
    EXPECT_FALSE(panel.IsPublicMode());
    clock->Advance(2000);
    Type("悄悄话");
    Enter();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"RoomChat|0|1|7|Private|2|张三|悄悄话"}));
    {
        CSectionLock lock(g.csState);
        // The model loses user 2 but the panel gets no packet, so the check at sending has to look
        // in the model and not rely on the rows still shown.
        g.roomState.RemoveUser(2);
    }
    clock->Advance(2000);
    Type("还在吗");
    Enter();
    EXPECT_TRUE(Sent().empty());
    EXPECT_NE(ChatText().find("[系统信息:你要聊天的用户已经离开了]"), std::string::npos);
    // The failed send changes neither the mode nor the target.
    EXPECT_FALSE(panel.IsPublicMode());
    // A double click on one's own row keeps the target; outside any row too.
    panel.SendMessage(WM_USERLIST_DBLCLK, 0, 0);
    panel.SendMessage(WM_USERLIST_DBLCLK, 0, -1);
    EXPECT_EQ(std::string(panel.ChatTarget()), "张三");
}

TEST_F(RoomFormTest, RoomWordsUpdateTheListAndTheChat) {
    struct Case {
        const char* line;
        const char* chatHas;  // null: nothing new in the chat
        int history;
        size_t rows;
    };
    // The cases run in order on one panel, so history and rows are running totals: the six rows
    // left by the exit line also hold for the case after it. History stays at 1 because system
    // messages are shown but not kept.
    const Case cases[] = {
        {"RoomChat|0|3|Public|0|0|大家好", "[李四] 对 所有人 公开说: 大家好", 1, 7},
        {"RoomChat|0|99|Public|0|0|陌生人", nullptr, 1, 7},  // not in the room
        {"SysBroadcast|0|0|维护通知", "[系统信息:维护通知]", 1, 7},
        {"NewExitInfo|0|4|王五", "[系统信息:王五离开房间]", 1, 6},
        {"SitDown|0|5|1|2", nullptr, 1, 6},  // any other word refills
    };
    for (const auto& c : cases) {
        const std::string before = ChatText();
        if (std::string(c.line).rfind("NewExitInfo", 0) == 0) {
            CSectionLock lock(g.csState);
            // The user leaves the model before the line arrives; the line itself only tells the
            // panel about it.
            g.roomState.RemoveUser(4);
        }
        Line(c.line);
        const std::string after = ChatText();
        if (c.chatHas) {
            // The search starts where the old text ended, so a match must come from this line.
            EXPECT_NE(after.find(c.chatHas, before.size()), std::string::npos) << c.line;
        } else {
            EXPECT_EQ(after, before) << c.line;
        }
        EXPECT_EQ(panel.HistorySize(), c.history) << c.line;
        EXPECT_EQ(Nicks().size(), c.rows) << c.line;
    }
    // A black-listed sender is not shown and not kept.
    g.roomState.FindUser(6)->chatBlocked = 3;
    const std::string before = ChatText();
    Line("RoomChat|0|6|Public|0|0|blocked");
    EXPECT_EQ(ChatText(), before);
    EXPECT_EQ(panel.HistorySize(), 1);
}

TEST_F(RoomFormTest, GameResultRewritesTheRowsOfFields3To9UpToTheFirstEmptyOne) {
    // The model changes without a packet, so rows keep showing plain coins until a line rewrites
    // them. A rewritten row shows 40 plus the id, such as 42 for user 2.
    for (int id : {2, 3, 5, 6}) {
        g.roomState.FindUser(id)->balanceKind = 5;  // rewritten rows show table coins
        g.roomState.FindUser(id)->balance2 = 40 + id;
    }
    // Rows are found by the user id in their item data, not by position. An unlisted user gives an
    // empty string, which fails the comparison.
    auto coinsOf = [&](int id) {
        for (int i = 0; i < panel.UserList().GetItemCount(); ++i)
            if (panel.UserList().GetItemData(i)->userId == id)
                return std::string(panel.UserList().GetItemText(i, 2));
        return std::string();
    };
    // Fields 3 and 4 name users 2 and 3; field 5 is empty, so user 5 in field 6 stays.
    Line("GameResult|0|1|2/10/x|3/5/y||5/1/z|6/0/w|0|0|0|0|6/9|0|0|0|0|0|0|0|0");
    EXPECT_EQ(coinsOf(2), "42");
    EXPECT_EQ(coinsOf(3), "43");
    // Had the scan gone past the empty field, users 5 and 6 would show 45 and 46. User 6 is named
    // again in field 12, counting the word as field 0, which lies outside the range.
    EXPECT_EQ(coinsOf(5), "5000");
    EXPECT_EQ(coinsOf(6), "6000");
}

TEST_F(RoomFormTest, TheBlackListModeListsOnlyBlockedUsersAlsoOnEntry) {
    static_cast<StructUser*>(g.roomState.users.GetAt(6))->chatBlocked = 3;
    // Switching the mode refills the list at once; only user 7, at model index 6, is blocked.
    panel.SendMessage(WM_COMMAND, MAKEWPARAM(10013, BN_CLICKED), 0);
    EXPECT_EQ(panel.ListMode(), 3);
    EXPECT_EQ(Nicks(), (std::vector<std::string>{"bob"}));
    {
        CSectionLock lock(g.csState);
        // The newcomer is in the model but not blocked, so the enter line must not add a row in
        // this mode.
        g.roomState.users.Add(User(20, "新来的", 1, 10, 0));
    }
    Line("NewEnterInfo|0|20|x|x|新来的");
    EXPECT_EQ(Nicks(), (std::vector<std::string>{"bob"}));
    // A right click outside a row asks for nothing; on a row it selects and asks.
    panel.SendMessage(WM_USERLIST_RCLICK, 0, -1);
    EXPECT_EQ(Recorder::Get().Count(top, WM_SHOW_USER_MENU), 0);
    panel.SendMessage(WM_USERLIST_RCLICK, 0, 0);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(top, WM_SHOW_USER_MENU), 1);
    // Row 0 of the filtered list stands for model index 6, so a row number can't be used as an
    // index into the room's users.
    EXPECT_EQ(g.roomState.selectedUser, g.roomState.users.GetAt(6));
}

TEST_F(RoomFormTest, PagesOpenFromTheProgramFoldersSetupIniAndOnlyOnTheWeb) {
    const std::string dir = std::string(GH_BUILD_DIR) + "/tmp/room_form_pages";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    platform::OverrideProgramDir(dir);
    std::vector<std::string> opened;
    platform::maker::SetBrowserForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    struct Case {
        const char* file;
        const char* content;
        UINT button;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"Setup.ini", "[RECHARGE]\nURL=http://127.0.0.1/pay\n", 10005, {"http://127.0.0.1/pay"}},
        {"setup.ini", "[RECHARGE]\nURL=http://127.0.0.1/lower\n", 10005, {}},  // another file on Linux
        {"Setup.ini", "[RECHARGE]\nURL=file:///etc/passwd\n", 10005, {}},
        {"Setup.ini",
         "[ACTIVE]\nTITLE=活动\nURL=https://127.0.0.1/event\n",
         10018,
         {"https://127.0.0.1/event"}},
        {"Setup.ini", "", 10001, {"http://127.0.0.1/"}},  // the home page, string 1
    };
    // The file changes between presses while the panel stays open, so each press must read the
    // current Setup.ini.
    for (const auto& c : cases) {
        std::filesystem::remove(dir + "/Setup.ini");
        // Both spellings are removed, or the lower-case case would find the Setup.ini left by the
        // case before it.
        std::filesystem::remove(dir + "/setup.ini");
        FILE* f = std::fopen((dir + "/" + c.file).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(c.content, f);
        std::fclose(f);
        opened.clear();
        panel.SendMessage(WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
        EXPECT_EQ(opened, c.expect) << c.content;
    }
    platform::maker::SetBrowserForTesting(nullptr);
    platform::OverrideProgramDir("");
    std::filesystem::remove_all(dir);
}

TEST_F(RoomFormTest, ARightClickOnARowOfNoRoomUserAsksWithAnEmptySelection) {
    {
        CSectionLock lock(g.csState);
        // The selection starts as a real user, so the null at the end proves that the click
        // cleared it. The row's old nickname matches nobody in the model after the rename.
        g.roomState.selectedUser = g.roomState.me;
        g.roomState.FindUser(2)->nickName = "改名了";  // the row still shows 张三
    }
    panel.SendMessage(WM_USERLIST_RCLICK, 0, 1);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(top, WM_SHOW_USER_MENU), 1);
    EXPECT_EQ(g.roomState.selectedUser, nullptr);
}

TEST_F(RoomFormTest, UpAndDownAskTheRoomWindowForTheOtherHeight) {
    panel.SendMessage(WM_COMMAND, MAKEWPARAM(10009, BN_CLICKED), 0);
    panel.SendMessage(WM_COMMAND, MAKEWPARAM(10008, BN_CLICKED), 0);
    std::vector<LPARAM> asks;
    // The log holds messages of all recorded windows, so only the relayout requests to the top
    // window are kept, in order: 1 for button 10009, then 0 for 10008.
    for (auto& l : Recorder::Get().Log())
        if (l.hwnd == top && l.message == WM_ROOM_RELAYOUT) asks.push_back(l.lParam);
    EXPECT_EQ(asks, (std::vector<LPARAM>{1, 0}));
}

TEST_F(RoomFormTest, AScreenshotShowsUsersChatAndButtons) {
    Line("RoomChat|0|3|Public|0|0|大家好，今晚一起打牌吗？");
    Line("RoomChat|0|2|Private|1|我自己|我在三号桌等你");
    Line("SysBroadcast|0|0|欢迎来到Vormi游戏大厅");
    for (int height : {147, 222}) {
        // The parent is resized first, so that the taller panel is not clipped by it.
        MoveWindow(top, 0, 0, 1024, height, TRUE);
        panel.MoveWindow(0, 0, 1024, height);
        Pump();
        // Pending painting is finished before the picture is saved and the pixel is read.
        platform::ui::FlushPaint();
        const std::string dir = std::string(GH_BUILD_DIR) + "/screenshots";
        std::filesystem::create_directories(dir);
        const std::string file = dir + "/room_form_" + std::to_string(height) + ".png";
        ASSERT_TRUE(platform::ui::SaveWindowPng(panel.m_hWnd, file));
        // Seven users do not fit the short list: its skinned bar shows, drawn.
        CSkinScrollBar& bar = panel.UserList().VerticalBar();
        // The comparison with FALSE turns the BOOL into a bool. At height 222 all seven rows fit
        // and the bar must be hidden.
        EXPECT_EQ(bar.IsWindowVisible() != FALSE, height == 147);
        if (height == 147) {
            CClientDC dc(&bar);
            EXPECT_EQ(dc.GetPixel(0, 0), RGB(165, 85, 0));
        }
        EXPECT_GT(std::filesystem::file_size(file), 1000u);
    }
}

// This test does without the fixture, so it starts the screen and builds its own global and parent
// window.
TEST(RoomPanesModuleTest, AGameModuleStandInCreatesATablePanelThroughTheLibrary) {
    platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
    const std::string path = std::string(GH_BUILD_DIR) + "/tests/modules/test_game_module.dll";
    HMODULE module = LoadLibrary(path.c_str());
    ASSERT_NE(module, nullptr) << path;
    using CreateFn = HWND (*)(HWND, StructGlobal*);
    using DestroyFn = void (*)();
    // The functions are looked up by their exported names, and the casts must match the signatures
    // in the module, as the compiler can't check them.
    auto create = reinterpret_cast<CreateFn>(GetProcAddress(module, "TestGameModuleCreatePanel"));
    auto destroy = reinterpret_cast<DestroyFn>(GetProcAddress(module, "TestGameModuleDestroyPanel"));
    ASSERT_TRUE(create && destroy);
    StructGlobal g;
    HWND top = platform::ui::testing::MakeTop(0, 0, 1024, 147);
    HWND panel = create(top, &g);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(g.hTablePanel.load(), panel);
    destroy();
    EXPECT_EQ(g.hTablePanel.load(), nullptr);
    DestroyWindow(top);
    Pump();
    // The module is unloaded last, after its panel is destroyed and waiting messages are pumped,
    // because its code must stay mapped while anything can still call it.
    FreeLibrary(module);
}

}  // namespace
