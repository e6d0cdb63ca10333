// The two update lists the game server sends and both programs read: the
// file list (Update.data) and the server list (UpdateServer.data). A list is
// text with records at "*" and fields at "/" (GetField rules; the first empty
// record ends the list); a list file is a 4-byte little-endian L = length of
// the text + 1, then the text and a NUL.
//
// Limits: a list file is read only as far as the file really is (an L of 0,
// or one past the end of the file, is a missing list), and at most
// kMaxListRecords records are taken from one text.
//
// Threads: free functions on the caller's data; no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/cstring.h"

inline constexpr size_t kMaxListRecords = 4096;
inline constexpr char kUpdateListFile[] = "\\Update.data";
inline constexpr char kUpdateServerListFile[] = "\\UpdateServer.data";

struct UpdateFileRecord {
    int owner = 0;  // 0: a file of the client itself, else the game's number
    CString folder;
    CString fileName;
    int major = 0;
    int minor = 0;
    int checkKind = 0;  // below 2: compare versions; 2 or more: presence only
    int forced = 0;     // 1: outdated whatever is installed
};

struct UpdateServerRecord {
    CString address;  // host, optionally followed by "\\" and a path prefix
    CString label;
    uint16_t port = 0;
};

std::vector<UpdateFileRecord> ParseUpdateFileList(const CString& text);
std::vector<UpdateServerRecord> ParseUpdateServerList(const CString& text);

// The bytes of a list file holding |text|.
std::string EncodeListFile(const CString& text);
// The text of list file bytes; false when the length field is 0 or says more
// than the bytes hold. The text ends at the first NUL within L.
bool DecodeListFile(const std::string& bytes, CString* text);
// Reads and decodes the list file at |path|; false when it is missing or bad.
bool ReadListFile(const std::string& path, CString* text);

// True when the listed version is newer than the installed one: versions
// compare as (major, minor), most significant first.
bool IsNewerVersion(int listedMajor, int listedMinor, int installedMajor, int installedMinor);

// The local path of folder + fileName inside the program folder: one leading
// separator stripped, then confined to the folder; false when it would lead
// outside (or is empty).
bool LocalPathOfRecord(const UpdateFileRecord& record, std::string* out);
