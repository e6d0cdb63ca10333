// The native lobby movie: its reader of the lobby window's lines, and the
// movie in a movie control on the headless screen, driven by mouse and
// buttons as a player drives it, with pictures of the lobby.
#include "movies/lobby/lobby_movie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ole/flash_movie.h"
#include "platform/ui/controls/commctrl.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using lobby_movie::LobbyAnswer;
using lobby_movie::LobbyMovie;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// Room items run id, name, game id, game name, open, online, least coins, type. Three games
// result: Rike with two rooms, Lila with one, and Gira with one closed room. The tests below
// depend on this order, since they click rows by index.
const char kAnswer[] =
    "{EnterLobby|1|0|1200|AllRoomInfo|10001/新手房/1/Rike/1/3/0/0|10002/高手房/1/Rike/1/5/1000/0|"
    "10003/休闲房/2/Lila/1/0/0/0|10101/比赛房/3/Gira/0/0/0/0|BulletinInfo|欢迎来到本地大厅/今晚有比赛|"
    "AddMoneyNew|1|ChongZhiHuoDongMsg||HuoDongTip|0|HideGameId|}";

// Pictures go to a screenshots folder beside GH_BIN when that is set, otherwise to the temp
// directory. The folder is created first so saving does not fail on a missing path.
std::string PicturePath(const char* name) {
    const char* bin = std::getenv("GH_BIN");
    const std::filesystem::path dir = bin ? std::filesystem::path(bin) / ".." / "screenshots"
                                          : std::filesystem::temp_directory_path() / "gh_screenshots";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

TEST(LobbyAnswerTest, ReadsRoomsGroupedByGameBulletinsAndSwitches) {
    LobbyAnswer a;
    ASSERT_TRUE(lobby_movie::ReadEnterLobby(lobby_movie::Unbrace(kAnswer), &a));
    EXPECT_EQ(a.coins, 1200);
    ASSERT_EQ(a.games.size(), 3u);
    EXPECT_EQ(a.games[0].gameName, "Rike");
    ASSERT_EQ(a.games[0].rooms.size(), 2u);
    EXPECT_EQ(a.games[0].rooms[1].roomName, "高手房");
    EXPECT_EQ(a.games[0].rooms[1].minCoins, 1000);
    // The game's count is the sum over its rooms: 3 + 5.
    EXPECT_EQ(a.games[0].Online(), 8);
    EXPECT_FALSE(a.games[2].rooms[0].open);
    EXPECT_EQ(a.bulletins, (std::vector<std::string>{"欢迎来到本地大厅", "今晚有比赛"}));
    EXPECT_TRUE(a.addMoneyNew);
    EXPECT_EQ(a.skippedItems, 0);
}

TEST(LobbyAnswerTest, SkipsMalformedItemsHidesGamesAndRefusesOtherLines) {
    struct Case {
        const char* inner;
        bool read;
        size_t games;
        size_t bulletins;
        int skipped;
    } cases[] = {
        // No rooms and no bulletins: the separators the window leaves out.
        {"EnterLobby|1|0|5|AllRoomInfo|BulletinInfo|AddMoneyNew|0|ChongZhiHuoDongMsg||HuoDongTip|0|"
         "HideGameId|",
         true, 0, 0, 0},
        // Too few sub-fields, a word for a number, an empty item: skipped; the good one stays.
        {"EnterLobby|1|0|5|AllRoomInfo|1/a/2|x/a/1/g/1/0/0/0||10001/a/1/g/1/2/0/"
         "0|BulletinInfo|b|AddMoneyNew|0",
         true, 1, 1, 3},
        // Game 601 is hidden.
        {"EnterLobby|1|0|5|AllRoomInfo|10001/a/601/web/1/0/0/0|10002/b/1/g/1/0/0/"
         "0|BulletinInfo|AddMoneyNew|0|"
         "HideGameId|601",
         true, 1, 0, 0},
        {"EnterLobby|0|0", false, 0, 0, 0},
        {"EnterServer|1|0|5|AllRoomInfo|BulletinInfo", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LobbyAnswer a;
        // A marker value: if a refused line still reads -1 afterwards, the output was left
        // unchanged as promised.
        a.coins = -1;
        EXPECT_EQ(lobby_movie::ReadEnterLobby(c.inner, &a), c.read) << c.inner;
        if (!c.read) {
            EXPECT_EQ(a.coins, -1) << c.inner;
            continue;
        }
        EXPECT_EQ(a.games.size(), c.games) << c.inner;
        EXPECT_EQ(a.bulletins.size(), c.bulletins) << c.inner;
        EXPECT_EQ(a.skippedItems, c.skipped) << c.inner;
    }
    EXPECT_EQ(lobby_movie::Unbrace(std::string(lobby_movie::kMaxLineBytes + 1, '{')), "");
    EXPECT_EQ(lobby_movie::Unbrace("{}"), "");
    EXPECT_EQ(lobby_movie::Unbrace("{A|1}"), "A|1");
    // The value exceeds the int range, so the largest int comes back instead of a wrapped number.
    EXPECT_EQ(lobby_movie::ToInt("99999999999999"), 2147483647);
}

// A movie control covering a 1024 x 730 window, playing the lobby movie; the
// FSCommand packets that reach the window are kept.
class LobbyMovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        // The factory is registered under the same name the control gets as its window text, which
        // ties this control to a LobbyMovie.
        platform::ole::RegisterMovieFactory("lobby_movie_test.swf", [](platform::ole::IMovieHost& host) {
            return std::unique_ptr<platform::ole::IMovie>(new LobbyMovie(host));
        });
        Recorder::Get().Clear();
        top_ = platform::ui::testing::MakeTop(0, 19, 1024, 730);
        // The handler captures this and stores each packet, so it must not outlive the fixture;
        // TearDown clears the overrides.
        Recorder::Get().Override(top_, WM_MOVIE_FSCOMMAND, [this](HWND, WPARAM, LPARAM l) -> LRESULT {
            const auto* e = reinterpret_cast<const MovieEvent*>(l);
            EXPECT_EQ(e->command, "Process");
            packets_.push_back(e->args);
            return 0;
        });
        HWND control =
            CreateWindowEx(0, kMovieControlClass, "lobby_movie_test.swf", WS_CHILD | WS_VISIBLE, 0, 0, 1024,
                           730, top_, reinterpret_cast<HMENU>(static_cast<intptr_t>(1000)), nullptr, nullptr);
        ASSERT_NE(control, nullptr);
        flash_.Attach(control);
        movie_ = static_cast<LobbyMovie*>(flash_.Movie());
        ASSERT_NE(movie_, nullptr);
    }
    // Detaches the wrapper and drops the override before destroying the window, then pumps what is
    // left. The factory is reset last so the name does not leak into later tests.
    void TearDown() override {
        flash_.Detach();
        Recorder::Get().ClearOverrides();
        DestroyWindow(top_);
        Pump();
        platform::ole::RegisterMovieFactory("lobby_movie_test.swf", nullptr);
    }
    // Feeds a line between Stop and Play, then pumps so the queued line is handled before the
    // caller checks anything. The first use in a test also triggers the movie's EnterLobby packet
    // if Play has not run yet.
    void Line(const std::string& line) {
        flash_.Stop();
        flash_.SetVariable("gProtocal.SevData", line.c_str());
        flash_.Play();
        Pump();
    }
    void Click(int x, int y) {
        SendMessage(flash_.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        Pump();
    }
    // BM_CLICK makes the button notify its parent, the movie control, through WM_COMMAND, the same
    // path a mouse click on it takes.
    void Button(int id) {
        SendMessage(GetDlgItem(flash_.GetSafeHwnd(), id), BM_CLICK, 0, 0);
        Pump();
    }
    // Takes a room index and adds one to step over the header. Room 0 starts at 110 + 30 = 140, so
    // its point is (300, 150).
    static POINT RoomRow(int index) {
        const RECT r = lobby_movie::LobbyLayout::RoomRow(index + 1);
        return POINT{r.left + 20, r.top + 10};
    }
    void Picture(const char* name) {
        // Pending painting must finish first, or the picture could show the state before the last
        // change.
        platform::ui::FlushPaint();
        std::string error;
        EXPECT_TRUE(platform::ui::SaveWindowPng(top_, PicturePath(name), &error)) << error;
    }

    HWND top_ = nullptr;
    CFlashMovie flash_;
    LobbyMovie* movie_ = nullptr;
    std::vector<std::string> packets_;
    platform::ui::RecordingMessageBoxes boxes_;
};

TEST_F(LobbyMovieTest, TheFirstPlayEntersTheLobbyAfterTheCallAndOnlyOnce) {
    flash_.Play();
    EXPECT_TRUE(packets_.empty());  // never from inside the call
    Pump();
    EXPECT_EQ(packets_, std::vector<std::string>{"{EnterLobby|0|0}"});
    flash_.Play();
    Pump();
    // Still one packet: the second Play must not enter the lobby again.
    EXPECT_EQ(packets_.size(), 1u);
}

TEST_F(LobbyMovieTest, LinesAreHandledOnePerMessageAfterTheCall) {
    flash_.SetVariable("gProtocal.SevData", kAnswer);
    flash_.SetVariable("gProtocal.SevData", "{LobbyGetUserGold|1|77|4321}");
    // Both lines are only queued at this point; the view changes once messages are pumped.
    EXPECT_FALSE(movie_->View().haveAnswer);
    Pump();
    EXPECT_TRUE(movie_->View().haveAnswer);
    // The answer sets 1200 coins and the gold line then replaces them, which shows that the lines
    // are handled in the order they came.
    EXPECT_EQ(movie_->View().answer.coins, 4321);
    EXPECT_EQ(flash_.GetVariable("gProtocal.SevData"), "{LobbyGetUserGold|1|77|4321}");
}

TEST_F(LobbyMovieTest, APlayerPicksAGameAndARoomAndEntersIt) {
    flash_.Play();
    Line(kAnswer);
    Picture("lobby_movie.png");
    packets_.clear();
    const POINT room = RoomRow(1);
    // No game has to be clicked first, because a new answer selects game 0.
    Click(room.x, room.y);
    EXPECT_EQ(movie_->View().selectedRoom, 1);
    Button(lobby_movie::kEnterButton);
    EXPECT_EQ(packets_, std::vector<std::string>{"{UpdateGame|0|0|1}"});
    // The last field must equal the pending game, 1, or the movie ignores the line. Its "2" moves
    // the entry on to EnterServer for room 10002.
    Line("{UpdateGame|2|0|1}");
    EXPECT_EQ(packets_.back(), "{EnterServer|0|0|10002}");
    EXPECT_FALSE(movie_->View().listEnabled);
    EXPECT_EQ(movie_->View().status, "正在进入房间…");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(flash_.GetSafeHwnd(), lobby_movie::kEnterButton)));
    Picture("lobby_movie_entering.png");
    // While waiting, clicks change nothing.
    const POINT other = RoomRow(0);
    Click(other.x, other.y);
    // The earlier choice, row 1, survives the click on row 0 because the list is disabled.
    EXPECT_EQ(movie_->View().selectedRoom, 1);
    for (const char* word : {"EnterRoom"})
        for (const std::string& p : packets_) EXPECT_EQ(p.find(word), std::string::npos);
}

TEST_F(LobbyMovieTest, RefusalsShowTheirReasonAndGiveTheListBack) {
    struct Case {
        const char* line;
        const char* status;
    } cases[] = {
        {"{EnterServer|2|0|IsFulled}", "房间人数已满"},
        {"{NewEnterInfo|2|0|NoEnoughMoney}", "金币不足，不能进入这个房间"},
        {"{Login|2|0|NetBusy}", "网络繁忙，请稍后再试"},
        {"{EnterServer|2|0|NoSuchRoom}", "没有这个房间"},
    };
    Line(kAnswer);
    // Each case goes through the full entry until the list is locked, so the refusal has something
    // to undo. The next case can start only if the one before gave the list back.
    for (const Case& c : cases) {
        const POINT room = RoomRow(0);
        Click(room.x, room.y);
        Button(lobby_movie::kEnterButton);
        Line("{UpdateGame|2|0|1}");
        ASSERT_FALSE(movie_->View().listEnabled) << c.line;
        Line(c.line);
        EXPECT_TRUE(movie_->View().listEnabled) << c.line;
        EXPECT_EQ(movie_->View().status, c.status) << c.line;
    }
    Picture("lobby_movie_refused.png");
}

TEST_F(LobbyMovieTest, UpdatesClosedRoomsReconnectOffersAndTheOtherButtons) {
    Line(kAnswer);
    // An update is offered; the player declines and may choose again.
    boxes_.QueueAnswer(IDNO);
    // Room 0 belongs to game 1, which the update lines below name in their fourth field.
    Click(RoomRow(0).x, RoomRow(0).y);
    Button(lobby_movie::kEnterButton);
    Line("{UpdateGame|0|0|1|2}");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_TRUE(movie_->View().listEnabled);
    // Accepting sends the update request.
    boxes_.QueueAnswer(IDYES);
    // Declining kept the room selected, so the button works again without another click on the
    // list.
    Button(lobby_movie::kEnterButton);
    Line("{UpdateGame|0|0|1|2}");
    EXPECT_EQ(packets_.back(), "{UpdateGame|1|0|1}");

    // A closed room sends nothing.
    Line(kAnswer);
    packets_.clear();
    // The third game, Gira, has a single room whose open field is 0. The button is enabled for it,
    // and pressing it gives a status text instead of a packet.
    const RECT game = lobby_movie::LobbyLayout::GameRow(2);
    Click(game.left + 10, game.top + 10);
    Click(RoomRow(0).x, RoomRow(0).y);
    Button(lobby_movie::kEnterButton);
    EXPECT_TRUE(packets_.empty());
    EXPECT_EQ(movie_->View().status, "这个房间还没有开放");

    boxes_.QueueAnswer(IDYES);
    Line("{Reconnect|0|77|10001|新手房|Rike}");
    // Three boxes so far: the declined update, the accepted update and this offer.
    ASSERT_EQ(boxes_.Count(), 3u);
    EXPECT_EQ(boxes_.Boxes().back().text, "返回房间 新手房？");
    // The question names the room, but the packet carries its id.
    EXPECT_EQ(packets_.back(), "{Reconnect|0|0|10001}");

    packets_.clear();
    Button(lobby_movie::kRechargeButton);
    Button(lobby_movie::kEventButton);
    Button(lobby_movie::kExitButton);
    EXPECT_EQ(packets_, (std::vector<std::string>{"{AddMoneyNew|0|0}", "{LobbyDlg|0|0}", "{ExitWorld|0|0}"}));
    // Keys do nothing.
    SendMessage(flash_.GetSafeHwnd(), WM_KEYDOWN, 13, 0);
    Pump();
    EXPECT_EQ(packets_.size(), 3u);
}

// The switch is the field after AddMoneyNew: 1 in kAnswer and 0 in the second answer. Sending both
// in turn shows that the button is hidden again, not merely left out at the start.
TEST_F(LobbyMovieTest, TheRechargeButtonShowsOnlyWhenOffered) {
    Line(kAnswer);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(flash_.GetSafeHwnd(), lobby_movie::kRechargeButton)));
    Line(
        "{EnterLobby|1|0|5|AllRoomInfo|BulletinInfo|AddMoneyNew|0|ChongZhiHuoDongMsg||HuoDongTip|0|"
        "HideGameId|}");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(flash_.GetSafeHwnd(), lobby_movie::kRechargeButton)));
    Picture("lobby_movie_empty.png");
}

}  // namespace
