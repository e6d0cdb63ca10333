// The frame every line travels in on the game-server connection: "{", the
// body length in five zero-padded digits, the Base64 body, "}". Also the one
// Base64 codec of the client (the login dialog uses it for its ini values).
#pragma once

#include <functional>

#include "platform/base/cstring.h"

struct StructGlobal;

// Longest text a frame carries: its Base64 form (8188 characters) and a NUL
// fit the 8192-byte scratch areas of the encoder. Longer texts are refused.
inline constexpr int kMaxFrameText = 6141;
inline constexpr int kFrameScratchSize = 8192;
// The network thread's receive buffer; a frame must fit into it whole.
inline constexpr int kReceiveBufferSize = 20480;
// "{" + five digits + "}".
inline constexpr int kFrameOverhead = 7;

// Writes the Base64 text of |length| bytes and a terminating NUL to |out|
// (room for 4 * ceil(length / 3) + 1 characters); returns the characters
// written, NUL not counted.
int Base64Encode(const unsigned char* in, char* out, int length);

// Decodes |count| characters. CR and LF are skipped where a group would
// begin; a character outside the alphabet counts as 0; "=" in the third or
// fourth place ends the group. A last group cut short yields the whole bytes
// it holds (two characters give one byte, three give two, one gives none):
// nothing past |count| is read. Writes a NUL after the output (room for
// 3 * ceil(count / 4) + 1 bytes) and returns the bytes written.
int Base64Decode(const char* in, unsigned char* out, int count);

// The frame of |text| (up to its first NUL); empty when that text is longer
// than kMaxFrameText.
CString EncodeFrame(const CString& text);

// The first candidate in |length| bytes: sets *start to the first "{" (null
// when there is none) and returns the bytes from it to the first "}" after
// it, both included, or 0 when no "}" follows.
int FindFrame(const char* data, const char** start, int length);

// Checks a candidate (at least 7 bytes, "{" first, "}" last, five ASCII
// digits n with n + 7 equal to its length) and decodes its body into |out|
// (room for kReceiveBufferSize bytes). Returns the decoded bytes, 0 for a
// rejected candidate.
int DecodeFrame(const char* candidate, unsigned char* out, int length);

// The network thread's receive buffer: bytes held from the start, a free
// count, and the scratch area candidates are decoded into.
struct ReceiveBuffer {
    char data[kReceiveBufferSize];
    int held = 0;  // the write position
    unsigned char decoded[kReceiveBufferSize];

    int FreeCount() const { return kReceiveBufferSize - held; }
    char* WritePos() { return data + held; }
    void Reset() { held = 0; }
};

using FrameLineSink = std::function<void(const CString& line)>;

// Cuts every complete frame out of the bytes held, hands each good line (the
// decoded text up to its first NUL; empty ones are dropped) to |sink| in
// stream order, and keeps a partial frame at the start of the buffer for the
// next receive. Bytes that cannot start a frame are dropped; so is a "{"
// whose frame could never fit into the buffer, so the buffer never stays
// full with no way forward. Returns the number of lines handed on.
int ScanReceiveBuffer(ReceiveBuffer& buffer, const FrameLineSink& sink);

// The network thread's form: each line goes onto StructGlobal's inbound queue
// under the inbound lock, and the processor thread gets its own WM_NET_LINES
// (wParam 0, lParam 1) for it.
int ScanReceiveBuffer(ReceiveBuffer& buffer, StructGlobal& global);
