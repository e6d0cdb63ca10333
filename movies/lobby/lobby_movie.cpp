/*
 * Runs a GDI-drawn lobby: lines from the host become state in view_, clicks change that state or
 * send packets, and Paint draws from it. SetVariable queues a line and posts a message;
 * HandleMessage passes that message to HandleNextLine, which takes one line and lets HandleLine
 * act on it. Entering a room is an exchange: EnterSelectedRoom records the pending ids and asks
 * about the game, and the answer decides whether to go on, ask the player or give the list back.
 * While listEnabled is false, list clicks are ignored. Changes to the selection need UpdateButtons
 * and Invalidate to become visible.
 */
#include "movies/lobby/lobby_movie.h"

#include <cstdio>

#include "platform/gfx/gdi.h"
#include "platform/thread/message.h"
#include "platform/ui/controls/commctrl.h"

namespace lobby_movie {

namespace {

constexpr const char* kVariable = "gProtocal.SevData";
constexpr int kGamesLeft = LobbyLayout::kGamesLeft;
constexpr int kGamesRight = LobbyLayout::kGamesRight;
constexpr int kRoomsLeft = LobbyLayout::kRoomsLeft;
constexpr int kRoomsRight = LobbyLayout::kRoomsRight;
constexpr COLORREF kBackground = RGB(233, 240, 250);
constexpr COLORREF kBanner = RGB(32, 86, 160);
constexpr COLORREF kPanel = RGB(255, 255, 255);
constexpr COLORREF kSelected = RGB(255, 226, 150);
constexpr COLORREF kHeader = RGB(200, 216, 238);
constexpr COLORREF kText = RGB(20, 30, 50);
constexpr COLORREF kGrey = RGB(130, 130, 130);

// The brush lives for one call and is deleted after use; without that, every repaint would leak
// GDI handles.
void Fill(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void Frame(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FrameRect(dc, &r, b);
    DeleteObject(b);
}

void Text(HDC dc, int x, int y, const std::string& text, COLORREF c) {
    SetTextColor(dc, c);
    TextOut(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// DrawText clips to r, so a long room name is cut at its column's edge instead of running into the
// next one. DT_VCENTER works only together with DT_SINGLELINE, hence the pair.
void TextIn(HDC dc, RECT r, const std::string& text, COLORREF c, UINT format) {
    SetTextColor(dc, c);
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_SINGLELINE | DT_VCENTER);
}

std::string Number(int n) {
    // The longest int, -2147483648, takes 11 characters and a terminator, so 24 bytes cannot
    // truncate.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%d", n);
    return buffer;
}

HFONT MakeFont(int pixels, int weight) {
    LOGFONTA lf;
    // A negative height asks for character height; a positive one would be taken as cell height,
    // which includes internal leading, and give smaller letters.
    lf.lfHeight = -pixels;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "宋体");
    return CreateFontIndirect(&lf);
}

}  // namespace

// Matches the whole word, case included. An unlisted word is shown as it came, so a new reason
// still reaches the player, and an empty one gets a general failure text.
std::string ReasonText(const std::string& reason) {
    static const struct {
        const char* word;
        const char* text;
    } kReasons[] = {
        {"NetBusy", "网络繁忙，请稍后再试"},
        {"IsFulled", "房间人数已满"},
        {"NoEnoughMoney", "金币不足，不能进入这个房间"},
        {"ErrorNameOrPwd", "用户名或密码错误"},
        {"IsBeenUsed", "帐号正在使用中"},
        {"IsBeenCanceled", "帐号已被取消"},
        {"NoSuchRoom", "没有这个房间"},
        {"BiSaiZhangHao", "比赛帐号不能进入这个房间"},
    };
    for (const auto& r : kReasons)
        if (reason == r.word) return r.text;
    return reason.empty() ? std::string("进入房间失败") : reason;
}

// font_ must exist before MakeButtons, which hands it to each button.
LobbyMovie::LobbyMovie(platform::ole::IMovieHost& host) : host_(host) {
    font_ = MakeFont(14, FW_NORMAL);
    bigFont_ = MakeFont(24, FW_BOLD);
    MakeButtons();
}

// The flag is cleared first: a HandleNextLine waiting under a question box holds its own reference
// to it and returns without touching members once it reads false.
LobbyMovie::~LobbyMovie() {
    *alive_ = false;
    // Destroying a parent window destroys its children too, so a stored handle may already be
    // dead; IsWindow checks for that. The buttons go before the fonts because they draw with
    // font_.
    for (HWND& b : buttons_) {
        if (b && IsWindow(b)) DestroyWindow(b);
        b = nullptr;
    }
    if (font_) DeleteObject(font_);
    if (bigFont_) DeleteObject(bigFont_);
}

// Without a host window nothing is created and the handles stay null, which the button methods
// test for. The order of kButtons fixes the indexes UpdateButtons relies on: 0 enter, 1 recharge,
// 2 event, 3 exit. The buttons start hidden, and the closing UpdateButtons shows the right ones.
void LobbyMovie::MakeButtons() {
    HWND parent = host_.Window();
    if (!parent) return;
    static const struct {
        int id;
        const char* text;
        int x;
    } kButtons[] = {
        {kEnterButton, "进入房间", 280},
        {kRechargeButton, "充值", 420},
        {kEventButton, "活动", 540},
        {kExitButton, "退出", 884},
    };
    for (int i = 0; i < 4; ++i) {
        buttons_[i] = CreateWindowEx(
            0, "Button", kButtons[i].text, WS_CHILD | BS_PUSHBUTTON, kButtons[i].x, 650, 110, 34, parent,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(kButtons[i].id)), nullptr, nullptr);
        if (buttons_[i]) SendMessage(buttons_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    UpdateButtons();
}

// Changes only the vertical position. GetWindowRect gives screen coordinates, so the left edge is
// converted to client coordinates before it is reused. A height of 730 puts the buttons at 650,
// the same y that MakeButtons starts with.
void LobbyMovie::PlaceButtons(int height) {
    for (HWND b : buttons_) {
        if (!b) continue;
        RECT r{};
        GetWindowRect(b, &r);
        POINT origin{r.left, r.top};
        ScreenToClient(host_.Window(), &origin);
        MoveWindow(b, origin.x, LobbyLayout::ButtonsTop(height), r.right - r.left, r.bottom - r.top, TRUE);
    }
}

// Derives button state from view_, so it must run after a change to the answer, the selection or
// listEnabled. A closed room still enables the enter button; EnterSelectedRoom then explains the
// refusal.
void LobbyMovie::UpdateButtons() {
    const bool busy = !view_.listEnabled;
    if (buttons_[0]) {
        ShowWindow(buttons_[0], SW_SHOW);
        EnableWindow(buttons_[0], !busy && SelectedRoom() != nullptr);
    }
    if (buttons_[1]) ShowWindow(buttons_[1], view_.answer.addMoneyNew ? SW_SHOW : SW_HIDE);
    if (buttons_[2]) ShowWindow(buttons_[2], SW_SHOW);
    if (buttons_[3]) ShowWindow(buttons_[3], SW_SHOW);
}

void LobbyMovie::Invalidate() {
    if (HWND w = host_.Window()) InvalidateRect(w, nullptr, TRUE);
}

void LobbyMovie::Send(const std::string& packet) {
    host_.RaiseFSCommand("Process", packet);
}

void LobbyMovie::SetVariable(const std::string& name, const std::string& value) {
    if (name != kVariable) return;
    // Stored before the queue limit is tested, so GetVariable returns the latest line even when
    // that line is dropped.
    lastLine_ = value;
    if (lines_.size() >= kMaxQueuedLines) return;
    lines_.push_back(value);
    // One posted message at a time is enough, because HandleNextLine posts again while lines
    // remain. If posting fails, linePosted_ stays false and the next SetVariable tries again.
    if (!linePosted_ && host_.Window())
        linePosted_ = PostMessage(host_.Window(), kHandleLineMessage, 0, 0) != FALSE;
}

std::string LobbyMovie::GetVariable(const std::string& name) {
    return name == kVariable ? lastLine_ : std::string();
}

void LobbyMovie::Play() {
    // Stop leaves played_ set, so a host that stops and plays around each line does not enter the
    // lobby again.
    if (played_) return;
    played_ = true;
    // Raised events wait until this call has returned.
    Send("{EnterLobby|0|0}");
}

void LobbyMovie::Stop() {}

void LobbyMovie::HandleNextLine() {
    linePosted_ = false;
    // A question box of a line runs a message loop: lines that arrive then
    // wait until that line is done.
    if (inLine_ || lines_.empty()) return;
    const std::string line = std::move(lines_.front());
    lines_.pop_front();
    inLine_ = true;
    // A copy of the shared pointer keeps the flag readable after the movie itself has been
    // destroyed.
    const std::shared_ptr<bool> alive = alive_;
    HandleLine(line);
    if (!*alive) return;  // the control went while a question was open
    inLine_ = false;
    // Lines that came in during a question had their message used up by the inLine_ return above,
    // so a new one is posted here; otherwise they would wait for the next SetVariable.
    if (!lines_.empty() && !linePosted_ && host_.Window())
        linePosted_ = PostMessage(host_.Window(), kHandleLineMessage, 0, 0) != FALSE;
}

void LobbyMovie::SetListEnabled(bool enabled, const std::string& status) {
    view_.listEnabled = enabled;
    view_.status = status;
    UpdateButtons();
    Invalidate();
}

void LobbyMovie::HandleLine(const std::string& line) {
    const std::string inner = Unbrace(line);
    if (inner.empty()) return;
    // The branches below read no field past index 4, so 16 is ample. ReadEnterLobby gets the whole
    // inner text, as a room list needs far more fields.
    const std::vector<std::string> f = SplitLine(inner, '|', 16);
    auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    const std::string& word = f[0];
    if (word == "EnterLobby") {
        LobbyAnswer answer;
        if (!ReadEnterLobby(inner, &answer)) return;
        view_.answer = std::move(answer);
        view_.haveAnswer = true;
        // Old indexes mean nothing in the new list, so the first game is chosen, or -1 when there
        // is none, and the room choice is dropped.
        view_.selectedGame = view_.answer.games.empty() ? -1 : 0;
        view_.selectedRoom = -1;
        SetListEnabled(true, "");
    } else if (word == "UpdateGame") {
        const int game = ToInt(field(3));
        // Answers for another game, or arriving when nothing is pending, are ignored. A late
        // answer can therefore not start an entry the player has left.
        if (view_.pendingGame == 0 || game != view_.pendingGame) return;
        // With pendingRoom 10002 and pendingGame 1, "{UpdateGame|2|0|1}" sends
        // "{EnterServer|0|0|10002}".
        if (field(1) == "2") {
            SetListEnabled(false, "正在进入房间…");
            Send("{EnterServer|0|0|" + Number(view_.pendingRoom) + "}");
        } else if (field(1) == "0") {
            const int answer =
                MessageBox(host_.Window(), "这个游戏有新的版本，现在更新吗？", "提示", MB_YESNO);
            // Accepting keeps pendingGame, so a later "2" answer for this game continues into the
            // room. Declining clears it and frees the list.
            if (answer == IDYES) {
                SetListEnabled(false, "正在更新游戏…");
                Send("{UpdateGame|1|0|" + Number(game) + "}");
            } else {
                view_.pendingGame = 0;
                SetListEnabled(true, "");
            }
        }
    } else if ((word == "EnterServer" || word == "NewEnterInfo") && field(1) == "2") {
        view_.pendingGame = 0;
        SetListEnabled(true, ReasonText(field(3)));
    } else if (word == "Login" && field(1) == "2") {
        view_.pendingGame = 0;
        SetListEnabled(true, ReasonText(field(3)));
    } else if (word == "Reconnect" && field(1) == "0") {
        // The question shows the room's name from field 4, or its id from field 3 when the name is
        // empty. The reply carries field 3 in either case.
        const std::string room = field(4).empty() ? field(3) : field(4);
        const std::string question = "返回房间 " + room + "？";
        const std::shared_ptr<bool> alive = alive_;
        const int answer = MessageBox(host_.Window(), question.c_str(), "提示", MB_YESNO);
        if (!*alive) return;
        if (answer == IDYES) {
            SetListEnabled(false, "正在返回房间…");
            Send("{Reconnect|0|0|" + field(3) + "}");
        }
    } else if (word == "LobbyGetUserGold" && field(1) == "1") {
        view_.answer.coins = ToInt(field(3));
        Invalidate();
    }
}

// The pointer leads into view_.answer and is good only until the next EnterLobby answer replaces
// it. Null means no valid choice, including after a change of game.
const RoomItem* LobbyMovie::SelectedRoom() const {
    if (view_.selectedGame < 0 || view_.selectedGame >= static_cast<int>(view_.answer.games.size()))
        return nullptr;
    const GameGroup& g = view_.answer.games[static_cast<size_t>(view_.selectedGame)];
    if (view_.selectedRoom < 0 || view_.selectedRoom >= static_cast<int>(g.rooms.size())) return nullptr;
    return &g.rooms[static_cast<size_t>(view_.selectedRoom)];
}

void LobbyMovie::OnClick(int x, int y) {
    if (!view_.listEnabled) return;
    const POINT pt{x, y};
    // Rows past kMaxRows are not drawn, so they must not react to clicks either.
    for (int i = 0; i < static_cast<int>(view_.answer.games.size()) && i < LobbyLayout::kMaxRows; ++i) {
        const RECT r = LobbyLayout::GameRow(i);
        if (PtInRect(&r, pt)) {
            // A room index belongs to one game's list, so it is dropped when the game changes and
            // kept when the same game is clicked again.
            if (view_.selectedGame != i) view_.selectedRoom = -1;
            view_.selectedGame = i;
            view_.status.clear();
            UpdateButtons();
            Invalidate();
            return;
        }
    }
    // With no games selectedGame is -1, which must not be used as an index.
    if (view_.selectedGame < 0) return;
    const GameGroup& g = view_.answer.games[static_cast<size_t>(view_.selectedGame)];
    for (int i = 0; i < static_cast<int>(g.rooms.size()) && i < LobbyLayout::kMaxRows; ++i) {
        const RECT r = LobbyLayout::RoomRow(i + 1);  // row 0 is the header
        if (PtInRect(&r, pt)) {
            view_.selectedRoom = i;
            view_.status.clear();
            UpdateButtons();
            Invalidate();
            return;
        }
    }
}

void LobbyMovie::EnterSelectedRoom() {
    const RoomItem* room = SelectedRoom();
    if (!room || !view_.listEnabled) return;
    if (!room->open) {
        SetListEnabled(true, "这个房间还没有开放");
        return;
    }
    // The ids are copied because the answer to this request comes in a later message, when the
    // list may have been replaced.
    view_.pendingRoom = room->roomId;
    view_.pendingGame = room->gameId;
    // Both ends count: 601 and 699 are web games, 600 and 700 are not.
    const bool webGame = room->gameId >= 601 && room->gameId <= 699;
    Send("{UpdateGame|0|0|" + Number(room->gameId) + "}");
    // Web games open in the browser; there is no room to wait for.
    if (webGame) {
        // Clearing the pending game makes HandleLine ignore an update answer for it, so no
        // EnterServer follows.
        view_.pendingGame = 0;
        SetListEnabled(true, "游戏页面已在浏览器中打开");
        return;
    }
    SetListEnabled(false, "正在检查游戏版本…");
}

void LobbyMovie::OnButton(int id) {
    switch (id) {
        case kEnterButton:
            EnterSelectedRoom();
            break;
        case kRechargeButton:
            Send("{AddMoneyNew|0|0}");
            break;
        case kEventButton:
            Send("{LobbyDlg|0|0}");
            break;
        case kExitButton:
            Send("{ExitWorld|0|0}");
            break;
        default:
            break;
    }
}

bool LobbyMovie::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case kHandleLineMessage:
            HandleNextLine();
            *result = 0;
            return true;
        case WM_LBUTTONDOWN:
            OnClick(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            *result = 0;
            return true;
        case WM_LBUTTONDBLCLK:
            // Windows sends the double-click message in place of the second button-down, so the
            // row is chosen here before entering.
            OnClick(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            if (SelectedRoom()) EnterSelectedRoom();
            *result = 0;
            return true;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) OnButton(LOWORD(wParam));
            *result = 0;
            return true;
        case WM_SIZE:
            // The high word of lParam is the new client height. Although handled here, the message
            // is reported as unhandled by returning false.
            PlaceButtons(HIWORD(static_cast<uintptr_t>(lParam)));
            Invalidate();
            return false;
        case WM_KEYDOWN:
        case WM_CHAR:
            *result = 0;
            return true;  // mouse and buttons only
        default:
            return false;
    }
}

void LobbyMovie::Paint(HDC dc, const RECT& rect) {
    Fill(dc, rect, kBackground);
    SetBkMode(dc, TRANSPARENT);
    // The previous font is kept and put back at the end, so dc does not leave with one of the
    // movie's fonts selected.
    HGDIOBJ old = SelectObject(dc, bigFont_);
    Fill(dc, RECT{rect.left, rect.top, rect.right, rect.top + 64}, kBanner);
    Text(dc, 24, 18, "Vormi游戏大厅", RGB(255, 255, 255));
    SelectObject(dc, font_);
    const std::string coins = "我的金币：" + Number(view_.answer.coins);
    TextIn(dc, RECT{600, 0, 1000, 64}, coins, RGB(255, 236, 160), DT_RIGHT);

    // Games.
    Text(dc, kGamesLeft, 80, "游戏列表", kText);
    const int h = rect.bottom - rect.top;
    // At height 730 the panels end at 620, while the header and 14 rooms end at 110 + 15 * 30 =
    // 560, so full lists fit.
    const int listBottom = LobbyLayout::ListBottom(h);
    Fill(dc, RECT{kGamesLeft, LobbyLayout::kListTop, kGamesRight, listBottom}, kPanel);
    Frame(dc, RECT{kGamesLeft, LobbyLayout::kListTop, kGamesRight, listBottom}, kHeader);
    const std::vector<GameGroup>& games = view_.answer.games;
    for (int i = 0; i < static_cast<int>(games.size()) && i < LobbyLayout::kMaxRows; ++i) {
        RECT r = LobbyLayout::GameRow(i);
        if (i == view_.selectedGame) Fill(dc, r, kSelected);
        const GameGroup& g = games[static_cast<size_t>(i)];
        RECT name = r;
        name.left += 10;
        TextIn(dc, name, g.gameName, kText, DT_LEFT);
        RECT count = r;
        count.right -= 10;
        TextIn(dc, count, Number(g.Online()) + "人", kGrey, DT_RIGHT);
    }
    if (view_.haveAnswer && games.empty())
        Text(dc, kGamesLeft + 10, LobbyLayout::kListTop + 8, "没有可以进入的游戏", kGrey);
    if (!view_.haveAnswer) Text(dc, kGamesLeft + 10, LobbyLayout::kListTop + 8, "正在读取游戏列表…", kGrey);

    // Rooms of the chosen game.
    const GameGroup* game = view_.selectedGame >= 0 && view_.selectedGame < static_cast<int>(games.size())
                                ? &games[static_cast<size_t>(view_.selectedGame)]
                                : nullptr;
    Text(dc, kRoomsLeft, 80, game ? game->gameName + " 的房间" : std::string("房间"), kText);
    Fill(dc, RECT{kRoomsLeft, LobbyLayout::kListTop, kRoomsRight, listBottom}, kPanel);
    Frame(dc, RECT{kRoomsLeft, LobbyLayout::kListTop, kRoomsRight, listBottom}, kHeader);
    // Left edges 292, 610, 750 and 890. The room cells stop 8 pixels before the next column, so
    // the name is clipped at 602.
    const int columns[] = {kRoomsLeft + 12, kRoomsLeft + 330, kRoomsLeft + 470, kRoomsLeft + 610};
    {
        RECT header = LobbyLayout::RoomRow(0);
        Fill(dc, header, kHeader);
        const char* titles[] = {"房间", "在线人数", "最低金币", "状态"};
        for (int c = 0; c < 4; ++c)
            TextIn(dc, RECT{columns[c], header.top, columns[c] + 140, header.bottom}, titles[c], kText,
                   DT_LEFT);
    }
    if (game) {
        for (int i = 0; i < static_cast<int>(game->rooms.size()) && i < LobbyLayout::kMaxRows; ++i) {
            const RoomItem& room = game->rooms[static_cast<size_t>(i)];
            RECT r = LobbyLayout::RoomRow(i + 1);
            if (i == view_.selectedRoom) Fill(dc, r, kSelected);
            // Names and numbers turn grey while an answer is awaited, matching the clicks that
            // OnClick then ignores.
            const COLORREF colour = view_.listEnabled ? kText : kGrey;
            TextIn(dc, RECT{columns[0], r.top, columns[1] - 8, r.bottom}, room.roomName, colour, DT_LEFT);
            TextIn(dc, RECT{columns[1], r.top, columns[2] - 8, r.bottom}, Number(room.online), colour,
                   DT_LEFT);
            TextIn(dc, RECT{columns[2], r.top, columns[3] - 8, r.bottom}, Number(room.minCoins), colour,
                   DT_LEFT);
            TextIn(dc, RECT{columns[3], r.top, kRoomsRight - 8, r.bottom}, room.open ? "开放" : "未开放",
                   room.open ? RGB(20, 130, 40) : kGrey, DT_LEFT);
        }
    }

    // Bulletins and the status line.
    Text(dc, kGamesLeft, LobbyLayout::StatusTop(h), view_.status,
         view_.listEnabled ? RGB(180, 40, 30) : kBanner);
    // At height 730 the strip starts at 692, below the buttons, which span 650 to 684.
    const int bulletinTop = LobbyLayout::BulletinTop(h);
    Fill(dc, RECT{rect.left, bulletinTop, rect.right, rect.bottom}, kHeader);
    std::string bulletins = "公告：";
    for (const std::string& b : view_.answer.bulletins) bulletins += b + "    ";
    if (view_.answer.bulletins.empty()) bulletins += "欢迎来到Vormi游戏大厅";
    Text(dc, kGamesLeft, bulletinTop + 10, bulletins, kText);
    SelectObject(dc, old);
}

}  // namespace lobby_movie
