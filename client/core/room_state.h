// The room state model: the room the player is in, its users, its tables with
// eight player seats and eight watcher slots each, the player's own table, the
// level table and the lines waiting for the room panel.
//
// The model takes no lock of its own: every caller holds the state lock of
// StructGlobal around every call and every read of these members, and a
// pointer to a user or a table is valid only while that lock is held.
//
// Lines are outside input, so the model keeps a few rules the lines cannot
// break: a table or seat index from a line reaches a slot only when it names
// an existing table and a seat 0 to 7; a user holds at most one slot; a user
// at no table (table index -1) holds none; a slot is emptied on behalf of a
// user only when it holds that user; numbers are read with LineAtoi and coin,
// skill and count sums stay within the int range.
#pragma once

#include <cstdint>

#include "platform/base/collections.h"
#include "platform/base/cstring.h"

struct StructGlobal;

inline constexpr int kTableSeats = 8;

// A seat number of a table (0 to kTableSeats - 1).
inline bool ValidSeat(int seat) {
    return seat >= 0 && seat < kTableSeats;
}
// More tables than a room map can show; a larger count from a line is refused.
inline constexpr int kMaxRoomTables = 1000;
inline constexpr int kMaxUserIcons = 10;
// Lines kept for a panel (room or table) while none is up to drain them.
inline constexpr int kMaxUndrainedPanelPackets = 1000;

// User states.
enum UserState : int {
    kUserInRoom = 0,
    kUserSeated = 5,
    kUserReady = 6,
    kUserPlaying = 7,
    kUserWatching = 9,
};

// One node of an avatar's walk path (built by the room scene).
struct WalkPoint {
    int x = 0;
    int y = 0;
    WalkPoint* next = nullptr;
};

// One user of the current room.
struct StructUser {
    int userId = 0;
    CString nickName;
    int sex = 0;         // 0 female, else male
    int memberKind = 0;  // 1 member, 0 ordinary player
    int state = 0;       // UserState, or a walking state of the scene
    int dropped = 0;     // 1 while the connection is lost
    int pose = 0;        // avatar figure number
    int value8 = 0;
    int coins = 0;
    int value10 = 0;
    int value11 = 0;
    int value12 = 0;
    int skill = 0;
    int games = 0;
    int wins = 0;
    int losses = 0;
    int draws = 0;
    int escapes = 0;
    int otherResults = 0;
    int guildId = 0;
    int guildPost = 0;
    int posX = 0;
    int posY = 0;
    int tableIndex = -1;
    int seatIndex = -1;
    CString accountText;
    int value27 = 0;
    WalkPoint* walkPath = nullptr;  // owned
    int direction = 0;
    int nextX = 0;
    int nextY = 0;
    int frame = 0;
    uint32_t frameTick = 0;
    int chatTime = 0;
    CString chatTarget;
    CString chatText;
    int chatCounter = 0;
    int chatBlocked = 0;  // 3 while the player blocks this user's chat
    CString title;        // empty (or "0") for none
    CString titleColour;  // RRRGGGBBB
    int balance2 = 0;     // shown instead of coins for balance kinds 5 and 6
    int balanceKind = 0;
    CString sitText;
    int iconCount = 0;
    int icons[kMaxUserIcons] = {};
};

// One table; its slots point at users of the room and own none.
struct StructTable {
    int tableIndex = 0;
    int tableState = 0;  // 1 while a game runs
    CString text;
    StructUser* seats[kTableSeats] = {};
    StructUser* lookers[kTableSeats] = {};
};

// A level name and the least skill that earns it.
struct LevelEntry {
    CString name;
    int value = 0;
};

// The values of a room entry of the game kind list that a room takes over on
// entry, in the entry's order.
struct RoomEntryFields {
    int roomId = 0;
    CString roomName;
    int gameId = 0;
    CString gameName;
    int valueA = 0;
    int value6 = 0;
    int onlineCount = 0;
    int valueB = 0;
    int value9 = 0;
    int minCoins = 0;
    int roomType = 0;
    int valueC = 0;
    CString flagText;
};

class CRoomState {
public:
    explicit CRoomState(StructGlobal& owner);
    CRoomState(const CRoomState&) = delete;
    CRoomState& operator=(const CRoomState&) = delete;
    virtual ~CRoomState();

    // Construction and teardown.
    void Clear();
    // Copies a room entry (null: the room id named no entry, nothing changes).
    void EnterRoomRecord(const RoomEntryFields* entry);
    // Appends |count| empty tables numbered from 0. False, adding nothing, for
    // a count above kMaxRoomTables.
    bool CreateTables(int count);
    void ParsePairList(const CString& text);
    CString GetLevelName(int score) const;

    // Users. The adders return false for a record without a user id.
    bool AddRoomUser(const CString& record, CString separator);
    bool AddRoomUsers(int userId, const CString& fields);
    void RemoveUser(int userId);
    StructUser* FindUser(int userId) const;
    CString GetRoomUserName(int userId) const;
    void SetUserState(int userId, int state);
    void SetUserDropped(int userId, int value);
    void SetUserCoins(int userId, int coins);
    void ChangeUserCash(int userId, int amount, bool add);
    void RecordChat(const CString& payload);
    void ApplyResult(int table, const CString& record);

    // Tables and seats.
    StructTable* GetTable(int index) const;
    StructUser* GetSeatUser(int table, int seat) const;
    void SetTableState(int table, int state);
    void PlaceUser(int table, int seat, StructUser* user);
    // Seats a user from a SitDown seat range: the user leaves every slot it
    // held (for the player an own-table reset) and takes the seat, whoever
    // held it before (that user leaves the slot and keeps its numbers).
    // False, changing nothing, for an unknown or playing user and for a range
    // naming no table or seat.
    bool SetUserSeat(int userId, const CString& seatRange);
    // A user starts watching (LookOn status 3): it leaves every slot it held,
    // takes the line's state, table and seat numbers and the first free
    // watcher slot of that table (none when all eight are taken). A table the
    // room lacks or a seat outside 0..7 gives it no slot. Returns the table it
    // now watches, null when none; an unknown or playing user is not changed
    // (null).
    StructTable* WatchTable(int userId, int state, int table, int seat);
    // A user stops watching (LookOn status 4): state 0, no table and no slot
    // anywhere, for the player an own-table reset. Returns the table it was
    // at (null when none or when the user is unknown).
    StructTable* StopWatching(int userId);
    void UpdateRoomUser(int userId, const CString& standRange);
    // When |table| is the user's table: it leaves every slot it held (seat or
    // watcher slot), state 0, no table.
    void UnseatUser(StructUser* user, int table);
    void FreeUserSlot(StructUser* user);
    void ClearUserSlots(int userId);

    // The player's table.
    bool IsAtMyTable(int userId) const;
    bool IsSeatedAtMyTable(int userId) const;
    bool IsMyTable(int table) const;

    // Lines for the room panel (PacketRecord*, freed by the panel). While no
    // room panel has published its handle nothing drains the list, so it
    // then keeps only the newest kMaxUndrainedPanelPackets lines.
    void QueueRoomPacket(const CString& line);

    bool IsMe(const StructUser* user) const;

    // Members, in the record's order.
    int roomId = 0;
    CString roomName;
    int gameId = 0;
    CString gameName;
    int roomValueA = 0;
    int roomValue6 = 0;
    int userCount = 0;
    int roomValueB = 0;
    int roomValue9 = 0;
    int minCoins = 0;
    int roomValue11 = 0;
    int roomType = 0;
    int roomValueC = 0;
    CString roomFlagText;
    CPtrArray levels;    // LevelEntry*
    CPtrArray tables;    // StructTable*, element i has index i
    CPtrArray users;     // StructUser*, arrival order, the player first
    CPtrArray userRefs;  // never filled; entries start with a user id
    int privatePose = 0;
    int privateTime = 0;
    CString privateSpeaker;
    CString privateText;
    CPtrArray roomPackets;  // PacketRecord*
    StructUser* me = nullptr;
    StructUser* selectedUser = nullptr;
    StructTable* myTable = nullptr;

private:
    // Which fields of a user record hold what (the two records differ).
    struct RecordLayout;
    bool FillUser(int userId, const CString& record, const CString& separator, const RecordLayout& layout);
    StructUser* UserAt(int index) const { return static_cast<StructUser*>(users.GetAt(index)); }
    // The one scan over the slots: empties the slots holding |user|, tables
    // in index order and in each its seats before its watcher slots, the
    // first one only or all of them. Returns how many it emptied.
    enum class SlotRelease { kFirst, kAll };
    int ReleaseSlots(const StructUser* user, SlotRelease which);
    // State 0, no table and no slot anywhere; for the player an own-table
    // reset when it had a table or a slot.
    void LeaveTable(StructUser* user);
    void ResetOwnTable();
    static void FreeWalkPath(StructUser* user);
    void FreeLevels();

    StructGlobal& owner_;
};
