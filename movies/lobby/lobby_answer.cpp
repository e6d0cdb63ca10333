/*
 * Turns the lobby's answer line into a LobbyAnswer with coins, bulletins, settings and the rooms
 * grouped by game. Unbrace checks and strips the braces, and ReadEnterLobby expects the text in
 * that form; it splits it into fields and room items and filters out hidden games last. Broken
 * room items are counted and skipped, while a wrong head refuses the whole line. Numbers are
 * clamped and texts and lists capped, and no state is kept between calls.
 */
#include "movies/lobby/lobby_answer.h"

#include <algorithm>
#include <climits>

namespace lobby_movie {

namespace {

std::string Bounded(std::string_view text) {
    return std::string(text.substr(0, kMaxTextBytes));
}

// Takes an optional minus and at least one digit, in at most 11 bytes, the length of
// "-2147483648". "99999999999" passes too and is clamped by ToInt.
bool IsDecimal(std::string_view text) {
    size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (i >= text.size() || text.size() > 11) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// "id/name/gameId/gameName/open/online/minCoins/type"; false when malformed.
bool ReadRoomItem(std::string_view item, RoomItem* room) {
    // Room for a ninth field makes an item with extra slashes fail the count of eight.
    const std::vector<std::string> f = SplitLine(item, '/', 9);
    if (f.size() != 8) return false;
    for (int i : {0, 2, 4, 5, 6, 7})
        if (!IsDecimal(f[static_cast<size_t>(i)])) return false;
    room->roomId = ToInt(f[0]);
    room->roomName = Bounded(f[1]);
    room->gameId = ToInt(f[2]);
    room->gameName = Bounded(f[3]);
    room->open = ToInt(f[4]) == 1;
    room->online = std::max(0, ToInt(f[5]));
    room->minCoins = ToInt(f[6]);
    room->roomType = ToInt(f[7]);
    return room->roomId > 0;
}

}  // namespace

int GameGroup::Online() const {
    long long sum = 0;
    for (const RoomItem& r : rooms) sum += r.online;
    return static_cast<int>(std::min<long long>(sum, INT_MAX));
}

// Empty means malformed or too long, but "{}" gives empty as well.
std::string Unbrace(std::string_view line) {
    if (line.size() < 2 || line.size() > kMaxLineBytes || line.front() != '{' || line.back() != '}')
        return {};
    return std::string(line.substr(1, line.size() - 2));
}

// The last field keeps the rest, separators included: "a/b/c" with at most 2 fields gives "a" and
// "b/c". Empty text gives one empty field, so the result is never empty.
std::vector<std::string> SplitLine(std::string_view text, char separator, size_t maxFields) {
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() + 1 < maxFields) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) break;
        out.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.emplace_back(text.substr(start));
    return out;
}

int ToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Clamped after each digit, so the next step cannot overflow. "12ab" gives 12, and text
    // without leading digits gives 0.
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<long long>(v * 10 + (text[i] - '0'), INT_MAX);
    return static_cast<int>(negative ? -v : v);
}

// Whatever is not a digit separates, so "601,602" gives 601 and 602.
std::vector<int> HiddenGameIds(std::string_view text) {
    std::vector<int> ids;
    size_t i = 0;
    while (i < text.size() && ids.size() < kMaxRooms) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        ids.push_back(ToInt(text.substr(i, j - i)));
        i = j;
    }
    return ids;
}

// Works on a local answer, so out is untouched when false is returned.
bool ReadEnterLobby(std::string_view inner, LobbyAnswer* out) {
    const std::vector<std::string> f = SplitLine(inner);
    if (f.size() < 5 || f[0] != "EnterLobby" || f[1] != "1" || f[4] != "AllRoomInfo") return false;
    LobbyAnswer a;
    a.coins = ToInt(f[3]);
    size_t i = 5;
    std::vector<RoomItem> rooms;
    for (; i < f.size() && f[i] != "BulletinInfo"; ++i) {
        RoomItem room;
        if (rooms.size() < kMaxRooms && ReadRoomItem(f[i], &room))
            rooms.push_back(std::move(room));
        else
            ++a.skippedItems;
    }
    if (i < f.size()) ++i;  // "BulletinInfo"
    // Without bulletins the list field is missing and "AddMoneyNew" follows at once; taking it as
    // a bulletin would shift the pairs below.
    if (i < f.size() && f[i] != "AddMoneyNew") {
        for (const std::string& b : SplitLine(f[i], '/', kMaxBulletins + 1))
            if (!b.empty() && a.bulletins.size() < kMaxBulletins) a.bulletins.push_back(Bounded(b));
        ++i;
    }
    // Fields are read as key and value; unknown pairs and a last key without a value are ignored.
    for (; i + 1 < f.size(); i += 2) {
        const std::string& key = f[i];
        const std::string& value = f[i + 1];
        if (key == "AddMoneyNew")
            a.addMoneyNew = value == "1";
        else if (key == "ChongZhiHuoDongMsg")
            a.chongZhiMsg = Bounded(value);
        else if (key == "HuoDongTip")
            a.huoDongTip = ToInt(value);
        else if (key == "HideGameId")
            a.hideGameId = Bounded(value);
    }
    // Hidden ids come after the rooms in the line, so filtering has to wait until here.
    const std::vector<int> hidden = HiddenGameIds(a.hideGameId);
    for (RoomItem& room : rooms) {
        if (std::find(hidden.begin(), hidden.end(), room.gameId) != hidden.end()) continue;
        auto it = std::find_if(a.games.begin(), a.games.end(), [&](const GameGroup& g) {
            return g.gameId == room.gameId && g.gameName == room.gameName;
        });
        if (it == a.games.end()) {
            a.games.push_back(GameGroup{room.gameId, room.gameName, {}});
            // push_back may move the vector's storage, so the iterator is taken anew.
            it = a.games.end() - 1;
        }
        it->rooms.push_back(std::move(room));
    }
    *out = std::move(a);
    return true;
}

}  // namespace lobby_movie
