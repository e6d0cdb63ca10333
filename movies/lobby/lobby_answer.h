// The lobby movie's reader of the lines the lobby window hands it: the
// EnterLobby answer (coins, rooms, bulletins and the page switches) and the
// few fields the other lines carry. Lines are outside text (room names and
// bulletins come from the server): every count and length is bounded, and a
// malformed room item is skipped without losing the others.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lobby_movie {

inline constexpr size_t kMaxLineBytes = 256 * 1024;
inline constexpr size_t kMaxFields = 4096;
inline constexpr size_t kMaxRooms = 1000;
inline constexpr size_t kMaxBulletins = 64;
inline constexpr size_t kMaxTextBytes = 260;

struct RoomItem {
    int roomId = 0;
    std::string roomName;
    int gameId = 0;
    std::string gameName;
    bool open = false;
    int online = 0;
    int minCoins = 0;
    int roomType = 0;
};

struct GameGroup {
    int gameId = 0;
    std::string gameName;
    std::vector<RoomItem> rooms;  // in answer order
    int Online() const;
};

struct LobbyAnswer {
    int coins = 0;
    std::vector<GameGroup> games;  // in order of first appearance, hidden games left out
    std::vector<std::string> bulletins;
    bool addMoneyNew = false;
    std::string chongZhiMsg;
    int huoDongTip = 0;
    std::string hideGameId;
    int skippedItems = 0;  // malformed room items
};

// "{Word|a|b}" -> "Word|a|b"; empty when the braces are missing or the line
// is longer than kMaxLineBytes.
std::string Unbrace(std::string_view line);
// Fields at '|', at most kMaxFields (the rest stays in the last one).
std::vector<std::string> SplitLine(std::string_view text, char separator = '|',
                                   size_t maxFields = kMaxFields);
// A decimal field as atoi reads it, saturating instead of overflowing.
int ToInt(std::string_view text);

// Reads the inner text of an EnterLobby answer ("EnterLobby|1|0|..."). False
// when it is not one; then |out| is left unchanged.
bool ReadEnterLobby(std::string_view inner, LobbyAnswer* out);
// The game ids named in a HideGameId text (numbers between any other bytes).
std::vector<int> HiddenGameIds(std::string_view text);

}  // namespace lobby_movie
