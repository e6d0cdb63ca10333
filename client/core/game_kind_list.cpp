/*
 * Turns list file records, or a fixed table with addresses from an ini file, into heap entries
 * held in two untyped pointer arrays, and answers lookups by scanning those arrays. A load empties
 * both arrays first, then the status of the reader decides which source fills them. The room
 * getters share one search, so they agree on which entry an id means. Texts separated by slashes
 * go through one walker, which either updates room entries or appends bulletins. A reload deletes
 * the entries, so a pointer obtained from a lookup must not be kept across it.
 */
#include "client/core/game_kind_list.h"

#include <cstdio>
#include <unordered_map>

#include "client/core/app.h"
#include "client/core/line_number.h"
#include "platform/base/profile.h"
#include "shared/protocol/field_splitter.h"

namespace {

// The id has two uses: printed as decimal it is the ini key, and it is the number that room id /
// 100 has to match.
struct BuiltInServer {
    int id;
    const char* label;
};
// Two lines on each of the two networks.
constexpr BuiltInServer kBuiltInServers[] = {
    {100, "电信一线"},
    {104, "电信二线"},
    {200, "网通一线"},
    {201, "网通二线"},
};
constexpr const char* kLoopbackAddress = "127.0.0.1";

// The loop runs one step past the end and supplies a '.', so the last number is closed by the same
// branch as the others. "1.2.3" ends with three parts and fails; empty text fails because no digit
// came before that dot.
bool IsDottedIpv4(const CString& text) {
    int parts = 0;
    int digits = 0;
    int value = 0;
    for (int i = 0; i <= text.GetLength(); ++i) {
        const char c = i < text.GetLength() ? text[i] : '.';
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // Checked at every digit, so value never exceeds 2559 and cannot overflow, however
            // long the text is.
            if (++digits > 3 || value > 255) return false;
        } else if (c == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
            value = 0;
        } else {
            return false;
        }
    }
    return parts == 4;
}

CString WithPort(const CString& address) {
    CString s;
    // Format takes variable arguments, so the string is passed as a plain pointer and the port as
    // the exact type %u expects.
    s.Format("%s/%u", (LPCTSTR)address, static_cast<unsigned>(kListServerPort));
    return s;
}

// Walks the items of |list| at "/" as GetField numbers them (one leading
// separator skipped), up to the first empty item, without rescanning the
// text for every item.
template <typename Fn>
void ForEachItem(const CString& list, Fn&& fn) {
    int start = (list.GetLength() > 0 && list[0] == '/') ? 1 : 0;
    // Start may equal the length: after "a/" it is 2, the item there is empty and the walk ends.
    while (start <= list.GetLength()) {
        const int p = list.Find('/', start);
        CString item = p >= 0 ? list.Mid(start, p - start) : list.Mid(start);
        if (item.IsEmpty()) return;
        fn(item);
        if (p < 0) return;
        start = p + 1;
    }
}

}  // namespace

CGameKindList::~CGameKindList() {
    RemoveAllEntries();
}

void CGameKindList::RemoveAllEntries() {
    // The arrays hold void*, so each pointer is cast back to its real type; otherwise the CString
    // members would not be destroyed.
    for (void* p : serverEntries) delete static_cast<ServerEntry*>(p);
    serverEntries.RemoveAll();
    for (void* p : roomEntries) delete static_cast<RoomEntry*>(p);
    roomEntries.RemoveAll();
}

void CGameKindList::LoadListFile() {
    LoadListFile(MakeAppPath("\\list.dll").str(), MakeAppPath("\\userinfo.ini").str());
}

ListReadStatus CGameKindList::LoadListFile(const std::string& listPath, const std::string& iniPath) {
    RemoveAllEntries();
    ListFileContents contents;
    const ListReadResult result = ReadListFile(listPath, &contents);
    switch (result.status) {
        case ListReadStatus::kOk:
            LoadFrom(contents);
            break;
        case ListReadStatus::kMissing:
            AddBuiltInServers(iniPath);
            break;
        case ListReadStatus::kTruncated:
            ClientLog("%s; using the built-in servers", result.message.c_str());
            AddBuiltInServers(iniPath);
            break;
        // Nothing to fill or undo: both arrays were emptied before the file was read.
        case ListReadStatus::kRefused:
            ClientLog("%s; the server and room lists stay empty", result.message.c_str());
            break;
    }
    return result.status;
}

void CGameKindList::LoadFrom(const ListFileContents& contents) {
    // Needed for direct callers; after LoadListFile the arrays are already empty.
    RemoveAllEntries();
    for (const ServerLineRecord& rec : contents.servers) {
        auto* e = new ServerEntry;
        e->id = rec.lineId;
        e->address = WithPort(ListText(rec.address, sizeof rec.address));
        e->label = CString(ListText(rec.label, sizeof rec.label));
        serverEntries.Add(e);
    }
    // File order, duplicates and ids below kFirstRoomId are all kept; the lookups do the
    // filtering.
    for (const RoomRecord& rec : contents.rooms) {
        auto* e = new RoomEntry;
        e->roomId = rec.roomId;
        e->roomName = CString(ListText(rec.roomName, sizeof rec.roomName));
        e->gameId = rec.gameId;
        e->gameName = CString(ListText(rec.gameName, sizeof rec.gameName));
        e->valueA = rec.valueA;
        e->valueB = rec.valueB;
        e->minCoins = rec.minCoins;
        e->roomType = rec.roomType;
        e->valueC = rec.valueC;
        e->flagText.Format("%d", static_cast<int>(rec.roomFlag));
        roomEntries.Add(e);
    }
}

// Appends without clearing, so a caller that wants only these four entries must empty the arrays
// first.
void CGameKindList::AddBuiltInServers(const std::string& iniPath) {
    for (const BuiltInServer& s : kBuiltInServers) {
        char key[16];
        std::snprintf(key, sizeof key, "%d", s.id);
        char value[64] = {};
        // An unset key yields loopback, which passes the check below, so only a malformed value is
        // logged.
        GetPrivateProfileString(kBuiltInServerSection, key, kLoopbackAddress, value, sizeof value,
                                iniPath.c_str());
        CString address(value);
        if (!IsDottedIpv4(address)) {
            ClientLog("[%s] %s = \"%s\" is not an IPv4 address; using %s", kBuiltInServerSection, key, value,
                      kLoopbackAddress);
            address = kLoopbackAddress;
        }
        auto* e = new ServerEntry;
        e->id = s.id;
        e->address = WithPort(address);
        e->label = s.label;
        serverEntries.Add(e);
    }
}

// Searches the room entries, not the server entries.
RoomEntry* CGameKindList::FindServer(int roomId) const {
    if (roomId < kFirstRoomId) return nullptr;
    for (void* p : roomEntries) {
        auto* e = static_cast<RoomEntry*>(p);
        if (e->roomId == roomId) return e;
    }
    return nullptr;
}

int CGameKindList::GetRoomGameId(int roomId) const {
    const RoomEntry* e = FindServer(roomId);
    // 0 means no such room, but also a room whose game id is 0.
    return e ? e->gameId : 0;
}

CString CGameKindList::GetRoomName(int roomId) const {
    const RoomEntry* e = FindServer(roomId);
    return e ? e->roomName : CString();
}

CString CGameKindList::GetRoomGameName(int roomId) const {
    const RoomEntry* e = FindServer(roomId);
    return e ? e->gameName : CString();
}

CString CGameKindList::GetKindName(int roomId) const {
    if (roomId < kFirstRoomId) return CString();
    // Integer division: 10412 gives 104. The room itself need not exist, so 10499 gives 104 as
    // well.
    const int serverId = roomId / 100;
    for (void* p : serverEntries) {
        auto* e = static_cast<ServerEntry*>(p);
        if (e->id == serverId) return e->address;
    }
    return CString();
}

void CGameKindList::SetOnlineCounts(const CString& list) {
    // The first entry of each id, as FindServer would find it.
    std::unordered_map<int, RoomEntry*> byId;
    for (void* p : roomEntries) {
        auto* e = static_cast<RoomEntry*>(p);
        // emplace leaves an existing key alone, so the earlier of two equal ids stays in the map.
        if (e->roomId >= kFirstRoomId) byId.emplace(e->roomId, e);
    }
    // Ids and counts read like atoi, saturating: no text of the server can
    // overflow them.
    ForEachItem(list, [&](const CString& item) {
        auto it = byId.find(FieldInt(item, 0, "*"));
        // Rooms that the text does not name keep their previous count.
        if (it != byId.end()) it->second->onlineCount = FieldInt(item, 1, "*");
    });
}

void CGameKindList::AddExtraList(const CString& list) {
    // Duplicates are not checked: the same text received twice is stored twice.
    ForEachItem(list, [&](const CString& item) { bulletins.Add(item); });
}
