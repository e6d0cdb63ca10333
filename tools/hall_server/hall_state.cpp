/*
 * Reads the data text into rooms, users and bulletins, then answers client lines from that state.
 * Load fills the lists and comes first; Handle strips the frame, takes the lock, picks a handler
 * by the first field and returns the lines for the sender, while lines for other connections are
 * appended to |others|. sessions_ ties a connection to a user and a room, and the room's user list
 * and table slots have to change together with it. LeaveRoomLocked is the step that undoes all
 * three, so ExitServer, EnterServer and Closed go through it. The private helpers expect mutex_ to
 * be held already and must not lock it again, as std::mutex is not recursive.
 */
#include "tools/hall_server/hall_state.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/codepage.h"

namespace hall {

namespace {

// Keeps empty fields, so "a||b" gives three items and a separator at the end gives a last empty
// one. Even empty text yields one item, which is why callers may read f[0] unchecked.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string Join(const std::vector<std::string>& fields, char separator) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += separator;
        out += fields[i];
    }
    return out;
}

// Text that does not start with a number gives 0. As user ids start at 1001, such text in a user
// field finds no user.
int Number(const std::string& text) {
    return std::atoi(text.c_str());
}

// Nine digits at most, so the largest value, 999999999, fits a 32-bit int. Signs are refused, so a
// field that passed is never negative.
bool IsNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "{prefix|line}" -> "line".
std::string LineOf(const std::string& text) {
    // "{ab|Move|0|7}" gives "Move|0|7": only the part up to the first '|' is dropped. Text without
    // braces or bar gives an empty line, which Handle leaves unanswered.
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return {};
    const std::string inner = text.substr(1, text.size() - 2);
    const size_t bar = inner.find('|');
    return bar == std::string::npos ? std::string() : inner.substr(bar + 1);
}

// Words whose echo goes to every user of the room with the status the
// client reads.
const char* EchoStatus(const std::string& word) {
    static const struct {
        const char* word;
        const char* status;
    } kEchoes[] = {{"Move", "1"},    {"BookSeat", "1"}, {"LookMove", "1"}, {"SitDown", "1"},
                   {"StandUp", "1"}, {"LookOn", "1"},   {"RoomChat", "3"}, {"TableChat", "3"}};
    for (const auto& e : kEchoes)
        if (word == e.word) return e.status;
    // Null also tells Handle that the word is not one to relay.
    return nullptr;
}

// The client names the room before the table and seat ("Word|0|user|room|
// table|seat|..."); the short form has none ("Word|0|user|table|seat").
// The field index of the table.
size_t TableField(const std::vector<std::string>& f, int roomId) {
    // With room 5, "SitDown|0|1001|5|2|3" has its table at field 4, while "SitDown|0|1001|2|3" is
    // too short to name a room and has it at field 3.
    return f.size() >= 6 && IsNumber(f[3]) && Number(f[3]) == roomId ? 4 : 3;
}

// What the room hears of the client's BookSeat and SitDown, in the fields
// the client reads: the booking walks the user to the seat (state 3), the
// seat change seats it (state 5). Empty for other lines.
std::string SeatAnswer(const std::vector<std::string>& f, int roomId) {
    // Eight fields are needed because f[7] is read below. In room 5, "SitDown|0|1001|5|2|3|A|B"
    // becomes "SitDown|1|1001|2|3|5|A|B|0|0||": the room is dropped and the 5 after the seat is
    // the state. BookSeat keeps the room.
    if (TableField(f, roomId) != 4 || f.size() < 8) return {};
    if (f[0] == "BookSeat")
        return "BookSeat|1|" + f[2] + "|" + f[3] + "|" + f[4] + "|" + f[5] + "|3|" + f[6] + "|" + f[7];
    if (f[0] == "SitDown")
        return "SitDown|1|" + f[2] + "|" + f[4] + "|" + f[5] + "|5|" + f[6] + "|" + f[7] + "|0|0||";
    return {};
}

}  // namespace

// Adds to what is already there and rolls nothing back: after a bad line the records of the lines
// before it stay, and the rooms have not been given their tables yet.
bool HallState::Load(const std::string& utf8, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string text = platform::Utf8ToCp936(utf8);
    int lineNo = 0;
    // Held back until the whole text is read, so a "tables" line may stand before its room. A
    // second line for the same room replaces the first, and a count for an unknown room has no
    // effect.
    std::map<int, int> tableCounts;
    for (std::string line : Split(text, '\n')) {
        ++lineNo;
        // Accepts files with CRLF line ends; otherwise the '\r' would stick to the last field and
        // fail its number check.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = Split(line, '|');
        auto fail = [&](const std::string& why) {
            if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (f[0] == "version" || f[0] == "server") continue;
        if (f[0] == "room") {
            if (f.size() != 11 || !IsNumber(f[1]) || !IsNumber(f[3]) || !IsNumber(f[7]) || !IsNumber(f[10]))
                return fail(
                    "room|<id>|<name>|<game id>|<game name>|<A>|<B>|<min coins>|<C>|<type>|<flag> expected");
            if (rooms_.size() >= kMaxRooms) return fail("too many rooms");
            Room room;
            room.id = Number(f[1]);
            room.gameId = Number(f[3]);
            room.minCoins = Number(f[7]);
            // Only the flag 0 opens a room; EnterServer answers NoSuchRoom for a closed one.
            room.open = Number(f[10]) == 0;
            rooms_.push_back(room);
        } else if (f[0] == "user") {
            if (f.size() != 4 || f[1].empty() || f[2].empty() || !IsNumber(f[3]))
                return fail("user|<name>|<password>|<coins> expected");
            if (users_.size() >= kMaxUsers) return fail("too many users");
            // Login looks users up by name alone, so names have to be unique.
            if (FindUserByName(f[1])) return fail("the user " + f[1] + " is there twice");
            User user;
            // The id follows from the position: the first user is 1001, the second 1002. Register
            // continues the same count, which stays unique because users_ never shrinks. 0 remains
            // free to mean "nobody" in seats and sessions.
            user.id = 1001 + static_cast<int>(users_.size());
            user.name = f[1];
            user.password = f[2];
            user.coins = Number(f[3]);
            users_.push_back(user);
        } else if (f[0] == "bulletin") {
            // The bulletins are sent joined at '/', so one inside a text would split it in two.
            if (f.size() != 2 || f[1].empty() || f[1].find('/') != std::string::npos)
                return fail("bulletin|<text without '/'> expected");
            bulletins_.push_back(f[1]);
        } else if (f[0] == "tables") {
            if (f.size() != 3 || !IsNumber(f[1]) || !IsNumber(f[2]) || Number(f[2]) > kMaxTables)
                return fail("tables|<room id>|<count up to 100> expected");
            tableCounts[Number(f[1])] = Number(f[2]);
        } else {
            return fail("unknown record \"" + f[0] + "\"");
        }
    }
    // A room without a "tables" line gets 20 tables. The number is fixed from here on; the table
    // range check and the room's capacity both follow from it.
    for (Room& room : rooms_) {
        auto it = tableCounts.find(room.id);
        room.tables.resize(static_cast<size_t>(it == tableCounts.end() ? 20 : it->second));
    }
    return true;
}

int HallState::UserCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(users_.size());
}

int HallState::RoomCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(rooms_.size());
}

std::string HallState::OnlineCounts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return OnlineCountsLocked();
}

// Two users in room 1 and none in room 4 give "1*2/4*0". The caller holds mutex_.
std::string HallState::OnlineCountsLocked() const {
    std::vector<std::string> items;
    for (const Room& room : rooms_)
        items.push_back(std::to_string(room.id) + "*" + std::to_string(room.users.size()));
    return Join(items, '/');
}

// The pointer leads into users_ and may dangle once Register appends a user, so use it under the
// same lock and do not keep it.
const User* HallState::FindUserByName(const std::string& name) const {
    for (const User& u : users_)
        if (u.name == name) return &u;
    return nullptr;
}

const User* HallState::FindUser(int id) const {
    for (const User& u : users_)
        if (u.id == id) return &u;
    return nullptr;
}

Room* HallState::FindRoom(int id) {
    for (Room& r : rooms_)
        if (r.id == id) return &r;
    return nullptr;
}

// The user fields of a NewEnterInfo line, joined at '|': name, sex, member
// kind, state, dropped, pose, two values, coins, two values, five options,
// skill and the results, guild, position, table and seat, account text and
// the title fields, then the icon list.
std::string HallState::EntryFields(const User& u) const {
    // Pose and position are worked out from the id, which spreads the users over the room: id 1013
    // gets pose 5, x 380 and y 420. The client reads fields by place, so the number of zeros
    // matters as much as the values.
    std::vector<std::string> f = {u.name, std::to_string(u.sex),   "0", "0", "0", std::to_string(u.id % 8),
                                  "0",    std::to_string(u.coins), "0", "0"};
    for (int i = 0; i < 5; ++i) f.push_back("0");         // options
    for (int i = 0; i < 9; ++i) f.push_back("0");         // skill ... guild post
    f.push_back(std::to_string(200 + (u.id % 10) * 60));  // x
    f.push_back(std::to_string(300 + (u.id % 5) * 40));   // y
    f.push_back("-1");                                    // table
    f.push_back("-1");                                    // seat
    f.push_back(u.name);                                  // account text
    for (int i = 0; i < 6; ++i) f.push_back("0");
    f.push_back("");  // icons
    return Join(f, '|');
}

// A user record of an EnterServer answer, joined at '/': the id first,
// then the fields of the room's users as the entry gives them.
std::string HallState::UserInfoRecord(const User& u) const {
    // Unlike EntryFields this has no five option fields and one zero less near the end. The pose
    // and position formulas must stay equal in both, or users already present and newcomers would
    // be shown at different places.
    std::vector<std::string> f = {std::to_string(u.id),     u.name, std::to_string(u.sex),   "0", "0", "0",
                                  std::to_string(u.id % 8), "0",    std::to_string(u.coins), "0", "0"};
    for (int i = 0; i < 9; ++i) f.push_back("0");  // skill ... guild post
    f.push_back(std::to_string(200 + (u.id % 10) * 60));
    f.push_back(std::to_string(300 + (u.id % 5) * 40));
    f.push_back("-1");
    f.push_back("-1");
    f.push_back(u.name);
    for (int i = 0; i < 5; ++i) f.push_back("0");
    f.push_back("");
    return Join(f, '/');
}

std::vector<std::string> HallState::Handle(int connection, const std::string& text,
                                           std::vector<Outgoing>* others) {
    const std::string line = LineOf(text);
    const std::vector<std::string> f = Split(line, '|');
    const std::string& word = f[0];
    // Held for the whole exchange, so the state cannot change between a check and the update that
    // relies on it. The parsing above needs no lock, as it works on local data.
    std::lock_guard<std::mutex> lock(mutex_);
    // Each size check covers the highest field its handler reads, such as f[4] here. A line that
    // is too short falls through and gets no answer.
    if (word == "Login" && f.size() >= 5) return Login(connection, f);
    if (word == "Register" && f.size() >= 7) return Register(connection, f);
    if (word == "Heartbeat") return {"Heartbeat|1|0|0|" + OnlineCountsLocked()};
    if (word == "LobbyGetUserGold" && f.size() >= 3) {
        const User* u = FindUser(Number(f[2]));
        return {"LobbyGetUserGold|1|" + f[2] + "|" + std::to_string(u ? u->coins : 0)};
    }
    if (word == "EnterServer" && f.size() >= 10) return EnterServer(connection, f, others);
    // The session itself stays, with room 0, so the connection remains logged in. One without a
    // session is answered with user id 0.
    if (word == "ExitServer") {
        auto it = sessions_.find(connection);
        const int userId = it == sessions_.end() ? 0 : it->second.userId;
        LeaveRoomLocked(connection, others);
        return {"ExitServer|1|" + std::to_string(userId)};
    }
    // Two fields are needed because Relay overwrites f[1]. TakeSlot goes first, so a refused seat
    // is told to the sender and never echoed to the room.
    if (EchoStatus(word) && f.size() >= 2) {
        std::string refusal;
        if (!TakeSlot(connection, f, &refusal)) return {refusal};
        Relay(connection, line, others);
    }
    // A relayed line also ends here: the sender gets its own echo through |others|.
    return {};
}

std::vector<std::string> HallState::Login(int connection, const std::vector<std::string>& f) {
    const User* u = FindUserByName(f[3]);
    // An unknown name and a wrong password get the same answer.
    if (!u || u->password != f[4]) return {"Login|2|0|ErrorNameOrPwd|"};
    sessions_[connection] = Session{u->id, 0};
    std::string bulletins = Join(bulletins_, '/');
    // status, user id, account value, coins, room, online counts, bulletins;
    // no notice, no ended life, no pages; recharge message "0".
    std::string reply = "Login|1|" + std::to_string(u->id) + "|0|" + std::to_string(u->coins) + "|0|" +
                        OnlineCountsLocked() + "|" + bulletins + "|0|0||0||||0|||||";
    return {reply, "UpdateGame|1|0|"};
}

// A new player of this run: kept in memory only, with the coins a new
// player starts with.
std::vector<std::string> HallState::Register(int connection, const std::vector<std::string>& f) {
    const std::string& name = f[3];
    const std::string& password = f[4];
    // A '/' in the name would break the '/'-joined record that UserInfoRecord builds from it. A
    // '|' cannot occur, since the line was split there.
    if (name.empty() || password.empty() || name.size() > 32 || name.find('/') != std::string::npos)
        return {"Register|2|0|ErrorNameOrPwd|"};
    if (FindUserByName(name)) return {"Register|2|0|IsBeenUsed|"};
    if (users_.size() >= kMaxUsers) return {"Register|2|0|NetBusy|"};
    User user;
    user.id = 1001 + static_cast<int>(users_.size());
    user.name = name;
    user.password = password;
    user.coins = kNewPlayerCoins;
    user.sex = f[6] == "1" ? 1 : 0;
    users_.push_back(user);
    // Registering also logs the connection in; no separate Login is needed.
    sessions_[connection] = Session{user.id, 0};
    // status, user id, name, password, account value, coins, online counts,
    // bulletins; no pages.
    std::string reply = "Register|1|" + std::to_string(user.id) + "|" + name + "|" + password + "|0|" +
                        std::to_string(user.coins) + "|" + OnlineCountsLocked() + "|" +
                        Join(bulletins_, '/') + "||||||";
    return {reply, "UpdateGame|1|0|"};
}

std::vector<std::string> HallState::EnterServer(int connection, const std::vector<std::string>& f,
                                                std::vector<Outgoing>* others) {
    const User* u = FindUser(Number(f[2]));
    // Id, name and password must all match, and the session is not consulted, so a connection can
    // enter a room without a Login of its own.
    if (!u || u->name != f[3] || u->password != f[4]) return {"EnterServer|2|0|ErrorNameOrPwd"};
    Room* room = FindRoom(Number(f[7]));
    if (!room || !room->open) return {"EnterServer|2|0|NoSuchRoom"};
    if (u->coins < room->minCoins) return {"EnterServer|2|0|NoEnoughMoney"};
    // With 20 tables the limit is 20 * (8 + 8) + 50 = 370 users; the 50 leaves space for people at
    // no table.
    if (room->users.size() >= room->tables.size() * (kTableSeats + kTableWatchers) + 50)
        return {"EnterServer|2|0|IsFulled"};
    // Comes after all the refusals, so a refused user keeps the room and seat it had.
    LeaveRoomLocked(connection, others);
    // The same player on another connection of this room leaves it first.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->first != connection && it->second.userId == u->id && it->second.roomId == room->id) {
            const int stale = it->first;
            ++it;
            // Only sets the stale session's room to 0 and erases nothing from sessions_, so the
            // loop's iterator stays valid.
            LeaveRoomLocked(stale, others);
        } else {
            ++it;
        }
    }
    sessions_[connection] = Session{u->id, room->id};
    const std::string enter = "NewEnterInfo|0|" + std::to_string(u->id) + "|" +
                              std::to_string(room->tables.size()) + "|" + std::to_string(room->id) + "|" +
                              EntryFields(*u);
    std::vector<std::string> present = {"EnterServer", "1", "0"};
    for (const auto& [conn, session] : sessions_) {
        // Skips the newcomer, whose own NewEnterInfo is returned directly. The others each get
        // that line, and the newcomer gets a record of each of them.
        if (conn == connection || session.roomId != room->id) continue;
        if (const User* other = FindUser(session.userId)) present.push_back(UserInfoRecord(*other));
        others->push_back(Outgoing{conn, enter});
    }
    room->users.push_back(u->id);
    present.push_back("");  // the records end at an empty item
    return {enter, Join(present, '|')};
}

// Does nothing for a connection without a session or room, so it may be called without checking
// first. |others| must not be null if somebody else is in the room.
void HallState::LeaveRoomLocked(int connection, std::vector<Outgoing>* others) {
    auto it = sessions_.find(connection);
    if (it == sessions_.end() || it->second.roomId == 0) return;
    const int userId = it->second.userId;
    Room* room = FindRoom(it->second.roomId);
    // Cleared first, so the session no longer counts as in the room even if the room is not found.
    it->second.roomId = 0;
    if (!room) return;
    auto at = std::find(room->users.begin(), room->users.end(), userId);
    if (at != room->users.end()) room->users.erase(at);
    // Frees the user's seat or watcher slot as well; otherwise it would stay taken by someone who
    // has left.
    for (Table& t : room->tables) {
        for (int& s : t.seats)
            if (s == userId) s = 0;
        for (int& w : t.watchers)
            if (w == userId) w = 0;
    }
    for (const auto& [conn, session] : sessions_)
        if (conn != connection && session.roomId == room->id)
            others->push_back(Outgoing{conn, "NewExitInfo|0|" + std::to_string(userId)});
}

// The seats and watcher slots behind SitDown, LookOn and StandUp
// ("Word|0|user|table|seat|..."): a taken or missing slot is refused to the
// sender alone; a user holds one slot at most.
bool HallState::TakeSlot(int connection, const std::vector<std::string>& f, std::string* refusal) {
    const std::string& word = f[0];
    // True lets Handle relay the line. BookSeat passes here too, so a booking reserves nothing;
    // only SitDown claims a seat.
    if (word != "SitDown" && word != "LookOn" && word != "StandUp") return true;
    auto it = sessions_.find(connection);
    if (it == sessions_.end() || it->second.roomId == 0) return true;  // not in a room: nothing echoes
    Room* room = FindRoom(it->second.roomId);
    if (!room) return true;
    // The slot goes to the user of the session, not to the user named in the line.
    const int userId = it->second.userId;
    auto release = [&] {
        for (Table& t : room->tables) {
            for (int& s : t.seats)
                if (s == userId) s = 0;
            for (int& w : t.watchers)
                if (w == userId) w = 0;
        }
    };
    if (word == "StandUp") {
        release();
        return true;
    }
    const size_t at = TableField(f, room->id);
    // A missing or non-numeric field becomes -1, which the range check below refuses.
    const int table = f.size() > at && IsNumber(f[at]) ? Number(f[at]) : -1;
    const int seat = f.size() > at + 1 && IsNumber(f[at + 1]) ? Number(f[at + 1]) : -1;
    auto refuse = [&](const char* reason) {
        *refusal = word + "|2|" + std::to_string(userId) + "|" + std::to_string(table) + "|" +
                   std::to_string(seat) + "|" + reason;
        return false;
    };
    // The seat number must be valid for LookOn too, though it does not decide which watcher slot
    // is given.
    if (table < 0 || table >= static_cast<int>(room->tables.size()) || seat < 0 || seat >= kTableSeats)
        return refuse("NoSuchSeat");
    Table& t = room->tables[static_cast<size_t>(table)];
    if (word == "SitDown") {
        // A user's own seat does not count as taken, so sitting down there again succeeds.
        if (t.seats[seat] != 0 && t.seats[seat] != userId) return refuse("IsFulled");
        // Must stand between the check and the assignment: earlier, a refused user would lose its
        // old slot; later, it would clear the new seat.
        release();
        t.seats[seat] = userId;
        return true;
    }
    // Takes the first free slot, chosen before the old one is released. User 1001 watching from
    // slot 0 who sends LookOn for the same table again moves to slot 1.
    for (int& w : t.watchers) {
        if (w != 0) continue;
        release();
        w = userId;
        return true;
    }
    return refuse("IsFulled");
}

std::string HallState::TablesText(int roomId) const {
    std::string text;
    for (const Room& room : rooms_) {
        if (room.id != roomId) continue;
        for (size_t i = 0; i < room.tables.size(); ++i) {
            const Table& t = room.tables[i];
            std::string seats, watchers;
            for (int s : t.seats) seats += s ? 'S' : '.';
            for (int w : t.watchers) watchers += w ? 'W' : '.';
            // The literals are eight dots, matching kTableSeats and kTableWatchers; change them
            // together, or empty tables would be listed. User at seat 0 of table 2 and no
            // watchers: "2:S......./........ ".
            if (seats != "........" || watchers != "........")
                text += std::to_string(i) + ":" + seats + "/" + watchers + " ";
        }
    }
    return text;
}

std::string HallState::Tables(int roomId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return TablesText(roomId);
}

void HallState::Relay(int connection, const std::string& line, std::vector<Outgoing>* others) {
    auto it = sessions_.find(connection);
    if (it == sessions_.end() || it->second.roomId == 0) return;
    std::vector<std::string> f = Split(line, '|');
    // Booking and seat lines in the long form are rebuilt. Others go out as received with only
    // field 1 replaced: "RoomChat|0|..." becomes "RoomChat|3|...".
    std::string echo = SeatAnswer(f, it->second.roomId);
    if (echo.empty()) {
        // Not null here, because Handle relays only words that have a status.
        f[1] = EchoStatus(f[0]);
        echo = Join(f, '|');
    }
    // The sender is not left out: this echo is also its confirmation.
    for (const auto& [conn, session] : sessions_)
        if (session.roomId == it->second.roomId) others->push_back(Outgoing{conn, echo});
}

void HallState::Closed(int connection, std::vector<Outgoing>* others) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must run before the erase, as it finds the user and the room through the session.
    LeaveRoomLocked(connection, others);
    sessions_.erase(connection);
}

}  // namespace hall
