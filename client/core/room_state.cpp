/*
 * Holds the state of one room: its users, its tables with seat and watcher slots, and the chat,
 * levels and panel lines that go with them. The users and tables lists own their records, while
 * slots, me, selectedUser and myTable merely point into them, so a user must leave every slot
 * before its record is deleted. Tables have to exist before user records arrive, or the places
 * named in those records are dropped. Changes of place follow one path: release the old slots,
 * write the state and indexes, then fill the new slot. When the player itself is moved, myTable
 * and the queued table lines are reset along the way.
 */
#include "client/core/room_state.h"

#include <random>

#include "client/core/field_walk.h"
#include "client/core/global.h"
#include "client/core/line_number.h"
#include "platform/base/clock.h"
#include "shared/protocol/field_splitter.h"

namespace {

// Gives 0 to 7. Each thread has its own generator, so calls need no lock.
int RandomDirection() {
    thread_local std::minstd_rand generator{std::random_device{}()};
    return static_cast<int>(generator() % 8);
}

int NowSeconds() {
    return static_cast<int>(platform::GetClock().UnixSeconds());
}

}  // namespace

// Field numbers of a user record. The user-info record of the EnterServer
// reply starts with the user id; the entry record of NewEnterInfo starts with
// the nickname and carries the player's options in the middle.
struct CRoomState::RecordLayout {
    int nickName;
    int firstNumber;  // sex, memberKind, state, dropped, pose, value8, coins, value10, value11
    int options;      // options 3 to 7 of the player's account; -1 for none
    // The 13 numbers are read one after another: fields 11 to 23 of a user-info record, 15 to 27
    // of an entry record. That is why accountText starts at 24 and 28.
    int skill;        // skill ... seatIndex, 13 fields
    int accountText;  // then value27, title, titleColour, balance2, balanceKind
    // This must stay the highest field number of a layout, because FillUser splits the record just
    // far enough to reach it.
    int icons;
    bool zeroTitleIsEmpty;
};

CRoomState::CRoomState(StructGlobal& owner) : owner_(owner) {}

// Clear keeps the levels, so they have to be freed separately here.
CRoomState::~CRoomState() {
    FreeLevels();
    Clear();
}

// Compares ids rather than the me pointer, so it also works while me is unset. An account id of 0
// matches nobody.
bool CRoomState::IsMe(const StructUser* user) const {
    return user != nullptr && user->userId != 0 && user->userId == owner_.account.userId;
}

void CRoomState::ResetOwnTable() {
    owner_.tableLists.Clear();
    myTable = nullptr;
}

// The next pointer is read before its point is deleted. The path ends as null, so a second call
// does nothing.
void CRoomState::FreeWalkPath(StructUser* user) {
    WalkPoint* point = user->walkPath;
    while (point != nullptr) {
        WalkPoint* next = point->next;
        delete point;
        point = next;
    }
    user->walkPath = nullptr;
}

void CRoomState::FreeLevels() {
    for (void* entry : levels) delete static_cast<LevelEntry*>(entry);
    levels.RemoveAll();
}

// Pointers into the lists are dropped before the records go. Tables do not own the users in their
// slots, so each user is deleted once, through the users list. The entries of userRefs are not
// deleted here, just forgotten.
void CRoomState::Clear() {
    me = nullptr;
    selectedUser = nullptr;
    myTable = nullptr;
    for (void* table : tables) delete static_cast<StructTable*>(table);
    tables.RemoveAll();
    userRefs.RemoveAll();
    for (void* entry : users) {
        auto* user = static_cast<StructUser*>(entry);
        FreeWalkPath(user);
        delete user;
    }
    users.RemoveAll();
    userCount = 0;
    for (void* record : roomPackets) delete static_cast<PacketRecord*>(record);
    roomPackets.RemoveAll();
}

void CRoomState::EnterRoomRecord(const RoomEntryFields* entry) {
    if (entry == nullptr) return;
    roomId = entry->roomId;
    roomName = entry->roomName;
    gameId = entry->gameId;
    gameName = entry->gameName;
    roomValueA = entry->valueA;
    roomValue6 = entry->value6;
    // The server's count stands until the first user record is added or removed; from then on it
    // is the size of the users list.
    userCount = entry->onlineCount;
    roomValueB = entry->valueB;
    roomValue9 = entry->value9;
    minCoins = entry->minCoins;
    roomValue11 = 0;
    roomType = entry->roomType;
    roomValueC = entry->valueC;
    roomFlagText = entry->flagText;
    myTable = nullptr;
}

// Table numbers start at 0 and GetTable looks them up by position, so the list must be empty
// beforehand for the two to agree. Too large a count creates no table; 0 or less creates none
// either but returns true.
bool CRoomState::CreateTables(int count) {
    if (count > kMaxRoomTables) return false;
    for (int i = 0; i < count; ++i) {
        auto* table = new StructTable;
        table->tableIndex = i;
        tables.Add(table);
    }
    return true;
}

// Replaces the levels with the "name/value" items of the text. Reading stops at the first empty
// item: "a/0|b/100||c/500" gives two levels.
void CRoomState::ParsePairList(const CString& text) {
    FreeLevels();
    for (int i = 0;; ++i) {
        CString item = GetField(text, i, "|");
        if (item.IsEmpty()) break;
        auto* entry = new LevelEntry;
        entry->name = GetField(item, 0, "/");
        entry->value = FieldInt(item, 1, "/");
        levels.Add(entry);
    }
}

CString CRoomState::GetLevelName(int score) const {
    if (levels.IsEmpty()) return CString();
    // Counts the leading levels whose value the score has reached, which needs the list in rising
    // order. With values 0, 100 and 500 a score of 250 stops at i = 2 and gets the second name. A
    // score below the first value still gets the first name.
    int i = 0;
    while (i < levels.GetSize() && static_cast<LevelEntry*>(levels.GetAt(i))->value <= score) ++i;
    return static_cast<LevelEntry*>(levels.GetAt(i > 0 ? i - 1 : 0))->name;
}

// ---------------------------------------------------------------------------
// Users

bool CRoomState::AddRoomUser(const CString& record, CString separator) {
    static constexpr RecordLayout kUserInfo = {1, 2, -1, 11, 24, 30, true};
    return FillUser(FieldInt(record, 0, separator), record, separator, kUserInfo);
}

bool CRoomState::AddRoomUsers(int userId, const CString& fields) {
    static constexpr RecordLayout kEntryUser = {0, 1, 10, 15, 28, 35, false};
    return FillUser(userId, fields, "|", kEntryUser);
}

bool CRoomState::FillUser(int userId, const CString& record, const CString& separator,
                          const RecordLayout& layout) {
    if (userId == 0) return false;  // 0 names nobody: such a record could never be found again
    // The record is split once; the icon list is its last field read.
    const std::vector<CString> fields = SplitFields(record, separator, layout.icons + 1);
    // Indexes without a check, so it relies on SplitFields returning all the requested fields,
    // also for a short record.
    auto field = [&](int index) -> const CString& { return fields[static_cast<size_t>(index)]; };
    auto number = [&](int index) { return LineAtoi(field(index).view()); };

    // A known user keeps its record and is overwritten in place, so pointers to it from elsewhere
    // stay valid.
    StructUser* user = FindUser(userId);
    const bool isNew = user == nullptr;
    if (isNew) {
        user = new StructUser;
    } else {
        // The record says where the user is now; a user holds one slot at most.
        ReleaseSlots(user, SlotRelease::kAll);
    }

    user->userId = userId;
    user->nickName = field(layout.nickName);
    int n = layout.firstNumber;
    for (int* member : {&user->sex, &user->memberKind, &user->state, &user->dropped, &user->pose,
                        &user->value8, &user->coins, &user->value10, &user->value11})
        *member = number(n++);
    n = layout.skill;
    for (int* member : {&user->skill, &user->games, &user->wins, &user->losses, &user->draws, &user->escapes,
                        &user->otherResults, &user->guildId, &user->guildPost, &user->posX, &user->posY,
                        &user->tableIndex, &user->seatIndex})
        *member = number(n++);
    // One bad number discards both. After this a user has either a table and seat that exist or -1
    // for both, which PlaceUser below then ignores.
    if (GetTable(user->tableIndex) == nullptr || !ValidSeat(user->seatIndex)) {
        user->tableIndex = -1;
        user->seatIndex = -1;
    }
    n = layout.accountText;
    user->accountText = field(n++);
    user->value27 = number(n++);
    user->title = field(n++);
    if (layout.zeroTitleIsEmpty && user->title == "0") user->title.Empty();
    user->titleColour = field(n++);
    user->balance2 = number(n++);
    user->balanceKind = number(n++);

    // A fresh avatar: standing, facing anywhere, no chat bubble, not blocked.
    FreeWalkPath(user);
    user->direction = RandomDirection();
    user->nextX = user->posX;
    user->nextY = user->posY;
    user->frame = 0;
    user->frameTick = GetTickCount();
    user->chatTime = 0;
    user->chatTarget.Empty();
    user->chatText.Empty();
    user->chatCounter = 0;
    user->chatBlocked = 0;

    // Icons: numbers at "*", empty pieces skipped, ten at most.
    user->iconCount = 0;
    CString icons = field(layout.icons);
    if (!icons.IsEmpty() && icons != "0") {
        std::string_view rest = icons.view();
        while (!rest.empty() && user->iconCount < kMaxUserIcons) {
            size_t star = rest.find('*');
            std::string_view piece = rest.substr(0, star);
            if (!piece.empty()) user->icons[user->iconCount++] = LineAtoi(piece);
            // The last piece has no star. Going on would add 1 to npos, which wraps to 0, and the
            // same piece would be read again.
            if (star == std::string_view::npos) break;
            rest.remove_prefix(star + 1);
        }
    }

    // The player's record goes to the front of the list, the others to the end. Its arrival also
    // clears the selection.
    if (userId == owner_.account.userId) {
        if (isNew) users.InsertAt(0, user);
        me = user;
        selectedUser = nullptr;
        // An entry record alone carries the options: its fields 10 to 14 go to options[2] to
        // options[6]. A user-info record leaves the account untouched, its coins included.
        if (layout.options >= 0) {
            owner_.account.coins = user->coins;
            for (int i = 0; i < 5; ++i) owner_.account.options[2 + i] = number(layout.options + i);
        }
    } else if (isNew) {
        users.Add(user);
    }

    // Must come after the state has been read, since the state decides between a seat and a
    // watcher slot.
    PlaceUser(user->tableIndex, user->seatIndex, user);
    userCount = users.GetSize();
    return true;
}

void CRoomState::RemoveUser(int userId) {
    if (userId == 0) return;
    for (int i = 0; i < users.GetSize(); ++i) {
        StructUser* user = UserAt(i);
        if (user->userId != userId) continue;
        // Looks the user up by id, so it has to run while the record is still in the list. For the
        // player it also resets myTable.
        ClearUserSlots(userId);
        // Runs backwards because RemoveAt moves the later entries down, and a forward loop would
        // skip one after each removal.
        for (int r = userRefs.GetSize() - 1; r >= 0; --r) {
            auto* ref = static_cast<const int*>(userRefs.GetAt(r));
            if (ref != nullptr && *ref == userId) userRefs.RemoveAt(r);
        }
        FreeWalkPath(user);
        if (me == user) me = nullptr;
        if (selectedUser == user) selectedUser = nullptr;
        delete user;
        users.RemoveAt(i);
        userCount = users.GetSize();
        return;
    }
}

StructUser* CRoomState::FindUser(int userId) const {
    if (userId == 0) return nullptr;
    for (void* entry : users)
        if (static_cast<StructUser*>(entry)->userId == userId) return static_cast<StructUser*>(entry);
    return nullptr;
}

CString CRoomState::GetRoomUserName(int userId) const {
    StructUser* user = FindUser(userId);
    return user ? user->nickName : CString();
}

void CRoomState::SetUserState(int userId, int state) {
    StructUser* user = FindUser(userId);
    if (user == nullptr) return;
    user->state = state;
    // A user in the room at no table keeps no slot, a watcher's included.
    if (state == kUserInRoom) LeaveTable(user);
}

void CRoomState::SetUserDropped(int userId, int value) {
    if (StructUser* user = FindUser(userId)) user->dropped = value;
}

void CRoomState::SetUserCoins(int userId, int coins) {
    StructUser* user = FindUser(userId);
    if (user == nullptr) return;
    user->coins = coins;
    if (IsMe(user)) owner_.account.coins = coins;
}

// Users whose balanceKind is 5 or 6 pay from balance2, the others from coins.
void CRoomState::ChangeUserCash(int userId, int amount, bool add) {
    StructUser* user = FindUser(userId);
    if (user == nullptr) return;
    int& balance = user->balanceKind == 5 || user->balanceKind == 6 ? user->balance2 : user->coins;
    balance = add ? SaturatingAdd(balance, amount) : SaturatingSub(balance, amount);
    // Copies coins, not whichever balance was changed: with balanceKind 5 an amount of 50 moves
    // balance2, and the account receives the unchanged coins.
    if (IsMe(user)) owner_.account.coins = user->coins;
}

// The payload is speaker id, kind, a number, a name and the text. "200|Public|0||hi" gives speaker
// 200 a bubble without a target; a number other than 0 stores the name as the target. Lines from
// unknown speakers, or from those with chatBlocked 3, are ignored.
void CRoomState::RecordChat(const CString& payload) {
    StructUser* speaker = FindUser(FieldInt(payload, 0, "|"));
    if (speaker == nullptr || speaker->chatBlocked == 3) return;
    CString kind = GetField(payload, 1, "|");
    if (kind == "Public") {
        speaker->chatCounter = 0;
        speaker->chatTime = NowSeconds();
        speaker->chatTarget.Empty();
        if (FieldInt(payload, 2, "|") != 0) speaker->chatTarget = GetField(payload, 3, "|");
        speaker->chatText = GetField(payload, 4, "|");
    } else if (kind == "Private" && GetField(payload, 3, "|") == owner_.account.loginName) {
        privatePose = speaker->pose;
        privateTime = NowSeconds();
        privateSpeaker = speaker->nickName;
        privateText = GetField(payload, 4, "|");
    }
}

// The record is id, result, coin change, skill change and new state. "200/1/50/3/0" gives user 200
// a win, one more game, 50 coins and 3 skill, and sends it back to the room. An unknown result
// number still counts as a game.
void CRoomState::ApplyResult(int table, const CString& record) {
    StructUser* user = FindUser(FieldInt(record, 0, "/"));
    if (user == nullptr) return;
    switch (FieldInt(record, 1, "/")) {
        case 0:
            user->losses = SaturatingAdd(user->losses, 1);
            break;
        case 1:
            user->wins = SaturatingAdd(user->wins, 1);
            break;
        case 2:
            user->draws = SaturatingAdd(user->draws, 1);
            break;
        case 3:
            user->escapes = SaturatingAdd(user->escapes, 1);
            break;
        case 4:
            user->otherResults = SaturatingAdd(user->otherResults, 1);
            break;
        default:
            break;
    }
    user->games = SaturatingAdd(user->games, 1);
    int coinChange = FieldInt(record, 2, "/");
    user->coins = SaturatingAdd(user->coins, coinChange);
    // Unlike ChangeUserCash, which picks one balance, a result changes both for these kinds.
    if (user->balanceKind == 5 || user->balanceKind == 6)
        user->balance2 = SaturatingAdd(user->balance2, coinChange);
    user->skill = SaturatingAdd(user->skill, FieldInt(record, 3, "/"));
    user->state = FieldInt(record, 4, "/");
    // The table number is compared with the user's present one, so a result from another table
    // does not take it off the place it has now.
    if (user->state == kUserInRoom) UnseatUser(user, table);
    if (IsMe(user)) owner_.account.coins = user->coins;
}

// ---------------------------------------------------------------------------
// Tables and seats

StructTable* CRoomState::GetTable(int index) const {
    if (index < 0 || index >= tables.GetSize()) return nullptr;
    return static_cast<StructTable*>(tables.GetAt(index));
}

StructUser* CRoomState::GetSeatUser(int table, int seat) const {
    StructTable* t = GetTable(table);
    return t && ValidSeat(seat) ? t->seats[seat] : nullptr;
}

void CRoomState::SetTableState(int table, int state) {
    if (StructTable* t = GetTable(table)) t->tableState = state;
}

// A null user empties the seat; watcher slots are not touched by that.
void CRoomState::PlaceUser(int table, int seat, StructUser* user) {
    StructTable* t = GetTable(table);
    if (t == nullptr || !ValidSeat(seat)) return;
    if (user == nullptr) {
        t->seats[seat] = nullptr;
        return;
    }
    StructUser*& slot = user->state == kUserWatching ? t->lookers[seat] : t->seats[seat];
    // An occupied slot keeps its user, though the indexes below are written all the same.
    // SetUserSeat, in contrast, replaces the occupant.
    if (slot == nullptr) slot = user;
    user->tableIndex = table;
    user->seatIndex = seat;
    // The user placed last decides the table's state: playing sets 1, any other state but watching
    // sets 0. A watcher leaves it as it was.
    if (user->state == kUserPlaying)
        t->tableState = 1;
    else if (user->state != kUserWatching)
        t->tableState = 0;
    if (IsMe(user)) {
        me = user;
        myTable = t;
    }
}

// The range holds table, seat, state, x, y and, as field 8, the player's text.
// "1|2|5|410|320|1|0||text" puts the user in state 5 on seat 2 of table 1. False means that
// nothing was changed.
bool CRoomState::SetUserSeat(int userId, const CString& seatRange) {
    StructUser* user = FindUser(userId);
    if (user == nullptr || user->state == kUserPlaying) return false;
    const int seat = FieldInt(seatRange, 1, "|");
    StructTable* table = GetTable(FieldInt(seatRange, 0, "|"));
    if (table == nullptr || !ValidSeat(seat)) return false;

    // Only a change that applies takes the user off its slots: a refused one
    // leaves a playing user, and the player's own table, as they are.
    ClearUserSlots(userId);
    user->state = FieldInt(seatRange, 2, "|");
    user->tableIndex = table->tableIndex;
    user->seatIndex = seat;
    user->posX = FieldInt(seatRange, 3, "|");
    user->posY = FieldInt(seatRange, 4, "|");
    user->nextX = user->posX;
    user->nextY = user->posY;
    FreeWalkPath(user);
    // The line is the server's word on who sits there now: a stale occupant
    // leaves the slot.
    table->seats[seat] = user;
    if (IsMe(user)) {
        // ClearUserSlots has just reset myTable for the player, so it can be set no earlier than
        // this.
        myTable = table;
        user->sitText = GetField(seatRange, 8, "|");
    }
    return true;
}

// The old slots are given up before the new table is checked, so a line naming no valid place
// still moves the user off. Null can mean an unknown user, a playing one or no such place. A full
// table is returned like any other, with the user in no slot.
StructTable* CRoomState::WatchTable(int userId, int state, int table, int seat) {
    StructUser* user = FindUser(userId);
    if (user == nullptr || user->state == kUserPlaying) return nullptr;
    ClearUserSlots(userId);
    user->state = state;
    user->tableIndex = table;
    user->seatIndex = seat;
    FreeWalkPath(user);
    StructTable* t = GetTable(table);
    if (t == nullptr || !ValidSeat(seat)) return nullptr;
    // Any free watcher slot, whatever the seat number.
    for (StructUser*& slot : t->lookers)
        if (slot == nullptr) {
            slot = user;
            break;
        }
    if (IsMe(user)) {
        me = user;
        myTable = t;
    }
    return t;
}

StructTable* CRoomState::StopWatching(int userId) {
    StructUser* user = FindUser(userId);
    if (user == nullptr) return nullptr;
    // Fetched first, because LeaveTable sets the index to -1 and the caller needs the table that
    // was left.
    StructTable* left = GetTable(user->tableIndex);
    LeaveTable(user);
    // LeaveTable resets the player's table when there was an index or a slot to give up; this
    // covers the remaining case.
    if (IsMe(user)) ResetOwnTable();
    return left;
}

void CRoomState::UpdateRoomUser(int userId, const CString& standRange) {
    StructUser* user = FindUser(userId);
    if (user == nullptr) return;
    user->state = FieldInt(standRange, 2, "|");
    user->tableIndex = -1;
    user->seatIndex = -1;
    const int seat = FieldInt(standRange, 1, "|");
    StructTable* table = GetTable(FieldInt(standRange, 0, "|"));
    // The slot is emptied only if this very user holds it, so a line that comes late cannot remove
    // somebody who has sat down there since.
    if (table != nullptr && ValidSeat(seat) && table->seats[seat] == user)
        table->seats[seat] = nullptr;
    else
        FreeUserSlot(user);  // the range names no slot of this user: take it from wherever it is
    if (IsMe(user)) ResetOwnTable();
}

// Does nothing unless the user is at the given table.
void CRoomState::UnseatUser(StructUser* user, int table) {
    if (user == nullptr || user->tableIndex < 0 || table < 0 || table != user->tableIndex) return;
    LeaveTable(user);
}

void CRoomState::LeaveTable(StructUser* user) {
    // Read before the index is overwritten. A watcher who found the table full has an index but no
    // slot, so either sign is enough to reset the player's table.
    const bool hadTable = user->tableIndex >= 0;
    const bool heldSlot = ReleaseSlots(user, SlotRelease::kAll) > 0;
    user->state = kUserInRoom;
    user->tableIndex = -1;
    user->seatIndex = -1;
    if (IsMe(user) && (hadTable || heldSlot)) ResetOwnTable();
}

void CRoomState::FreeUserSlot(StructUser* user) {
    if (user == nullptr) return;
    // The player's table is reset here when no slot was found; after a release that is left to the
    // caller.
    if (ReleaseSlots(user, SlotRelease::kFirst) == 0 && IsMe(user)) ResetOwnTable();
}

// Goes through the tables in order, seats before watchers, and returns how many slots it emptied.
// It compares pointers and leaves the user's state and indexes alone, so the caller has to bring
// those in line.
int CRoomState::ReleaseSlots(const StructUser* user, SlotRelease which) {
    if (user == nullptr) return 0;
    int released = 0;
    for (void* entry : tables) {
        auto* t = static_cast<StructTable*>(entry);
        for (StructUser** slots : {t->seats, t->lookers})
            for (int s = 0; s < kTableSeats; ++s) {
                if (slots[s] != user) continue;
                slots[s] = nullptr;
                ++released;
                if (which == SlotRelease::kFirst) return released;
            }
    }
    return released;
}

void CRoomState::ClearUserSlots(int userId) {
    // Ids are unique in the room and slots only point at its users, so the
    // slots holding this record are the slots of this id.
    StructUser* user = FindUser(userId);
    if (user == nullptr) return;
    ReleaseSlots(user, SlotRelease::kAll);
    // Happens even if the player held no slot. State and indexes keep their old values, unlike in
    // LeaveTable.
    if (IsMe(user)) ResetOwnTable();
}

// ---------------------------------------------------------------------------
// The player's table

bool CRoomState::IsAtMyTable(int userId) const {
    StructUser* user = FindUser(userId);
    if (myTable == nullptr || user == nullptr) return false;
    for (int s = 0; s < kTableSeats; ++s)
        if (myTable->seats[s] == user || myTable->lookers[s] == user) return true;
    return false;
}

bool CRoomState::IsSeatedAtMyTable(int userId) const {
    StructUser* user = FindUser(userId);
    if (myTable == nullptr || user == nullptr) return false;
    for (int s = 0; s < kTableSeats; ++s)
        if (myTable->seats[s] == user) return true;
    return false;
}

bool CRoomState::IsMyTable(int table) const {
    return myTable != nullptr && myTable->tableIndex == table;
}

// Without a panel window nobody drains the list, so the oldest records are deleted until
// kMaxUndrainedPanelPackets remain. Once the window exists, nothing is dropped here.
void CRoomState::QueueRoomPacket(const CString& line) {
    roomPackets.Add(PacketRecord::Make(line));
    if (owner_.hRoomPanel.load()) return;
    while (roomPackets.GetSize() > kMaxUndrainedPanelPackets) {
        delete static_cast<PacketRecord*>(roomPackets.GetAt(0));
        roomPackets.RemoveAt(0);
    }
}
