// What both panels share: the user card's lines, level names and the send path.
#include "roompanes/panel_common.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(PanelCommonTest, TheCardShowsTheWinRateAndNoFaction) {
    StructGlobal g;
    struct Case {
        int wins, games;
        const char* rate;
    };
    // The three cases cover an exact quotient, the guard for no games played, and a fraction that
    // is dropped.
    const Case cases[] = {{3, 4, "胜率：75%"}, {0, 0, "胜率：0%"}, {1, 3, "胜率：33%"}};
    for (const auto& c : cases) {
        StructUser u;
        u.userId = 12;
        u.nickName = "张三";
        u.memberKind = 1;
        u.wins = c.wins;
        u.games = c.games;
        // Starting from 5 shows that loading the card itself resets the field to -1.
        u.guildId = 5;
        std::unique_ptr<MenuUser> card(roompanes::LoadMenuUser(g, u, false));
        EXPECT_EQ(std::string(card->slots[15]), c.rate);
        EXPECT_EQ(std::string(card->slots[0]), "12");
        EXPECT_EQ(std::string(card->slots[2]), "会员玩家");
        EXPECT_EQ(std::string(card->slots[13]), "帮派：无");
        EXPECT_EQ(u.guildId, -1);
    }
}

TEST(PanelCommonTest, LevelNamesFollowTheTableAndSendingQueuesTheLine) {
    StructGlobal g;
    // With no levels loaded the lookup has no first name to fall back on and returns an empty
    // text.
    EXPECT_EQ(std::string(roompanes::LevelName(g, 50)), "");
    // The entries are added in ascending order of value, as LevelName needs to stop at the right
    // one.
    for (auto [name, value] : {std::pair{"新手", 10}, {"高手", 100}}) {
        auto* e = new LevelEntry;
        e->name = name;
        e->value = value;
        g.roomState.levels.Add(e);
    }
    EXPECT_EQ(std::string(roompanes::LevelName(g, 5)), "新手");  // below the first value
    EXPECT_EQ(std::string(roompanes::LevelName(g, 100)), "高手");
    // The test starts no network thread, so the queued line stays where it can be counted and
    // read.
    roompanes::SendPacketToServer(g, "RoomChat|0|1");
    ASSERT_EQ(g.outbound.GetCount(), 1u);
    EXPECT_EQ(std::string(g.outbound.Lines().front()), "RoomChat|0|1");
    g.roomState.Clear();
}

}  // namespace
