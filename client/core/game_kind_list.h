// The game kind list: where the client can go. Server entries are the game
// servers the client connects to (address and the label of the login
// dialog's server box); room entries are the rooms of the lobby movie (ids
// of 10000 and more, a room belongs to the server whose id is room id / 100);
// bulletins are the texts of the login reply.
//
// Filled from list.dll beside the program, or from the built-in server
// entries when there is no usable file. HallHost reads the room and bulletin
// arrays in place. Readers and writers on different threads meet under the
// state lock of the shared client state.
#pragma once

#include <string>

#include "client/core/list_file.h"
#include "platform/base/collections.h"
#include "platform/base/cstring.h"

// Room ids start here; a smaller id names no room (a server id, or none).
inline constexpr int kFirstRoomId = 10000;

struct ServerEntry {
    int id = 0;       // server id (100, 104, 200, ...)
    CString address;  // "a.b.c.d/port", as the network thread connects to it
    CString label;    // text of the login dialog's server box
    int value4 = 1;
    int value5 = 0;
    int value6 = 0;
};

struct RoomEntry {
    int roomId = 0;  // 10000 or more
    CString roomName;
    int gameId = 0;
    CString gameName;
    int valueA = 0;
    int fixed = 200;
    int onlineCount = 0;  // set by SetOnlineCounts
    int valueB = 0;
    int zero = 0;
    int minCoins = 0;
    int roomType = 0;
    int valueC = 0;
    CString flagText;  // the room flag as decimal text
};

// Ini section of userinfo.ini holding the addresses of the built-in server
// entries (keys "100", "104", "200", "201"); loopback when not set.
inline constexpr const char* kBuiltInServerSection = "BuiltInServers";

class CGameKindList {
public:
    CGameKindList() = default;
    CGameKindList(const CGameKindList&) = delete;
    CGameKindList& operator=(const CGameKindList&) = delete;
    virtual ~CGameKindList();

    // (Re)loads both entry lists from list.dll beside the program, or the
    // built-in server entries when the file is missing or cut short; a file
    // whose counts are refused leaves both lists empty. Bulletins stay.
    void LoadListFile();
    // The same from an explicit file, with the built-in addresses read from
    // |iniPath|. Returns what the reader said.
    ListReadStatus LoadListFile(const std::string& listPath, const std::string& iniPath);
    // Replaces both entry lists with the records of a list file.
    void LoadFrom(const ListFileContents& contents);
    // The four built-in server entries (100, 104, 200, 201).
    void AddBuiltInServers(const std::string& iniPath);
    void RemoveAllEntries();

    // Null for ids below 10000; otherwise the first room entry with the id.
    RoomEntry* FindServer(int roomId) const;
    int GetRoomGameId(int roomId) const;
    CString GetRoomName(int roomId) const;
    CString GetRoomGameName(int roomId) const;
    // The address of the server entry of a room (roomId / 100); empty for ids
    // below 10000 or when there is no such server entry.
    CString GetKindName(int roomId) const;
    // "id*count/id*count/...": sets the online counts of the rooms listed, up
    // to the first empty item; unknown ids are skipped.
    void SetOnlineCounts(const CString& list);
    // "text/text/...": appends every item up to the first empty one to the
    // bulletins.
    void AddExtraList(const CString& list);

    int GetServerCount() const { return serverEntries.GetSize(); }
    ServerEntry* GetServer(int index) const { return static_cast<ServerEntry*>(serverEntries.GetAt(index)); }
    int GetRoomCount() const { return roomEntries.GetSize(); }
    RoomEntry* GetRoom(int index) const { return static_cast<RoomEntry*>(roomEntries.GetAt(index)); }

    int reserved = 0;
    CString reservedText;
    CPtrArray serverEntries;  // ServerEntry*, owned
    CPtrArray roomEntries;    // RoomEntry*, owned
    CStringArray bulletins;
};
