// list.dll: the saved copy of the server's directory (game-server lines and
// the rooms of the hall). Binary, little-endian: a header, N server-line
// records, M room records, nothing after them. The structures below are the
// bytes of the file; texts are code page 936, NUL-terminated, rest zero.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

static_assert(std::endian::native == std::endian::little, "list.dll records are read in place");

struct ListFileHeader {
    int32_t version;      // list version (UpdateRoom field 2)
    int32_t headerSize;   // always 20
    int32_t serverCount;  // N
    int32_t roomOffset;   // 20 + 66 * N (written; the reader reads in sequence)
    int32_t roomCount;    // M
};

struct ServerLineRecord {
    uint16_t lineId;
    char address[32];  // dotted IPv4 text
    char label[32];    // text shown for the line
};

struct RoomRecord {
    uint16_t roomId;  // 10000 or more
    char roomName[64];
    uint16_t gameId;
    char gameName[32];
    uint16_t valueA;
    uint16_t valueB;
    int32_t minCoins;  // minimum coins to sit down in the room
    int32_t valueC;
    uint8_t roomType;
    uint8_t roomFlag;
    uint8_t padding[2];
};

static_assert(sizeof(ListFileHeader) == 20);
static_assert(sizeof(ServerLineRecord) == 66 && offsetof(ServerLineRecord, label) == 34);
static_assert(sizeof(RoomRecord) == 116 && offsetof(RoomRecord, gameId) == 66 &&
              offsetof(RoomRecord, gameName) == 68 && offsetof(RoomRecord, valueA) == 100 &&
              offsetof(RoomRecord, minCoins) == 104 && offsetof(RoomRecord, roomType) == 112);

inline constexpr int kListMaxServers = 100;
inline constexpr int kListMaxRooms = 10000;
inline constexpr uint16_t kListServerPort = 15168;  // the file holds no port

struct ListFileContents {
    int32_t version = 0;
    std::vector<ServerLineRecord> servers;
    std::vector<RoomRecord> rooms;
};

enum class ListReadStatus {
    kOk,
    kMissing,    // the file does not open
    kTruncated,  // shorter than its header or than its counts announce
    kRefused,    // counts outside 0..100 servers or 0..10000 rooms
};

struct ListReadResult {
    ListReadStatus status = ListReadStatus::kMissing;
    std::string message;  // what was wrong, for the log
};

// Zeroed records with the texts cut to fit their fields (never inside a
// two-byte character) and NUL-terminated.
ServerLineRecord MakeServerLineRecord(uint16_t lineId, std::string_view address, std::string_view label);
RoomRecord MakeRoomRecord(uint16_t roomId, std::string_view roomName, uint16_t gameId,
                          std::string_view gameName);
// Copies |text| into a text field of |width| bytes as the writer does.
void SetListText(char* field, size_t width, std::string_view text);
// A text field up to its NUL, or all |width| bytes when it holds none.
std::string ListText(const char* field, size_t width);

// Bytes from the start of the file that a header announces (-1 when its
// counts are refused).
int64_t ListFileSize(const ListFileHeader& header);

// Parses the bytes of a list file; bytes after the last room record are
// ignored. |out| is filled only when the status is kOk.
ListReadResult ParseListFile(std::string_view bytes, ListFileContents* out);
// Reads list.dll at |path|: never more than the header announces, so a huge
// file costs no more than a valid one.
ListReadResult ReadListFile(const std::string& path, ListFileContents* out);

// The bytes of a list file (the header's sizes and offset filled in); false
// when there are more records than a reader accepts.
bool EncodeListFile(const ListFileContents& contents, std::string* bytes);
// Writes the file through a temporary file and a rename, so a reader sees the
// old list or the new one. False (with the errno in *err) changes nothing.
bool WriteListFile(const std::string& path, const ListFileContents& contents, int* err = nullptr);

// A list as text, for people and tests: one record per line, fields at '|',
// blank lines and lines starting with '#' skipped.
//   version|<n>
//   server|<line id>|<address>|<label>
//   room|<id>|<name>|<game id>|<game name>|<A>|<B>|<min coins>|<C>|<type>|<flag>
// False with the line number and the reason in *error; *out is then
// untouched. Texts holding '|' or a line end do not survive the text form.
bool ParseListDescription(std::string_view text, ListFileContents* out, std::string* error);
std::string FormatListDescription(const ListFileContents& contents);
