// The client's log: one channel for the diagnostic lines of every part of
// the program (start-up, server lists, the network thread's trace). Lines
// are product text (CP936); the standard error stream gets them in UTF-8
// unless a sink is set. Protocol lines go in only through ClientLogLine,
// which masks the ones that carry a password, a card number or an identity
// number (line_redact.h).
//
// Threads: any thread may log; the sink and the trace switch are guarded by
// the log's own mutex, and the sink is called with it held (so lines never
// interleave and a sink is never called after it was replaced).
#pragma once

#include <functional>
#include <string>

#include "platform/base/cstring.h"

// One diagnostic line.
void ClientLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "<what> <line>" with |line| masked where it carries a secret.
void ClientLogLine(const char* what, const CString& line);
// The network thread's trace of the lines it sends: off unless switched on
// (every line the player causes would otherwise fill the log).
void SetClientTrace(bool on);
bool ClientTraceOn();
// Tests catch the lines; an empty function restores the standard error.
void SetClientLogSink(std::function<void(const std::string&)> sink);
