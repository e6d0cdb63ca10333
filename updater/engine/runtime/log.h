// Log files of the updater. A LogChannel names a file beside the program
// (<program without extension>[_<name>].log) and an optional tag. Each line is
// formatted whole and written with one write on a descriptor opened for
// appending, so lines of several threads never interleave and a crash loses
// nothing already written. LogWrite sends a line to the engine's channel
// "qxfer", to the debugger output, to both or nowhere, by the flag bits.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace updater {

// Sinks.
inline constexpr uint32_t LOGF_FILE = 0x10000000;
inline constexpr uint32_t LOGF_DEBUG_OUTPUT = 0x20000000;
inline constexpr uint32_t LOGF_SINKS = LOGF_FILE | LOGF_DEBUG_OUTPUT;
// Categories.
inline constexpr uint32_t LOGF_SWARM = 0x1;
inline constexpr uint32_t LOGF_METAINFO = 0x2;
inline constexpr uint32_t LOGF_TRACKER = 0x4;
inline constexpr uint32_t LOGF_PEER_STATE = 0x10;
inline constexpr uint32_t LOGF_PEER_MESSAGES = 0x20;
inline constexpr uint32_t LOGF_PEER_PIECES = 0x40;
inline constexpr uint32_t LOGF_PEER_ERRORS = 0x80;
inline constexpr uint32_t LOGF_HTTP_TASK = 0x100;
inline constexpr uint32_t LOGF_HTTP_CONNECTION = 0x200;
inline constexpr uint32_t LOGF_HTTP_REQUEST = 0x400;

// A line of |category| is produced only with a sink bit and the category's bit.
inline constexpr bool LogEnabled(uint32_t flags, uint32_t category) {
    return (flags & LOGF_SINKS) != 0 && (flags & category) != 0;
}

struct LogChannel {
    const char* name;  // null or empty: the program's own log
    const char* tag;   // printed in brackets after the time stamp when not null

    void Printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

// Appends one line to the file of |name|: "\n[Y-MM-DD hh:mm:ss][tag]message".
void WriteLogV(const char* name, const char* tag, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void WriteLog(const char* name, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The caller has tested the category already.
void LogWrite(uint32_t flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogWriteV(uint32_t flags, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// "[hh:mm:ss:mmm]" + the message cut to 999 characters + "\n" to the debugger
// output.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugTraceV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The file of a channel, built into |buffer| (at most |size| bytes with the NUL):
// the program path (or "unknown" when longer than 923 characters or unreadable)
// without a four-character extension, then "_<name>.log" or ".log".
const char* BuildLogPath(char* buffer, size_t size, const char* name);
// The same rule for a given program path.
const char* BuildLogPathFor(char* buffer, size_t size, const char* programPath, const char* name);
// Formats into at most size - 1 characters, always terminated. Returns the
// length, size - 1 when cut, 0 for size <= 0.
int BoundedFormat(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int BoundedFormatV(char* buffer, int size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Where the log files go: the program path they are named after (null: the
// real program). Tests point it into a temporary folder.
void SetLogProgramPath(const char* path);
// Where debugger output goes (null: standard error).
void SetDebugOutput(std::function<void(std::string_view)> sink);

}  // namespace updater
