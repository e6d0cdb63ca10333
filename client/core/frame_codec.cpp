/*
 * Packs lines of text into length-prefixed Base64 frames and cuts such frames back out of a
 * received byte stream. On the way in, ScanReceiveBuffer takes candidates from FindFrame, has
 * DecodeFrame check and decode them, and passes the text to a sink; the StructGlobal form supplies
 * a sink that queues the line and wakes the processor thread. Base64 text holds no braces, so
 * after damage the scan can pick up again at the next "{". An unfinished frame is moved to the
 * front of the buffer, where the next receive appends to it.
 */
#include "client/core/frame_codec.h"

#include <cstring>

#include "client/core/global.h"
#include "platform/thread/message.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each character; everything outside the alphabet counts as 0.
struct DecodeTable {
    unsigned char value[256] = {};
    constexpr DecodeTable() {
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
};
constexpr DecodeTable kDecode;

inline unsigned T(char c) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    return kDecode.value[static_cast<unsigned char>(c)];
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A "{" at |p| with |avail| bytes after it (itself included) and no "}" can
// never begin a good frame: its five digits are not all digits, they announce
// more than the buffer holds, or the place of the closing brace has passed.
bool HeaderHopeless(const char* p, int avail) {
    // Counts the digits that have arrived, five at most; the brace itself takes one of the avail
    // bytes.
    int digits = avail - 1 < 5 ? avail - 1 : 5;
    int n = 0;
    for (int i = 1; i <= digits; ++i) {
        if (!IsDigit(p[i])) return true;
        n = n * 10 + (p[i] - '0');
    }
    // The length is judged only once its five digits are in. "{00004" announces 11 bytes, so 11
    // bytes held without a "}" rule it out; an n above 20473 could never fit into the 20480-byte
    // buffer.
    return digits == 5 && (n + kFrameOverhead > kReceiveBufferSize || avail >= n + kFrameOverhead);
}

}  // namespace

int Base64Encode(const unsigned char* in, char* out, int length) {
    char* o = out;
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
        o += 4;
    }
    int rest = length - i;
    // One byte left gives two characters and two "=": "f" is 0x66, its top six bits are 25 ("Z")
    // and its low two, shifted up, 32 ("g"), hence "Zg==".
    if (rest == 1) {
        o[0] = kAlphabet[in[i] >> 2];
        o[1] = kAlphabet[(in[i] & 3) << 4];
        o[2] = '=';
        o[3] = '=';
        o += 4;
    } else if (rest == 2) {
        o[0] = kAlphabet[in[i] >> 2];
        o[1] = kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
        o[2] = kAlphabet[(in[i + 1] & 15) << 2];
        o[3] = '=';
        o += 4;
    }
    *o = '\0';
    return static_cast<int>(o - out);
}

int Base64Decode(const char* in, unsigned char* out, int count) {
    unsigned char* o = out;
    int k = 0;
    // Whole groups without line breaks or padding: the common case.
    while (k + 4 <= count) {
        char c0 = in[k], c1 = in[k + 1], c2 = in[k + 2], c3 = in[k + 3];
        if (c0 == '\r' || c0 == '\n') {
            ++k;
            continue;
        }
        unsigned v = T(c0) << 18 | T(c1) << 12;
        *o++ = static_cast<unsigned char>(v >> 16);
        k += 4;
        // Must be tested before the table is used, where "=" would count as 0 and add a zero byte.
        // k already stands past the group, so decoding goes on with whatever follows the padding.
        if (c2 == '=') continue;
        v |= T(c2) << 6;
        *o++ = static_cast<unsigned char>((v >> 8) & 255);
        if (c3 == '=') continue;
        v |= T(c3);
        *o++ = static_cast<unsigned char>(v & 255);
    }
    // A last group cut short: its whole bytes only, nothing read past count.
    while (k < count && (in[k] == '\r' || in[k] == '\n')) ++k;
    int rest = count - k;
    if (rest >= 2) {
        unsigned v = T(in[k]) << 18 | T(in[k + 1]) << 12;
        *o++ = static_cast<unsigned char>(v >> 16);
        if (rest == 3 && in[k + 2] != '=') {
            v |= T(in[k + 2]) << 6;
            *o++ = static_cast<unsigned char>((v >> 8) & 255);
        }
    }
    *o = '\0';
    return static_cast<int>(o - out);
}

CString EncodeFrame(const CString& text) {
    size_t length = strnlen(text.GetString(), static_cast<size_t>(text.GetLength()));
    if (length > static_cast<size_t>(kMaxFrameText)) return CString();
    char frame[kFrameScratchSize + kFrameOverhead];
    int n = Base64Encode(reinterpret_cast<const unsigned char*>(text.GetString()), frame + 6,
                         static_cast<int>(length));
    frame[0] = '{';
    // Fills the digits from the right: 1236 puts "6" into frame[5] and ends with "0" in frame[1],
    // giving "01236".
    for (int i = 5, v = n; i >= 1; --i, v /= 10) frame[i] = static_cast<char>('0' + v % 10);
    // Replaces the NUL that Base64Encode wrote after the body; with the longest text this is index
    // 8194 of 8199.
    frame[6 + n] = '}';
    return CString(frame, n + kFrameOverhead);
}

int FindFrame(const char* data, const char** start, int length) {
    *start = nullptr;
    if (length <= 0) return 0;
    const char* open = static_cast<const char*>(memchr(data, '{', static_cast<size_t>(length)));
    if (!open) return 0;
    *start = open;
    size_t left = static_cast<size_t>(data + length - open);
    // Searches from the "{" on, so a stray "}" before it cannot close the candidate.
    const char* close = static_cast<const char*>(memchr(open, '}', left));
    if (!close) return 0;
    return static_cast<int>(close - open + 1);
}

int DecodeFrame(const char* candidate, unsigned char* out, int length) {
    if (length < kFrameOverhead || candidate[0] != '{' || candidate[length - 1] != '}') return 0;
    int n = 0;
    for (int i = 1; i <= 5; ++i) {
        if (!IsDigit(candidate[i])) return 0;
        n = n * 10 + (candidate[i] - '0');
    }
    // Also bounds the output: n is at most 20473 here, and Base64 decodes to fewer bytes than it
    // takes in.
    if (n + kFrameOverhead != length || length > kReceiveBufferSize) return 0;
    return Base64Decode(candidate + 6, out, n);
}

int ScanReceiveBuffer(ReceiveBuffer& buffer, const FrameLineSink& sink) {
    char* const base = buffer.data;
    const char* cursor = base;
    int remaining = buffer.held;
    int lines = 0;
    // Each pass either moves cursor forward or returns, so the loop ends.
    for (;;) {
        const char* start = nullptr;
        int length = FindFrame(cursor, &start, remaining);
        if (length > 0) {
            const char* after = start + length;
            int decoded = DecodeFrame(start, buffer.decoded, length);
            if (decoded > 0) {
                size_t textLength =
                    strnlen(reinterpret_cast<const char*>(buffer.decoded), static_cast<size_t>(decoded));
                if (textLength > 0) {
                    sink(
                        CString(reinterpret_cast<const char*>(buffer.decoded), static_cast<int>(textLength)));
                    ++lines;
                }
                // Counts the junk before the frame as used too: in "xx{00004YWJj}yy" after is 13
                // bytes on, leaving 2 of 15.
                remaining -= static_cast<int>(after - cursor);
                cursor = after;
            } else {
                // A damaged frame costs only its opening brace.
                remaining -= static_cast<int>(start + 1 - cursor);
                // In "{00009{00004YWJj}" the first candidate spans all 17 bytes and fails its
                // length check; searching again behind its brace finds the good frame inside.
                cursor = start + 1;
            }
            continue;
        }
        if (start) {
            int tail = static_cast<int>(cursor + remaining - start);
            if (HeaderHopeless(start, tail) || tail >= kReceiveBufferSize) {
                // This "{" can never complete a frame that fits: try the next one.
                remaining -= static_cast<int>(start + 1 - cursor);
                cursor = start + 1;
                continue;
            }
            // Source and target may overlap, which memmove allows and memcpy does not.
            memmove(base, start, static_cast<size_t>(tail));
            buffer.held = tail;
            return lines;
        }
        buffer.held = 0;
        return lines;
    }
}

int ScanReceiveBuffer(ReceiveBuffer& buffer, StructGlobal& global) {
    return ScanReceiveBuffer(buffer, [&global](const CString& line) {
        EnterCriticalSection(&global.csInbound);
        // Queued before the message is posted, so the woken thread finds the line there.
        global.inbound.PushBack(line);
        PostThreadMessage(global.procThreadId.load(), WM_NET_LINES, 0, 1);
        LeaveCriticalSection(&global.csInbound);
    });
}
