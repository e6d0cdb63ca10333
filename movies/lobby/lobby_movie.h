// The lobby movie: our own native movie for the lobby window's movie
// control. It lists the games and their rooms with online counts, the
// player's coins and the bulletins, and offers 进入房间, 充值, 活动 and 退出.
// It talks to the lobby window only as a movie does: FSCommand("Process",
// "{Word|...}") out, SetVariable("gProtocal.SevData", line) in.
//
// - Its first Play raises "{EnterLobby|0|0}". Nothing is ever raised from
//   inside SetVariable or Play: incoming lines are queued and handled one per
//   message posted to the control's window.
// - Mouse and buttons only; keys do nothing.
// - Entering a room asks "{UpdateGame|0|0|<game>}" first; the update answer
//   leads to "{EnterServer|0|0|<room>}" (or to the update question). It never
//   sends EnterRoom: the room hand-over is the server's.
//
// Threads: the control's thread only.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "movies/lobby/lobby_answer.h"
#include "platform/ole/movie.h"

namespace lobby_movie {

inline constexpr UINT kHandleLineMessage = 0x8000 + 0x21;  // WM_APP + 0x21
inline constexpr int kEnterButton = 3001;
inline constexpr int kRechargeButton = 3002;
inline constexpr int kEventButton = 3003;
inline constexpr int kExitButton = 3004;
// Lines waiting to be handled; more are dropped (a movie is fed a few at a time).
inline constexpr size_t kMaxQueuedLines = 256;

// What the movie shows; Paint only reads it.
struct LobbyView {
    LobbyAnswer answer;
    bool haveAnswer = false;
    int selectedGame = -1;  // index into answer.games
    int selectedRoom = -1;  // index into that game's rooms
    bool listEnabled = true;
    std::string status;   // a line under the lists
    int pendingRoom = 0;  // the room being entered
    int pendingGame = 0;
};

// Where things are drawn in a control of width x height.
struct LobbyLayout {
    static constexpr int kRowHeight = 30;
    static constexpr int kListTop = 110;
    static constexpr int kMaxRows = 14;
    static constexpr int kGamesLeft = 20;
    static constexpr int kGamesRight = 260;
    static constexpr int kRoomsLeft = 280;
    static constexpr int kRoomsRight = 1004;
    static RECT GameRow(int index) {
        const int top = kListTop + index * kRowHeight;
        return RECT{kGamesLeft, top, kGamesRight, top + kRowHeight};
    }
    // Row 0 is the header of the room list.
    static RECT RoomRow(int index) {
        const int top = kListTop + index * kRowHeight;
        return RECT{kRoomsLeft, top, kRoomsRight, top + kRowHeight};
    }
    // What sits at the bottom follows the control's height.
    static int ListBottom(int height) { return height - 110; }
    static int StatusTop(int height) { return height - 100; }
    static int ButtonsTop(int height) { return height - 80; }
    static int BulletinTop(int height) { return height - 38; }
};

// The text shown for a refusal's reason word.
std::string ReasonText(const std::string& reason);

class LobbyMovie : public platform::ole::IMovie {
public:
    explicit LobbyMovie(platform::ole::IMovieHost& host);
    ~LobbyMovie() override;

    void SetVariable(const std::string& name, const std::string& value) override;
    std::string GetVariable(const std::string& name) override;
    void Play() override;
    void Stop() override;
    void Paint(HDC dc, const RECT& rect) override;
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    const LobbyView& View() const { return view_; }

private:
    void HandleNextLine();
    void HandleLine(const std::string& line);
    void OnClick(int x, int y);
    void OnButton(int id);
    void EnterSelectedRoom();
    void Send(const std::string& packet);
    void SetListEnabled(bool enabled, const std::string& status);
    void MakeButtons();
    void PlaceButtons(int height);
    void UpdateButtons();
    void Invalidate();
    const RoomItem* SelectedRoom() const;

    platform::ole::IMovieHost& host_;
    LobbyView view_;
    std::deque<std::string> lines_;
    bool linePosted_ = false;
    bool inLine_ = false;  // a line is being handled
    // False once the movie is gone: a question box's loop may destroy it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool played_ = false;
    std::string lastLine_;
    HWND buttons_[4] = {};
    HFONT font_ = nullptr;
    HFONT bigFont_ = nullptr;
};

}  // namespace lobby_movie
