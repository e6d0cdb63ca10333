// The lobby movie's reader of the EnterLobby answer on arbitrary bytes:
// nothing it keeps is longer than its limits, every room it keeps belongs to
// the game group it sits in, and a refused answer leaves the old one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "movies/lobby/lobby_answer.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    lobby_movie::LobbyAnswer answer;
    answer.coins = -7;
    const bool read = lobby_movie::ReadEnterLobby(text, &answer);
    if (!read) {
        Check(answer.coins == -7 && answer.games.empty());
        return 0;
    }
    size_t rooms = 0;
    for (const lobby_movie::GameGroup& g : answer.games) {
        Check(!g.rooms.empty());
        Check(g.gameName.size() <= lobby_movie::kMaxTextBytes);
        for (const lobby_movie::RoomItem& r : g.rooms) {
            Check(r.gameId == g.gameId && r.gameName == g.gameName);
            Check(r.roomName.size() <= lobby_movie::kMaxTextBytes);
            Check(r.online >= 0 && r.roomId > 0);
        }
        rooms += g.rooms.size();
    }
    Check(rooms <= lobby_movie::kMaxRooms);
    Check(answer.bulletins.size() <= lobby_movie::kMaxBulletins);
    for (const std::string& b : answer.bulletins) Check(!b.empty() && b.size() <= lobby_movie::kMaxTextBytes);
    Check(lobby_movie::Unbrace("{" + text + "}").size() ==
          (text.size() + 2 <= lobby_movie::kMaxLineBytes ? text.size() : 0));
    return 0;
}
