// Result codes of the updater: signed 32-bit, negative on failure. Windows
// error numbers (platform/base/error.h) are folded as 0x80070000 | (n & 0xFFFF); the updater's own
// failures live in facility 0x205 (0x8205xxxx) and each has a fixed text.
#pragma once

#include <cstdint>

#include "platform/base/error.h"
#include "platform/base/types.h"

namespace updater {

// Zero is also what the folding functions return for "no error", so a folded 0 reads as success.
inline constexpr HRESULT S_OK = 0;
// Positive and therefore a success: Succeeded(S_FALSE) is true, and only a comparison with S_OK
// tells the two apart.
inline constexpr HRESULT S_FALSE = 1;
// The top bit makes the value negative, which is what Failed tests. This relies on HRESULT being
// 32 bits wide; in a wider signed type 0x8000000A would stay positive and count as success. A
// caller that treats pending as "not yet" has to compare with it before asking Failed.
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000A);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
// Used where an operation failed but the last error was 0, as in QueueTimer::Start.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
// The same value as HResultFromWin32(5), so a folded Windows error can be compared with it
// directly. The next two constants match the folded errors 14 and 87 in the same way.
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);

// Tests the sign only, so positive codes count as success too. Don't replace it with a comparison
// to S_OK, which would turn S_FALSE into a failure.
inline constexpr bool Succeeded(HRESULT hr) {
    return hr >= 0;
}
// The exact opposite of Succeeded: each code is one or the other.
inline constexpr bool Failed(HRESULT hr) {
    return hr < 0;
}

// Folds a Windows error number: n <= 0 stays as it is.
inline constexpr HRESULT HResultFromWin32(int n) {
    // The low 16 bits are kept and the prefix makes the result negative: 183 (0xB7) becomes
    // 0x800700B7, and 0x12345 becomes 0x80072345. Leaving n <= 0 alone keeps 0 a success and makes
    // folding repeatable, since a folded code is negative and comes back unchanged. Even 0x10000,
    // whose low half is 0, gives 0x80070000 and still fails.
    return n <= 0 ? n : static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(n) & 0xFFFFu));
}

// An errno value folded through the platform's table; 0 stays 0.
HRESULT HResultFromErrno(int err, platform::ErrorKind kind = platform::ErrorKind::kSystem);
// GetLastError() folded; 0 stays 0.
HRESULT HResultFromLastError();

// "OK", "S_FALSE", the text of an own code, the system's message for a folded
// Windows error, or "未知错误%08x". Texts are CP936. The pointer stays valid
// until the calling thread asks again.
const char* GetErrorText(HRESULT code);

// The number must fit in 16 bits, as higher bits would be OR-ed into the 0x8205 prefix. Example:
// 0x0600 gives 0x82050600. The macro is undefined after the list, so it doesn't reach files that
// include this header.
#define UPD_CODE(n) static_cast<HRESULT>(0x82050000u | (n))
// A new code also needs a row in the table in result.cpp, without which GetErrorText can't name
// it, and a change to the row count that result_test.cpp expects.
inline constexpr HRESULT UPD_E_NOT_INITIALIZED = UPD_CODE(0x0001);
inline constexpr HRESULT UPD_E_ALREADY_INITIALIZED = UPD_CODE(0x0002);
inline constexpr HRESULT UPD_E_INSTANCE_RUNNING = UPD_CODE(0x0003);
inline constexpr HRESULT UPD_E_INSTANCE_ABNORMAL = UPD_CODE(0x0004);
// Separate from the connect, send, receive and download timeouts below: comparing with this code
// doesn't catch those.
inline constexpr HRESULT UPD_E_TIMEOUT = UPD_CODE(0x0005);
inline constexpr HRESULT UPD_E_WRONG_STATE = UPD_CODE(0x0006);
inline constexpr HRESULT UPD_E_DATA_TOO_LONG = UPD_CODE(0x0007);
inline constexpr HRESULT UPD_E_CONFIG = UPD_CODE(0x0008);
inline constexpr HRESULT UPD_E_PIECE_INDEX = UPD_CODE(0x0009);
inline constexpr HRESULT UPD_E_PIECE = UPD_CODE(0x000A);
inline constexpr HRESULT UPD_E_URL = UPD_CODE(0x000B);
inline constexpr HRESULT UPD_E_MD5_INVALID = UPD_CODE(0x000C);
inline constexpr HRESULT UPD_E_SIZE_INVALID = UPD_CODE(0x000D);
inline constexpr HRESULT UPD_E_OFFSET_INVALID = UPD_CODE(0x000E);
inline constexpr HRESULT UPD_E_IO = UPD_CODE(0x000F);
inline constexpr HRESULT UPD_E_NO_PATH = UPD_CODE(0x0010);
inline constexpr HRESULT UPD_E_SIZE_MISMATCH = UPD_CODE(0x0011);
inline constexpr HRESULT UPD_E_MD5_MISMATCH = UPD_CODE(0x0012);
inline constexpr HRESULT UPD_E_REQUEST_MISMATCH = UPD_CODE(0x0013);
inline constexpr HRESULT UPD_E_POSITION_MISMATCH = UPD_CODE(0x0014);
inline constexpr HRESULT UPD_E_INCOMPLETE = UPD_CODE(0x0015);
// Negative like the rest of the list, so Failed is true for it. A caller for whom finished work is
// no problem must compare with this code first.
inline constexpr HRESULT UPD_E_DONE_BEFORE = UPD_CODE(0x0016);
inline constexpr HRESULT UPD_E_CONNECT_TIMEOUT = UPD_CODE(0x0017);
inline constexpr HRESULT UPD_E_SEND_TIMEOUT = UPD_CODE(0x0018);
inline constexpr HRESULT UPD_E_RECEIVE_TIMEOUT = UPD_CODE(0x0019);
inline constexpr HRESULT UPD_E_PROXY_CONNECT = UPD_CODE(0x001A);
// The numbering jumps from 0x1A to 0x1C. 0x1B belongs to no code, and result_test.cpp checks that
// it stays out of the table and prints as unknown.
inline constexpr HRESULT UPD_E_NO_CONTENT = UPD_CODE(0x001C);
inline constexpr HRESULT UPD_E_NO_PORT = UPD_CODE(0x001D);
inline constexpr HRESULT UPD_E_IN_PAGE = UPD_CODE(0x001E);
inline constexpr HRESULT UPD_E_NO_INSTANCE = UPD_CODE(0x001F);
// From here on codes are grouped by the high byte of the number, with gaps between the groups, so
// a code can be added at the end of its group without renumbering others.
inline constexpr HRESULT UPD_E_UPDATER_NOT_FOUND = UPD_CODE(0x0100);
inline constexpr HRESULT UPD_E_RESTART_UPDATER = UPD_CODE(0x0101);
inline constexpr HRESULT UPD_E_NO_CLIENT_VERSION = UPD_CODE(0x0102);
// This and the next code describe a state that calls for action, yet they too are negative and
// take the failure path in code that only asks Failed.
inline constexpr HRESULT UPD_E_NEED_REPAIR = UPD_CODE(0x0103);
inline constexpr HRESULT UPD_E_NEED_UPDATE = UPD_CODE(0x0104);
inline constexpr HRESULT UPD_E_CONNECTION_LOST = UPD_CODE(0x0200);
inline constexpr HRESULT UPD_E_CANNOT_CONNECT = UPD_CODE(0x0201);
inline constexpr HRESULT UPD_E_NOT_CONNECTED = UPD_CODE(0x0202);
inline constexpr HRESULT UPD_E_DOWNLOAD_INCOMPLETE = UPD_CODE(0x0300);
inline constexpr HRESULT UPD_E_DOWNLOAD_TIMEOUT = UPD_CODE(0x0301);
inline constexpr HRESULT UPD_E_DOWNLOAD_BUSY = UPD_CODE(0x0302);
inline constexpr HRESULT UPD_E_TASK_EXISTS = UPD_CODE(0x0400);
inline constexpr HRESULT UPD_E_TASK_NOT_FOUND = UPD_CODE(0x0401);
inline constexpr HRESULT UPD_E_FILE_NOT_OPEN = UPD_CODE(0x0500);
inline constexpr HRESULT UPD_E_FILE_EXISTS = UPD_CODE(0x0501);
inline constexpr HRESULT UPD_E_FILE_TOO_LARGE = UPD_CODE(0x0502);
inline constexpr HRESULT UPD_E_FILE_CONTENT = UPD_CODE(0x0503);
inline constexpr HRESULT UPD_E_FILE_CHECKSUM = UPD_CODE(0x0504);
inline constexpr HRESULT UPD_E_FILE_LENGTH = UPD_CODE(0x0505);
// The HTTP group runs from 0x0600 to 0x060B, so its next free number is 0x060C.
inline constexpr HRESULT UPD_E_HTTP_PARSE = UPD_CODE(0x0600);
inline constexpr HRESULT UPD_E_HTTP_NO_MD5 = UPD_CODE(0x0601);
inline constexpr HRESULT UPD_E_HTTP_UNEXPECTED = UPD_CODE(0x0602);
inline constexpr HRESULT UPD_E_HTTP_RESET = UPD_CODE(0x0603);
inline constexpr HRESULT UPD_E_HTTP_REUSE = UPD_CODE(0x0604);
inline constexpr HRESULT UPD_E_HTTP_NOT_READY = UPD_CODE(0x0605);
inline constexpr HRESULT UPD_E_HTTP_REQUEST_FAILED = UPD_CODE(0x0606);
inline constexpr HRESULT UPD_E_HTTP_BAD_REQUEST = UPD_CODE(0x0607);
inline constexpr HRESULT UPD_E_HTTP_HEADER_TOO_LARGE = UPD_CODE(0x0608);
inline constexpr HRESULT UPD_E_HTTP_MESSAGE_TOO_LARGE = UPD_CODE(0x0609);
inline constexpr HRESULT UPD_E_HTTP_NOT_FOUND = UPD_CODE(0x060A);
inline constexpr HRESULT UPD_E_HTTP_PRECONDITION = UPD_CODE(0x060B);
inline constexpr HRESULT UPD_E_MSG_PARSE = UPD_CODE(0x0700);
inline constexpr HRESULT UPD_E_MSG_LENGTH = UPD_CODE(0x0701);
inline constexpr HRESULT UPD_E_MSG_REFUSED = UPD_CODE(0x0702);
// The groups from 0x1000 up cover the metainfo file, then the tracker at 0x1100 and peers at
// 0x1200.
inline constexpr HRESULT UPD_E_METAINFO = UPD_CODE(0x1000);
inline constexpr HRESULT UPD_E_METAINFO_TOO_LARGE = UPD_CODE(0x1001);
inline constexpr HRESULT UPD_E_METAINFO_PARSE = UPD_CODE(0x1002);
inline constexpr HRESULT UPD_E_METAINFO_BAD_ELEMENT = UPD_CODE(0x1003);
inline constexpr HRESULT UPD_E_NO_METAINFO = UPD_CODE(0x1004);
inline constexpr HRESULT UPD_E_NO_ANNOUNCE = UPD_CODE(0x1005);
inline constexpr HRESULT UPD_E_NO_NAME = UPD_CODE(0x1006);
inline constexpr HRESULT UPD_E_PIECE_LENGTH = UPD_CODE(0x1007);
inline constexpr HRESULT UPD_E_TOO_MANY_PIECES = UPD_CODE(0x1008);
inline constexpr HRESULT UPD_E_TRACKER_TOO_SHORT = UPD_CODE(0x1100);
inline constexpr HRESULT UPD_E_TRACKER_UNKNOWN_ACTION = UPD_CODE(0x1101);
inline constexpr HRESULT UPD_E_TRACKER_UNEXPECTED_ACTION = UPD_CODE(0x1102);
inline constexpr HRESULT UPD_E_TRACKER_BAD_REQUEST = UPD_CODE(0x1103);
inline constexpr HRESULT UPD_E_PEER_TOO_MANY = UPD_CODE(0x1200);
inline constexpr HRESULT UPD_E_PEER_EXISTS = UPD_CODE(0x1201);
inline constexpr HRESULT UPD_E_PEER_HANDSHAKE = UPD_CODE(0x1202);
inline constexpr HRESULT UPD_E_PEER_INFO_HASH = UPD_CODE(0x1203);
inline constexpr HRESULT UPD_E_PEER_STALE = UPD_CODE(0x1204);
inline constexpr HRESULT UPD_E_PEER_MSG_TOO_LONG = UPD_CODE(0x1205);
inline constexpr HRESULT UPD_E_PEER_MSG_LENGTH = UPD_CODE(0x1206);
inline constexpr HRESULT UPD_E_PEER_CLOSED = UPD_CODE(0x1207);
inline constexpr HRESULT UPD_E_PEER_BANNED = UPD_CODE(0x1208);
inline constexpr HRESULT UPD_E_PEER_UNKNOWN_MSG = UPD_CODE(0x1209);
inline constexpr HRESULT UPD_E_PEER_TRANSFER = UPD_CODE(0x120A);
inline constexpr HRESULT UPD_E_PEER_QUEUE_TOO_LONG = UPD_CODE(0x120B);
inline constexpr HRESULT UPD_E_PEER_BLOCK_MISMATCH = UPD_CODE(0x120C);
inline constexpr HRESULT UPD_E_PEER_BLOCK_CHECK = UPD_CODE(0x120D);
#undef UPD_CODE

// The table behind GetErrorText, for tests and tools.
struct OwnErrorEntry {
    // The search key of GetErrorText; it has to be unique within the table.
    HRESULT code;
    // The constant's identifier as a string. GetErrorText doesn't use it; the tests print it to
    // show which row failed.
    const char* name;
    const char* text;
};
// Stores the number of rows in count unless that is null. The table is constant and lives as long
// as the program.
const OwnErrorEntry* OwnErrorTable(int* count);

}  // namespace updater
