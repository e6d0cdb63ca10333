/*
 * Feeds protocol lines to the handlers for chat, money, password, invitation, match and broadcast
 * words, and checks both the room state they leave behind and the messages they post. Each test
 * starts with the player, user 100, and a second user, 200, in the room. Dispatch runs the lines
 * in order and Take hands over the outputs gathered since the previous Take, so a count covers
 * every line dispatched in between. Expected posts are written as text: the message number in hex,
 * then its two parameters.
 */
#include <gtest/gtest.h>

#include "client/core/handler_test_fixture.h"

namespace handler_test {
namespace {

class ChatTest : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        EnterRoom();
        AddUser(200, EntryRecord("friend", 0, -1, -1, 500));
    }
};

// A RoomChat line whose payload (fields 2 on) is |length| bytes long.
std::string RoomChatOfLength(const std::string& kind, size_t length) {
    // length must be at least the size of head, 20 bytes for Public and 21 for Private, because
    // the subtraction is unsigned and would wrap.
    std::string head = "200|" + kind + "|1|player|";
    return "RoomChat|3|" + head + std::string(length - head.size(), 'a');
}

TEST_F(ChatTest, RoomChatUpToOneHundredFiftyBytes) {
    // With the option on, the empty scene list at the end shows that Public lines never raise the
    // chat layer.
    g.account.options[4] = 1;
    Dispatch({RoomChatOfLength("Public", 151)});
    EXPECT_TRUE(Take().Empty());
    EXPECT_EQ(User(200)->chatText, "");

    Dispatch({RoomChatOfLength("Public", 150)});
    Outputs out = Take();
    EXPECT_EQ(out.roomPanel.size(), 1u);
    EXPECT_EQ(User(200)->chatText.GetLength(), 150 - 20);  // the payload less "200|Public|1|player|"
    EXPECT_TRUE(out.To("scene").empty());
}

TEST_F(ChatTest, PrivateLinesAndThePortraitLayer) {
    g.account.options[4] = 0;
    Dispatch({"RoomChat|3|200|Private|1|player|psst"});
    Outputs out = Take();
    EXPECT_TRUE(out.To("scene").empty());
    EXPECT_EQ(g.roomState.privateText, "psst");
    EXPECT_EQ(out.roomPanel, std::vector<std::string>{"RoomChat|3|200|Private|1|player|psst"});

    g.account.options[4] = 1;
    // The first line is addressed to another name, so privateText keeps its old value, yet the
    // layer post still comes. The second has status 1 instead of 3 and is ignored.
    Dispatch({"RoomChat|3|200|Private|1|someone else|not mine", "RoomChat|1|200|Private|1|player|x"});
    out = Take();
    EXPECT_EQ(out.To("scene"), std::vector<std::string>{"0x473 1 0"});  // also for lines not recorded
    EXPECT_EQ(g.roomState.privateText, "psst");
}

TEST_F(ChatTest, TableChatReachesTheMovieInThreeGames) {
    // Both users sit at table 1, since the movie gets table chat only from users at the player's
    // own table.
    Dispatch({"SitDown|1|100|1|0|5|0|0|0", "SitDown|1|200|1|1|5|0|0|0"});
    for (int game : {326, 119, 329, 301}) {
        g.roomState.gameId = game;
        Take();
        Dispatch({"TableChat|3|200|hi"});
        Outputs out = Take();
        EXPECT_EQ(out.tablePanel, std::vector<std::string>{"TableChat|3|200|hi"}) << game;
        EXPECT_EQ(out.flash.size(), game == 301 ? 0u : 1u) << game;
    }
    // The payload starts at the user id: "200|" plus 147 letters is 151 bytes, one over the limit.
    Dispatch({"TableChat|3|200|" + std::string(147, 'x')});
    EXPECT_TRUE(Take().Empty());
}

TEST_F(ChatTest, MoneyAndAccountChanges) {
    Dispatch({"PresentMoney|1|999|10|200|800"});  // the first user is not in the room
    Outputs out = Take();
    EXPECT_EQ(User(200)->coins, 800);
    EXPECT_EQ(out.roomPanel.size(), 1u);
    EXPECT_EQ(out.tablePanel.size(), 1u);
    Dispatch({"PresentMoney|1|100|600|200|900"});
    EXPECT_EQ(g.account.coins, 600);

    // The price is subtracted from the room record: 600 - 250 = 350.
    Dispatch({"ChangePoser|1|100|250|9"});
    EXPECT_EQ(g.roomState.me->coins, 350);
    EXPECT_EQ(g.roomState.me->pose, 9);
    EXPECT_EQ(g.account.coins, 600);  // the account's coins stay
    Dispatch({"MinusScoreToZero|1|200|700|0", "MinusScoreToZero|1|999|1|1", "ChangePoser|1|999|1|1"});
    out = Take();
    EXPECT_EQ(User(200)->coins, 700);
    EXPECT_EQ(User(200)->skill, 0);
    EXPECT_EQ(out.roomPanel.size(), 3u);  // PresentMoney, ChangePoser, MinusScoreToZero for known users

    // The id is not the player's own, so neither a notice nor a password change follows.
    Dispatch({"ModifyPassword|1|200|theirs"});
    EXPECT_TRUE(Take().Empty());
    g.account.password = "old";
    Dispatch({"ModifyPassword|1|100|new"});
    EXPECT_EQ(Take().To("scene"), std::vector<std::string>{"0x474 216 0"});
    EXPECT_EQ(g.account.password, "new");

    Dispatch({"Buy|1|200"});
    EXPECT_TRUE(Take().Empty());
    EXPECT_EQ(User(200), nullptr);
}

TEST_F(ChatTest, InvitationsCarryACopyOfTheNickname) {
    g.account.options[5] = 0;
    Dispatch({"Invite|0|200|300|70000"});
    EXPECT_TRUE(Take().Empty());

    g.account.options[5] = 1;
    Dispatch({"Invite|0|200|300|70000", "Invite|0|999|1|1", "Invite|1|200|1|1"});
    Outputs out = Take();
    ASSERT_EQ(out.posts.size(), 1u);
    EXPECT_EQ(out.posts[0].message, WM_SCENE_CHAT_TEXT);
    EXPECT_EQ(out.posts[0].text, "friend");
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(out.posts[0].lParam)), 300);
    // Coordinates travel as 16-bit words, so 70000 arrives as 70000 - 65536 = 4464.
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(out.posts[0].lParam)), 4464);

    // The inviter may leave before the scene reads the message.
    Dispatch({"Invite|0|200|1|2", "NewExitInfo|0|200"});
    out = Take();
    ASSERT_TRUE(out.Has("scene", WM_SCENE_CHAT_TEXT));
    for (const Post& post : out.posts) {
        if (post.message == WM_SCENE_CHAT_TEXT) {
            EXPECT_EQ(post.text, "friend");
        }
    }

    // No scene thread: the copy is freed by the sender.
    g_sceneThreadId = 0;
    Dispatch({"Invite|0|100|1|2"});
}

TEST_F(ChatTest, RealNameRequestOfMatchRooms) {
    struct Case {
        int game, type;
        bool asked;
    } cases[] = {{115, 3, true}, {115, 4, true}, {115, 2, false}, {115, 5, false}, {301, 3, false}};
    for (const Case& c : cases) {
        g.roomState.gameId = c.game;
        g.roomState.roomType = c.type;
        // Only the line naming the player's own id can ask, so at most one post comes per case.
        // The status field plays no part.
        Dispatch({"QKMJBiSai|0|100", "QKMJBiSai|1|200"});
        EXPECT_EQ(Take().To("room"),
                  c.asked ? std::vector<std::string>{"0x4b5 0 0"} : std::vector<std::string>{})
            << c.game << " " << c.type;
    }

    // Before the room window exists the request waits for it.
    g.roomState.gameId = 115;
    g.roomState.roomType = 3;
    g.hRoomDlg = nullptr;
    Dispatch({"QKMJBiSai|2|100"});
    EXPECT_TRUE(Take().posts.empty());
    g.hRoomDlg = roomWnd;
    p.OnRoomWindowReady();
    EXPECT_EQ(Take().To("room"), std::vector<std::string>{"0x4b5 0 0"});
    // The first call used up the waiting request, so a second one posts nothing.
    p.OnRoomWindowReady();
    EXPECT_TRUE(Take().posts.empty());
}

TEST_F(ChatTest, BroadcastsShowTheirOwnTexts) {
    // The status is compared as text, so "01" does not count as "1", and a line with an empty text
    // is dropped.
    Dispatch({"RoomAboveBroadCast|1|0|first", "RoomAboveBroadCast|1|0|second", "RoomAboveBroadCast|1|0|",
              "RoomAboveBroadCast|01|0|not one", "RoomAboveBroadCast|2|0|x"});
    Outputs out = Take();
    ASSERT_EQ(out.posts.size(), 2u);
    EXPECT_EQ(out.posts[0].message, WM_SCENE_NOTICE_TEXT);
    EXPECT_EQ(out.posts[0].text, "first");
    EXPECT_EQ(out.posts[1].text, "second");
}

}  // namespace
}  // namespace handler_test
