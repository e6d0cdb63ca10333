/*
 * Builds log file names and turns printf-style calls into lines for a file or for the debug
 * output. WriteLog, LogChannel::Printf and the file bit of LogWriteV all end in WriteLogV, which
 * works out the path and opens the file anew for each line. DebugTrace and the debug bit end in
 * DebugTraceV. The program path and the sink are shared under g_configMutex, which is held only to
 * set or copy them, so neither file output nor a sink runs under the lock.
 */
#include "updater/engine/runtime/log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "updater/engine/runtime/file_io.h"

namespace updater {
namespace {

constexpr size_t kLogPathSize = 1024;
// A path of 923 characters leaves 100 of the 1023 usable ones in a kLogPathSize buffer for "_",
// the name and ".log".
constexpr int kModulePathLimit = 923;
constexpr int kDebugMessageLimit = 999;

std::mutex g_configMutex;
std::string g_programPath;  // empty: the real program
std::function<void(std::string_view)> g_debugSink;

struct tm LocalTime(int64_t unixSeconds) {
    time_t now = static_cast<time_t>(unixSeconds);
    struct tm t {};
    localtime_r(&now, &t);
    return t;
}

struct tm LocalNow() {
    return LocalTime(platform::GetClock().UnixSeconds());
}

// Appends to out in two passes: the first measures on a copy, because a va_list that has been read
// cannot be read again. A null format, an empty result or a formatting error leaves out as it was.
void FormatInto(std::string& out, const char* format, va_list args) {
    if (!format) return;
    va_list measure;
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) return;
    size_t at = out.size();
    // The extra character is room for the NUL vsnprintf writes; the last resize drops it again.
    out.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&out[at], static_cast<size_t>(n) + 1, format, args);
    out.resize(at + static_cast<size_t>(n));
}

}  // namespace

int BoundedFormatV(char* buffer, int size, const char* format, va_list args) {
    if (size <= 0 || !buffer) return 0;
    if (!format) {
        buffer[0] = '\0';
        return 0;
    }
    int n = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the whole text would have had: "abcdefgh" into 6 bytes gives 8,
    // and 5 is returned.
    return n >= size ? size - 1 : n;
}

int BoundedFormat(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = BoundedFormatV(buffer, size, format, args);
    va_end(args);
    return n;
}

const char* BuildLogPathFor(char* buffer, size_t size, const char* programPath, const char* name) {
    if (!buffer || size == 0) return buffer;
    std::string base = programPath ? programPath : "";
    if (base.empty() || base.size() > static_cast<size_t>(kModulePathLimit)) base = "unknown";
    // Only a dot exactly fourth from the end counts: "/x/tool.exe" becomes "/x/tool", while
    // "/x/a.so" keeps its ending and a bare ".exe" is too short to be stripped.
    if (base.size() > 4 && base[base.size() - 4] == '.') base.resize(base.size() - 4);
    if (name && *name) {
        base += "_";
        base += name;
    }
    base += ".log";
    BoundedFormat(buffer, static_cast<int>(size), "%s", base.c_str());
    return buffer;
}

const char* BuildLogPath(char* buffer, size_t size, const char* name) {
    std::string program;
    {
        std::lock_guard<std::mutex> g(g_configMutex);
        program = g_programPath;
    }
    if (program.empty()) {
        String path = GetModulePath(nullptr);
        program.assign(path.Text(), static_cast<size_t>(path.Length()));
    }
    return BuildLogPathFor(buffer, size, program.c_str(), name);
}

void SetLogProgramPath(const char* path) {
    std::lock_guard<std::mutex> g(g_configMutex);
    g_programPath = path ? path : "";
}

// A trace already under way on another thread may still call the previous sink after this returns,
// since it works on its own copy.
void SetDebugOutput(std::function<void(std::string_view)> sink) {
    std::lock_guard<std::mutex> g(g_configMutex);
    g_debugSink = std::move(sink);
}

void WriteLogV(const char* name, const char* tag, const char* format, va_list args) {
    char path[kLogPathSize];
    BuildLogPath(path, sizeof path, name);
    struct tm t = LocalNow();
    std::string line;
    char head[96];
    // The line break leads, so a file starts with an empty line and its last line has no
    // terminator.
    BoundedFormat(head, sizeof head, "\n[%d-%02d-%02d %02d:%02d:%02d]", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    line = head;
    if (tag) {
        line += "[";
        line += tag;
        line += "]";
    }
    FormatInto(line, format, args);
    // A file that cannot be opened drops the line: logging never fails its caller.
    platform::File f;
    if (!f.Open(path, platform::File::kAppend | platform::File::kCreate)) return;
    f.Write(line.data(), line.size());
}

void WriteLog(const char* name, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLogV(name, tag, format, args);
    va_end(args);
}

void LogChannel::Printf(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    WriteLogV(name, tag, format, args);
    va_end(args);
}

void DebugTraceV(const char* format, va_list args) {
    char message[kDebugMessageLimit + 1];
    BoundedFormatV(message, sizeof message, format, args);
    // One wall-clock reading for the whole stamp, so stamps never go backwards.
    int64_t unixMs = platform::GetClock().UnixMs();
    // Both parts come from the one value: 1700000000700 gives second 1700000000 and 700 ms.
    struct tm t = LocalTime(unixMs / 1000);
    int64_t ms = unixMs % 1000;
    char stamp[32];
    BoundedFormat(stamp, sizeof stamp, "[%02d:%02d:%02d:%03d]", t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(ms));
    std::string line = stamp;
    line += message;
    line += "\n";
    std::function<void(std::string_view)> sink;
    {
        std::lock_guard<std::mutex> g(g_configMutex);
        // Copied so that the call happens outside the lock; a sink that itself calls
        // SetDebugOutput would otherwise deadlock.
        sink = g_debugSink;
    }
    if (sink)
        sink(line);
    else
        std::fwrite(line.data(), 1, line.size(), stderr);
}

void DebugTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugTraceV(format, args);
    va_end(args);
}

void LogWriteV(uint32_t flags, const char* format, va_list args) {
    if (flags & LOGF_FILE) {
        va_list copy;
        // WriteLogV uses up the list it is given, so it gets a copy and args stays unread for
        // DebugTraceV.
        va_copy(copy, args);
        WriteLogV("qxfer", nullptr, format, copy);
        va_end(copy);
    }
    if (flags & LOGF_DEBUG_OUTPUT) DebugTraceV(format, args);
}

void LogWrite(uint32_t flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogWriteV(flags, format, args);
    va_end(args);
}

}  // namespace updater
