/*
 * Feeds raw server lines through the dispatcher and checks what the login, register, ELogin,
 * heartbeat and broadcast handlers leave in the shared record g, in the processor p, in Setup.ini
 * and in the messages they send. State stays from one Dispatch to the next within a test, and
 * several tests rely on that to show what a reply keeps and what it overwrites. The last two tests
 * need no fixture: they check the dialog texts and the page sections written to an ini file.
 */
#include <gtest/gtest.h>

#include "client/core/handler_test_fixture.h"
#include "client/core/login_result.h"
#include "platform/base/profile.h"

namespace handler_test {
namespace {

std::string Ini(const std::string& path, const char* section, const char* key) {
    char value[512] = {};
    GetPrivateProfileString(section, key, "<none>", value, sizeof value, path.c_str());
    return value;
}

// A line of |word| and |status| with the given fields set, the others empty.
std::string Reply(const char* word, int status, std::initializer_list<std::pair<int, std::string>> fields) {
    // Twenty parts reach field 19, the day award page and the last field LoginAnalyse reads. An
    // index of 20 or more in the given fields would write past the vector.
    std::vector<std::string> parts(20);
    parts[0] = word;
    parts[1] = std::to_string(status);
    parts[2] = "100";
    for (const auto& [index, text] : fields) parts[index] = text;
    std::string line = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) line += "|" + parts[i];
    return line;
}

// Starts each test with user id 0 and no result text. The zero lets a test see that a reply was
// not applied, and the text is a global that would otherwise carry over from the test before.
class LoginTest : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        g.account.userId = 0;
        LoginResultText.Empty();
    }
    std::string setupIni() const { return dir + "/Setup.ini"; }
};

// Counted from 0 at "|", fields 2 to 4 are the account, 6 the online counts, 7 the bulletins, 8,
// 10, 11 and 12 the notice, 13 the game links, 14 the recharge page, 15 its message, 16 the crash
// report server, 17 the hot event, 18 the hidden games and 19 the day award. Field 5 is empty.
const char* const kLoginOk =
    "Login|1|100|7|5000||10101*12/99999*3|公告一/公告二|1|0|640/480|1|notice text|"
    "601*Web*1*800*600*http://g.example/x*1|1*http://pay.example/x*300*400|recharge msg|10.0.0.9*8080|"
    "1*Title*https://hot.example/x*700*500*1|1,2,3|x*http://day.example/x*600*450";

TEST_F(LoginTest, RefusalsPostTheirCodeWithTheServerText) {
    struct Case {
        const char* line;
        int code;
        const char* text;  // LoginResultText afterwards
    } cases[] = {
        {"Login|2|0|ErrorNameOrPwd|", kLoginWrongNameOrPassword, ""},
        {"Login|2|0|IsBeenUsed|账号在别处登录", kLoginAccountInUse, "账号在别处登录"},
        {"Login|2|0|IsBeenForbid|x", kLoginAccountForbidden, "x"},
        {"Login|2|0|NetBusy|", kLoginNetBusy, ""},
        {"Login|2|0|Whatever|server text", kLoginUnknownRefusal, "server text"},
        {"Register|2|0|SameUserName|", kLoginSameUserName, ""},
        {"Register|2|0|SameEmail|mail", kLoginSameEmail, "mail"},
        {"Register|2|0|NetBusy|", kLoginNetBusy, ""},
        {"Register|2|0|IsBeenUsed|", kLoginUnknownRefusal, ""},
        // ELogin keeps the previous text and calls unknown reasons forbidden.
        {"ELogin|2|0|ErrorNameOrPwd|ignored", kLoginWrongNameOrPassword, "before"},
        {"ELogin|2|0|Unlisted|ignored", kLoginAccountForbidden, "before"},
    };
    for (const Case& c : cases) {
        // A known text goes in first, so a reply that clears it, such as a Login refusal with an
        // empty field 4, can be told from ELogin, which leaves it alone.
        LoginResultText.Set("before");
        Dispatch({c.line});
        Outputs out = Take();
        EXPECT_EQ(out.To("login"), std::vector<std::string>{"0x46b 0 " + std::to_string(c.code)}) << c.line;
        EXPECT_EQ(LoginResultText.Get(), c.text) << c.line;
        EXPECT_EQ(g.account.userId, 0) << c.line;
    }
}

TEST_F(LoginTest, SuccessfulLoginFillsAccountListsAndPages) {
    Dispatch({kLoginOk});
    Outputs out = Take();
    EXPECT_TRUE(out.Empty());  // the hall goes on with the server's next lines

    EXPECT_EQ(g.account.userId, 100);
    EXPECT_EQ(g.account.accountValue, 7);
    EXPECT_EQ(g.account.coins, 5000);
    EXPECT_EQ(g.account.accountValue2, 0);
    EXPECT_EQ(g.gameKinds.FindServer(kRoomId)->onlineCount, 12);
    ASSERT_EQ(g.gameKinds.bulletins.GetSize(), 2);
    EXPECT_EQ(g.gameKinds.bulletins.GetAt(1), "公告二");
    EXPECT_EQ(p.m_strRechargeMsg, "recharge msg");

    EXPECT_EQ(p.GetIfShowNotice(), 1);
    EXPECT_EQ(p.GetIfEndedLife(), 0);
    EXPECT_EQ(p.GetNoticeWidth(), 640);
    EXPECT_EQ(p.GetNoticeHeight(), 480);
    EXPECT_EQ(p.GetNoticeFlag(), 1);
    EXPECT_EQ(p.GetNoticeText(), "notice text");
    EXPECT_EQ(p.GetIfAddMoneyNew(), 1);
    EXPECT_EQ(p.GetRechargeUrl(), "http://pay.example/x");
    EXPECT_EQ(p.GetRechargeWidth(), 300);
    EXPECT_EQ(p.GetRechargeHeight(), 400);
    EXPECT_EQ(p.GetIfShowHotEvent(), 1);
    EXPECT_EQ(p.GetHotEventTitle(), "Title");
    EXPECT_EQ(p.GetHotEventUrl(), "https://hot.example/x");
    EXPECT_EQ(p.GetHotEventWidth(), 700);
    EXPECT_EQ(p.GetHotEventHeight(), 500);
    EXPECT_EQ(p.GetHuoDongTip(), 1);
    EXPECT_EQ(p.GetHideGameId(), "1,2,3");
    EXPECT_EQ(p.GetDayAwardUrl(), "http://day.example/x");
    EXPECT_EQ(p.GetDayAwardWidth(), 600);
    EXPECT_EQ(p.GetDayAwardHeight(), 450);

    // ParseRecordList is given fields 2 and 12 beside the list itself, so the link carries the
    // user id and the notice text although its own part of the line holds neither.
    GameLinkRecord link;
    ASSERT_TRUE(p.FindRecord(601, link));
    EXPECT_EQ(link.userId, 100);
    EXPECT_EQ(link.note, "notice text");
    EXPECT_EQ(link.url, "http://g.example/x");

    EXPECT_EQ(Ini(setupIni(), "BUGREPORT", "IP"), "10.0.0.9");
    EXPECT_EQ(Ini(setupIni(), "BUGREPORT", "PORT"), "8080");

    // The one-shot setters of the main dialog.
    p.SetHuoDongTip(7);
    EXPECT_EQ(p.GetHuoDongTip(), 1);
    p.SetIfShowNotice(0);
    p.SetIfShowHotEvent(0);
    EXPECT_EQ(p.GetIfShowNotice() + p.GetIfShowHotEvent(), 0);
}

// The cases build on each other. A value outside the accepted range becomes 100, whether too large
// (2000) or too small (50), and the other value is judged alone: 50/600 gives 100 by 600, which
// the two incomplete sizes after it leave in place.
TEST_F(LoginTest, NoticeSizeIsClampedAndTakenOnlyWhole) {
    struct Case {
        const char* size;
        int width, height;
    } cases[] = {
        {"2000/50", 100, 100}, {"640/480", 640, 480},
        {"50/600", 100, 600},  {"640/", 100, 600},  // a half size keeps the previous one
        {"", 100, 600},
    };
    for (const Case& c : cases) {
        Dispatch({Reply("Login", 1, {{10, c.size}})});
        EXPECT_EQ(p.GetNoticeWidth(), c.width) << c.size;
        EXPECT_EQ(p.GetNoticeHeight(), c.height) << c.size;
    }
}

TEST_F(LoginTest, FlagsAreSetByRepliesButNeverCleared) {
    // The second reply sends 0 in fields 8 and 11 and in the first part of field 14. The three
    // flags keep the 1 of the first reply, while the empty field 12 clears the text.
    Dispatch({kLoginOk, Reply("Login", 1, {{8, "0"}, {11, "0"}, {14, "0*http://pay.example/x*300*400"}})});
    EXPECT_EQ(p.GetIfShowNotice(), 1);
    EXPECT_EQ(p.GetNoticeFlag(), 1);
    EXPECT_EQ(p.GetIfAddMoneyNew(), 1);
    EXPECT_EQ(p.GetNoticeText(), "");  // texts are overwritten
}

TEST_F(LoginTest, PageAddressesMustBeWebPages) {
    Dispatch({kLoginOk});
    // Addresses of other schemes keep the previous ones.
    Dispatch({Reply("Login", 1,
                    {{14, "1*file:///etc/passwd*300*400"},
                     {17, "0*t*javascript:alert(1)*700*500*0"},
                     {19, "x*HTTPS://day.example/y*600*450"}})});
    EXPECT_EQ(p.GetRechargeUrl(), "http://pay.example/x");
    EXPECT_EQ(p.GetHotEventUrl(), "https://hot.example/x");
    // The scheme is matched without regard to case, and each page is judged alone: this address is
    // taken from the same reply in which two others are refused.
    EXPECT_EQ(p.GetDayAwardUrl(), "HTTPS://day.example/y");
}

TEST_F(LoginTest, PageSizesAreTakenAsSentOnlyTheNoticeIsClamped) {
    struct Case {
        const char* width;
        const char* height;
        int expectWidth, expectHeight;  // after a reply that sent 300 by 400
    } cases[] = {
        {"5000", "50", 5000, 50}, {"1921", "1081", 1921, 1081},
        {"99", "2", 99, 2},       {"0", "-3", 300, 400},  // no pane has such a size: the previous one stays
        {"", "", 300, 400},
    };
    for (const Case& c : cases) {
        const std::string size = std::string(c.width) + "*" + c.height;
        // Puts the three pages back to 300 by 400, so that no case depends on the one before it.
        Dispatch({Reply("Login", 1,
                        {{14, "1*http://p.example/*300*400"},
                         {17, "1*t*http://h.example/*300*400*0"},
                         {19, "x*http://d.example/*300*400"}})});
        Dispatch({Reply("Login", 1,
                        {{10, "5000/50"},
                         {14, "1*http://p.example/*" + size},
                         {17, "1*t*http://h.example/*" + size + "*0"},
                         {19, "x*http://d.example/*" + size}})});
        EXPECT_EQ(p.GetRechargeWidth(), c.expectWidth) << size;
        EXPECT_EQ(p.GetRechargeHeight(), c.expectHeight) << size;
        EXPECT_EQ(p.GetHotEventWidth(), c.expectWidth) << size;
        EXPECT_EQ(p.GetHotEventHeight(), c.expectHeight) << size;
        EXPECT_EQ(p.GetDayAwardWidth(), c.expectWidth) << size;
        EXPECT_EQ(p.GetDayAwardHeight(), c.expectHeight) << size;
        EXPECT_EQ(p.GetNoticeWidth(), 100) << size;
        EXPECT_EQ(p.GetNoticeHeight(), 100) << size;
    }
}

TEST_F(LoginTest, EveryReplyReplacesTheBulletins) {
    struct Case {
        const char* word;
        int status;
        int field;  // of the bulletins
    } cases[] = {
        {"Login", 1, 7}, {"Login", 3, 7}, {"Register", 1, 8}, {"ELogin", 1, 9}, {"ELogin", 3, 9},
    };
    for (const Case& c : cases) {
        auto reply = [&](const char* bulletins) { return Reply(c.word, c.status, {{c.field, bulletins}}); };
        const std::string name = std::string(c.word) + " " + std::to_string(c.status);
        // A reconnect sends the same bulletins again, a later reply others.
        Dispatch({reply("甲/乙"), reply("甲/乙")});
        EXPECT_EQ(g.gameKinds.bulletins.GetSize(), 2) << name;
        Dispatch({reply("丙")});
        ASSERT_EQ(g.gameKinds.bulletins.GetSize(), 1) << name;
        EXPECT_EQ(g.gameKinds.bulletins.GetAt(0), "丙") << name;
        Dispatch({reply("")});
        EXPECT_EQ(g.gameKinds.bulletins.GetSize(), 0) << name;
        // Status 3 replies also queue a reconnect offer; taking the output here keeps it out of
        // the next case.
        Take();
    }
}

TEST_F(LoginTest, BugReportServerNeverWipesTheKnownOne) {
    Dispatch({kLoginOk});
    // Refused are a missing address, a missing port, the ports 0 and 99999 (the highest is 65535),
    // a port with a letter after it, and an address with a carriage return, which could break the
    // line in the ini file.
    for (const char* field :
         {"", "*", "*81", "10.0.0.1", "10.0.0.1*0", "10.0.0.1*99999", "10.0.0.1*80x", "a\rb*81"})
        Dispatch({Reply("Login", 1, {{16, field}})});
    EXPECT_EQ(Ini(setupIni(), "BUGREPORT", "IP"), "10.0.0.9");
    EXPECT_EQ(Ini(setupIni(), "BUGREPORT", "PORT"), "8080");
    // A valid value still gets through, so the refusals above depend on the values and not on a
    // server that can be set only once.
    Dispatch({Reply("Login", 1, {{16, "10.0.0.1*81"}})});
    EXPECT_EQ(Ini(setupIni(), "BUGREPORT", "IP"), "10.0.0.1");
    EXPECT_EQ(Ini(setupIni(), "BUGREPORT", "PORT"), "81");
}

TEST_F(LoginTest, InterruptedGameOffersTheRoomAgain) {
    Dispatch({"Login|3|100|0|0|10101"});
    Outputs out = Take();
    EXPECT_EQ(g.roomState.roomId, kRoomId);
    EXPECT_EQ(g.roomState.gameId, kGameId);
    EXPECT_EQ(out.lobby, std::vector<std::string>{"{Reconnect|0|100|10101|新手房|象棋}"});
    EXPECT_EQ(p.m_strRechargeMsg, "");  // status 3 has no recharge message

    Dispatch({"Login|3|100|0|0|55555"});  // a room absent from the list
    out = Take();
    // For a room that is not in the list the game id is 0 and both names are empty, yet the offer
    // is still sent.
    EXPECT_EQ(g.roomState.gameId, 0);
    EXPECT_EQ(out.lobby, std::vector<std::string>{"{Reconnect|0|100|55555||}"});

    // ELogin carries the room in field 7 and the counts in field 8; the empty field 4 is the one
    // SetAccountFromELogin skips.
    Dispatch({"ELogin|3|100|name||9|900|10101|10101*4|b"});
    out = Take();
    EXPECT_EQ(g.account.loginName, "name");
    EXPECT_EQ(g.account.coins, 900);
    EXPECT_EQ(g.gameKinds.FindServer(kRoomId)->onlineCount, 4);
    EXPECT_EQ(out.lobby, std::vector<std::string>{"{Reconnect|0|100|10101|新手房|象棋}"});
}

TEST_F(LoginTest, RegisterTakesNameAndPasswordButNoNotice) {
    // Here the counts are field 7, the bulletins 8, the links 9, the report server 11 and the
    // pages 10, 12, 13 and 14. RegisterAnalyse does not read fields 15 and 16, so the 1 and
    // 640/480 at the end change no notice value.
    Dispatch(
        {"Register|1|100|newname|secret|3|200|10101*9|b1|601*W*0*1*1*http://x/y*0|"
         "1*http://pay.example/r*320*240|10.0.0.7*81|0*T*http://hot.example/h*640*480*0|9|"
         "x*http://day.example/d*500*500|1|640/480"});
    EXPECT_TRUE(Take().Empty());
    EXPECT_EQ(g.account.userId, 100);
    EXPECT_EQ(g.account.loginName, "newname");
    EXPECT_EQ(g.account.password, "secret");
    EXPECT_EQ(g.account.coins, 200);
    EXPECT_EQ(g.gameKinds.FindServer(kRoomId)->onlineCount, 9);
    EXPECT_EQ(p.GetRechargeUrl(), "http://pay.example/r");
    EXPECT_EQ(p.GetHideGameId(), "9");
    EXPECT_EQ(p.GetIfShowNotice(), 0);
    EXPECT_EQ(p.GetNoticeWidth(), 100);
    GameLinkRecord link;
    ASSERT_TRUE(p.FindRecord(601, link));
    EXPECT_EQ(link.note, "");
    EXPECT_EQ(Ini(setupIni(), "BUGREPORT", "IP"), "10.0.0.7");
}

TEST_F(LoginTest, HeartbeatAndIgnoredWords) {
    Dispatch({"Heartbeat|0|0|0|10101*50"});
    EXPECT_EQ(g.gameKinds.FindServer(kRoomId)->onlineCount, 0);
    Dispatch({"Heartbeat|1|0|0|10101*50/777*1"});
    EXPECT_EQ(g.gameKinds.FindServer(kRoomId)->onlineCount, 50);

    // The dispatcher ignores the first three words, and the other four lines carry a status on
    // which their handler returns at once. A user id of 100 in g would show that one of them was
    // applied.
    Dispatch({"ChangeRoom|1|100", "Entergame|1|100", "ReconnectUserInfo|1|100", "Login|4|100|1|1",
              "Register|3|100", "ELogin|0|100", "SysBroadcast|2|x"});
    EXPECT_TRUE(Take().Empty());
    EXPECT_EQ(g.account.userId, 0);

    Dispatch({"SysBroadcast|1|hello"});
    Outputs out = Take();
    EXPECT_EQ(out.roomPanel, std::vector<std::string>{"SysBroadcast|1|hello"});
    EXPECT_EQ(out.tablePanel, std::vector<std::string>{"SysBroadcast|1|hello"});
}

// The codes 0, 5 and 6 stand as bare numbers, so renumbering the constants can break this test. A
// code without a text, such as the unknown refusal or -1, gives an empty string.
TEST(LoginResultMessage, TextsOfTheLoginDialog) {
    EXPECT_EQ(LoginResultMessage(0), "登录用户名或密码不正确!");
    EXPECT_EQ(LoginResultMessage(5), "邮箱已经被使用!");
    EXPECT_EQ(LoginResultMessage(6), "你的网络连接不通,请检查你的网络或者稍后再试!");
    EXPECT_EQ(LoginResultMessage(kLoginUnknownRefusal), "");
    EXPECT_EQ(LoginResultMessage(-1), "");
}

TEST(LobbyPageSections, WrittenForTheMainDialog) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/gh_pages_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string ini = std::string(tmpl) + "/Setup.ini";
    LobbyPageSettings pages;
    pages.rechargeUrl = "http://pay.example/r";
    pages.hotEventTitle = "活动";
    pages.dayAwardWidth = 640;
    EXPECT_TRUE(WriteLobbyPageSections(pages, ini));
    EXPECT_EQ(Ini(ini, "RECHARGE", "URL"), "http://pay.example/r");
    EXPECT_EQ(Ini(ini, "RECHARGE", "WIDTH"), "500");
    EXPECT_EQ(Ini(ini, "DAYAWARD", "WIDTH"), "640");
    EXPECT_EQ(Ini(ini, "ACTIVE", "TITLE"), "活动");

    // A title that could add keys is refused; the rest is still written.
    pages.hotEventTitle = "x\n[RECHARGE]\nURL=evil";
    pages.hotEventWidth = 800;
    // False means that something was refused, not that nothing was written: the old title stays
    // while the new width of 800 arrives.
    EXPECT_FALSE(WriteLobbyPageSections(pages, ini));
    EXPECT_EQ(Ini(ini, "ACTIVE", "TITLE"), "活动");
    EXPECT_EQ(Ini(ini, "ACTIVE", "WIDTH"), "800");
    EXPECT_EQ(Ini(ini, "RECHARGE", "URL"), "http://pay.example/r");
    std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace handler_test
