/*
 * Formats each diagnostic line on the caller's thread and passes it to one writer, which gives it
 * to the sink or to standard error under the log's mutex.
 */
#include "client/core/client_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "client/core/line_redact.h"
#include "platform/base/codepage.h"

namespace {

std::mutex g_mutex;
std::function<void(const std::string&)> g_sink;
std::atomic<bool> g_trace{false};

void Write(const CString& line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sink) {
        // The sink gets the text before any conversion to UTF-8. It must not log or replace the
        // sink itself: g_mutex is not recursive and is held here.
        g_sink(line.str());
        return;
    }
    std::fprintf(stderr, "Quelmo: %s\n", platform::Cp936ToUtf8(line.view()).c_str());
}

}  // namespace

void ClientLog(const char* format, ...) {
    CString line;
    va_list args;
    va_start(args, format);
    line.FormatV(format, args);
    va_end(args);
    Write(line);
}

void ClientLogLine(const char* what, const CString& line) {
    CString text;
    text.Format("%s %s", what, RedactLineForLog(line).GetString());
    Write(text);
}

void SetClientTrace(bool on) {
    g_trace = on;
}

bool ClientTraceOn() {
    return g_trace.load();
}

void SetClientLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
}
