// The state of the local hall server: users, rooms and their tables, and
// who is connected where. It answers the hall and room lines the client
// speaks, one received text at a time, with the lines for the connection the
// text came on and the lines for other connections (users of the same room).
//
// A development and demo server: passwords are compared as the data file
// gives them, players registered during a run are kept in memory only, and
// nothing is stored.
//
// Threads: every member may be called from any thread; one mutex guards all.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hall {

inline constexpr int kTableSeats = 8;
inline constexpr int kTableWatchers = 8;
inline constexpr int kMaxTables = 100;
inline constexpr size_t kMaxUsers = 1000;
inline constexpr size_t kMaxRooms = 200;
inline constexpr int kNewPlayerCoins = 1000;

struct User {
    int id = 0;
    std::string name;  // CP936
    std::string password;
    int coins = 0;
    int sex = 1;
};

struct Table {
    int seats[kTableSeats] = {};  // user ids, 0 for a free seat
    int watchers[kTableWatchers] = {};
};

struct Room {
    int id = 0;
    int gameId = 0;
    int minCoins = 0;
    bool open = true;
    std::vector<Table> tables;
    std::vector<int> users;  // user ids, arrival order
};

struct Outgoing {
    int connection = 0;
    std::string line;
};

class HallState {
public:
    // Reads the data file: the list lines (version, server, room), and
    // "user|<name>|<password>|<coins>", "bulletin|<text>" and
    // "tables|<room id>|<count>" lines; '#' starts a comment. The text is
    // UTF-8 and kept as CP936. False with |error| set for a bad line.
    bool Load(const std::string& text, std::string* error);

    // One received text ("{prefix|line}") on |connection|: the lines for it
    // and, in |others|, the lines for other connections.
    std::vector<std::string> Handle(int connection, const std::string& text, std::vector<Outgoing>* others);
    // The connection is gone: its user leaves the room it was in.
    void Closed(int connection, std::vector<Outgoing>* others);

    // "id*count/id*count/..." of every room.
    std::string OnlineCounts() const;
    // The taken slots of a room's tables, "table:seats/watchers " for each
    // table with someone at it ('S' and 'W' taken, '.' free).
    std::string Tables(int roomId) const;
    int UserCount() const;
    int RoomCount() const;

private:
    struct Session {
        int userId = 0;
        int roomId = 0;  // 0: a hall connection
    };

    std::string OnlineCountsLocked() const;
    const User* FindUserByName(const std::string& name) const;
    const User* FindUser(int id) const;
    Room* FindRoom(int id);
    std::string EntryFields(const User& user) const;
    std::string UserInfoRecord(const User& user) const;
    void LeaveRoomLocked(int connection, std::vector<Outgoing>* others);
    std::vector<std::string> Login(int connection, const std::vector<std::string>& f);
    std::vector<std::string> Register(int connection, const std::vector<std::string>& f);
    std::vector<std::string> EnterServer(int connection, const std::vector<std::string>& f,
                                         std::vector<Outgoing>* others);
    void Relay(int connection, const std::string& line, std::vector<Outgoing>* others);
    bool TakeSlot(int connection, const std::vector<std::string>& f, std::string* refusal);
    std::string TablesText(int roomId) const;

    mutable std::mutex mutex_;
    std::vector<User> users_;
    std::vector<Room> rooms_;
    std::vector<std::string> bulletins_;
    std::map<int, Session> sessions_;
};

}  // namespace hall
