/*
 * Parses HTTP messages from a receive buffer and composes requests. Feed hands a new message to
 * ParseHead, which copies the head, splits it into fields and chooses how the body is delimited;
 * later calls take body pieces until the message is complete. S_FALSE means that nothing was taken
 * and that the same bytes must be offered again with more behind them. HttpHeader adds the status
 * line, the response body rules and the request side, where BeginRequest, AddHeader and
 * SendRequest are called in that order and the first two leave errors for the send to report.
 */
#include "updater/engine/runtime/http_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "updater/engine/runtime/socket.h"
#include "updater/engine/runtime/url_coding.h"

namespace updater {

namespace {

constexpr int kMaxChunkLine = 4096;  // a size line with its extensions
constexpr int kMaxTrailer = 20480;   // all trailer lines together
constexpr int64_t kMaxLength = std::numeric_limits<int64_t>::max();

// States of ChunkStep, kept between calls so that the input may be cut at any byte. A chunk runs
// kSize, perhaps kExt, kData, kDataEnd and back to kSize; a size of zero leads to the trailer
// states instead.
enum ChunkState { kSize, kExt, kData, kDataEnd, kTrailerStart, kTrailerLine };

bool IsBlank(char c) {
    return c == ' ';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes an unsigned byte so that values from 0x80 up do not count as control characters. A tab
// does count.
bool IsControl(uint8_t c) {
    return c < 0x20 || c == 0x7F;
}

// Cuts text that does not fit, keeping the last byte for the terminator; null gives an empty
// field. The size must be at least 1.
void CopyText(char* field, size_t size, const char* text) {
    if (!text) {
        field[0] = 0;
        return;
    }
    size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(field, text, n);
    field[n] = 0;
}

// Leading blanks, then decimal digits (what follows them is ignored, as atoi
// does); false without a digit or on overflow.
bool ReadLength(const char* text, int64_t* value) {
    while (*text == ' ') ++text;
    if (*text < '0' || *text > '9') return false;
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        int digit = *text - '0';
        // Tests before multiplying, so v never overflows. With v at 922337203685477580 a further 7
        // gives exactly the maximum and passes; for an 8 the bound drops to ...579 and the value
        // is refused.
        if (v > (kMaxLength - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// The length named by every content-length field: each field may hold a
// comma-separated list, and every value must be the same. S_FALSE without a
// field, E_FAIL for a bad or a differing value.
HRESULT ReadContentLength(const NameValueList& fields, int64_t* value) {
    bool found = false;
    for (int i = 0; i < fields.Count(); ++i) {
        // ParseHead stores names in lower case, so an exact comparison is enough.
        if (std::strcmp(fields[i].name, "content-length") != 0) continue;
        for (const char* p = fields[i].value;;) {
            int64_t v;
            // "5, 5" is accepted as 5 while "5, 6" fails. A trailing comma fails too, because no
            // digit follows it.
            if (!ReadLength(p, &v)) return E_FAIL;
            if (found && v != *value) return E_FAIL;
            *value = v;
            found = true;
            p = std::strchr(p, ',');
            if (!p) break;
            ++p;
        }
    }
    return found ? S_OK : S_FALSE;
}

}  // namespace

// Compares whole list items without regard to case: "keep-alive, Close" contains "close", but
// "closed" does not. A null list is allowed, so the result of a field lookup can be passed in
// directly.
bool HasHttpToken(const char* list, const char* token) {
    if (!list || !token) return false;
    size_t n = std::strlen(token);
    const char* p = list;
    while (*p) {
        while (*p == ' ' || *p == ',' || *p == '\t') ++p;
        const char* start = p;
        while (*p && *p != ',') ++p;
        const char* end = p;
        while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
        if (static_cast<size_t>(end - start) == n && strncasecmp(start, token, n) == 0) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// IHttpHeader

IHttpHeader::IHttpHeader() = default;
IHttpHeader::~IHttpHeader() = default;

// Frees the buffers that Reset merely rewinds. Reset also leaves flags_ alone, so the chosen mode
// lasts from message to message until Clear puts back 7.
void IHttpHeader::Clear() {
    lines_.Free();
    cookieBuffer_.Free();
    formBuffer_.Free();
    bodyBuffer_.Free();
    fields_.Free();
    form_.Free();
    cookies_.Free();
    Reset();
    flags_ = 7;
}

// Prepares for the next message. The pointers are dropped because they refer to the buffer of an
// earlier Feed or to bodyBuffer_, which is being rewound.
HRESULT IHttpHeader::Reset() {
    lines_.Rewind();
    cookieBuffer_.Rewind();
    formBuffer_.Rewind();
    bodyBuffer_.Rewind();
    fields_.Clear();
    form_.Clear();
    cookies_.Clear();
    headStart_ = bodyStart_ = lastPiece_ = nullptr;
    totalLength_ = headLength_ = contentLength_ = consumed_ = lastPieceLength_ = 0;
    lastPieceOffset_ = bodyReceived_ = 0;
    body_ = HttpBody::kNone;
    begun_ = false;
    chunkState_ = kSize;
    chunkLeft_ = 0;
    chunkDigits_ = chunkLine_ = 0;
    chunkDone_ = false;
    return S_OK;
}

// Tells whether body bytes of a parsed message are still due. A body that runs to the close stays
// in progress, as its bytes cannot show where it ends.
bool IHttpHeader::InProgress() const {
    if (!begun_) return false;
    switch (body_) {
        case HttpBody::kNone:
            return false;
        case HttpBody::kLength:
            return consumed_ < totalLength_;
        case HttpBody::kChunked:
            return !chunkDone_;
        case HttpBody::kToClose:
            return true;
    }
    return false;
}

// Chunked framing takes precedence over a length, and a message with neither has no body.
// HttpHeader answers this differently for responses.
HttpBody IHttpHeader::BodyOf(bool chunked, bool hasLength) const {
    if (chunked) return HttpBody::kChunked;
    return hasLength ? HttpBody::kLength : HttpBody::kNone;
}

// Takes one piece of input and moves *data and *length past it. What is left may belong to the
// next message, so the caller goes on calling while bytes remain. On S_FALSE or a failure both
// stay where they were.
HRESULT IHttpHeader::Feed(SocketConnection* owner, const char** data, int* length) {
    if ((flags_ & HTTP_STREAM_BODY) && InProgress()) {
        owner_ = owner;
        headStart_ = bodyStart_ = nullptr;
        lastPieceOffset_ = bodyReceived_;
        const char* piece = *data;
        int n = 0;
        int taken = 0;
        if (body_ == HttpBody::kChunked) {
            // A step may consume framing alone, which leaves n at 0 and reports an empty piece.
            taken = ChunkStep(*data, *length, &piece, &n);
            if (taken < 0) return E_FAIL;
        } else {
            // Stops at the declared end; bytes beyond it are the start of the next message.
            n = body_ == HttpBody::kLength
                    ? static_cast<int>(std::min<int64_t>(*length, totalLength_ - consumed_))
                    : *length;
            taken = n;
        }
        HRESULT r = S_OK;
        if (n > 0) {
            r = OnBodyData(piece, n);
            if (Failed(r)) return r;
        }
        if (body_ == HttpBody::kChunked) consumed_ += taken - n;  // framing; OnBodyData counted the data
        // Without a declared length the total is simply what has been taken so far.
        if (body_ != HttpBody::kLength) totalLength_ = consumed_;
        bodyReceived_ += n;
        lastPiece_ = piece;
        lastPieceLength_ = n;
        *data += taken;
        *length -= taken;
        return r;
    }
    // Only the message side: the owner may be composing its next request.
    IHttpHeader::Reset();
    ResetResponse();
    owner_ = owner;
    HRESULT r = ParseHead(*data, *length);
    // begun_ is still false here, so the next call parses from the status line again.
    if (r != S_OK) return r;
    begun_ = true;
    lastPiece_ = *data;
    lastPieceLength_ = static_cast<int32_t>(consumed_);  // at most *length
    lastPieceOffset_ = 0;
    // Body bytes that came with the head count as received, so the next piece gets the right
    // offset. With a 40-byte head, a length of 100 and 100 bytes in the buffer, consumed_ is 100,
    // this is 60, and the next piece starts at 60.
    if (body_ == HttpBody::kLength && (flags_ & HTTP_STREAM_BODY)) bodyReceived_ = consumed_ - headLength_;
    *data += lastPieceLength_;
    *length -= lastPieceLength_;
    return S_OK;
}

// Works on a copy in lines_, where terminators replace colons and line ends, so the input stays
// unchanged and can be offered again if the head is incomplete.
HRESULT IHttpHeader::ParseHead(const char* data, int length) {
    if (!data || length <= 0) return S_FALSE;
    headStart_ = data;
    if (!lines_.Reserve(static_cast<uint32_t>(length) + 1)) return E_OUTOFMEMORY;
    lines_.Rewind();
    // Each byte read writes at most one byte, as a zero replaces a colon or line end and a
    // carriage return is dropped. The block is therefore large enough from the start and need not
    // grow while pointers into it are in use.
    char* out = reinterpret_cast<char*>(lines_.Extend(static_cast<uint32_t>(length) + 1));
    char* w = out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    const uint8_t* end = p + length;

    // Status line.
    char* line = w;
    for (;;) {
        if (p == end) return S_FALSE;
        uint8_t c = *p++;
        // Carriage returns are skipped wherever they stand, so a bare line feed also ends a line.
        if (c == '\r') continue;
        if (c == '\n') break;
        if (c < 0x20) return E_FAIL;
        *w++ = static_cast<char>(c);
    }
    *w++ = 0;
    // Called as soon as the first line is complete, so the status may be set although the head
    // still turns out to be partial.
    HRESULT r = OnStartLine(line, static_cast<int>(w - line - 1));
    if (Failed(r)) return r;

    // Header lines up to the empty line.
    for (;;) {
        char* name = w;
        char* value = nullptr;
        for (;;) {
            if (p == end) {
                // No fields remain from a partial head; the next attempt reads them all again.
                fields_.Clear();
                return S_FALSE;
            }
            uint8_t c = *p++;
            if (c == '\r') continue;
            if (c == '\n') break;
            if (c < 0x20) return E_FAIL;
            // The first colon alone separates: "Host: a:80" becomes "host" and "a:80".
            if (!value && c == ':') {
                *w++ = 0;
                while (p < end && IsBlank(static_cast<char>(*p))) ++p;
                value = w;
                continue;
            }
            // Names are put into lower case, which is why lookups use lower-case names. Values
            // keep their case.
            if (!value && c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + ('a' - 'A'));
            *w++ = static_cast<char>(c);
        }
        if (w == name && !value) break;  // the empty line ends the head
        *w++ = 0;
        // A line without a colon is dropped without failing the message.
        if (value) fields_.Add(name, value, -1);
    }

    headLength_ = static_cast<int32_t>(p - reinterpret_cast<const uint8_t*>(data));
    if (flags_ & HTTP_PARSE_COOKIES) {
        r = ParseCookies();
        if (Failed(r)) return r;
    }
    // With chunked framing the length fields are not even read, so a malformed one does no harm
    // there.
    bool chunked = HasHttpToken(fields_.Find("transfer-encoding"), "chunked");
    contentLength_ = 0;
    bool hasLength = false;
    if (!chunked) {
        r = ReadContentLength(fields_, &contentLength_);
        if (Failed(r)) return r;
        hasLength = r == S_OK;
    }
    body_ = BodyOf(chunked, hasLength);
    // BodyOf may overrule a length field. A 304 with "Content-Length: 5" has no body, and without
    // this line the next five bytes would be counted as part of it.
    if (body_ != HttpBody::kLength) contentLength_ = 0;
    // Keeps the sum of head and body below from overflowing.
    if (contentLength_ > kMaxLength - headLength_) return E_FAIL;
    consumed_ = headLength_;
    totalLength_ = headLength_ + contentLength_;
    bodyStart_ = data + headLength_;
    int after = length - headLength_;

    switch (body_) {
        case HttpBody::kNone:
            return S_OK;
        case HttpBody::kLength:
            return OnBodyStart(bodyStart_, static_cast<int>(std::min<int64_t>(contentLength_, after)));
        case HttpBody::kChunked:
            if (flags_ & HTTP_STREAM_BODY) return S_OK;  // the chunks come through Feed
            return DecodeWholeChunked(bodyStart_, after);
        case HttpBody::kToClose:
            return (flags_ & HTTP_STREAM_BODY) ? S_OK : S_FALSE;  // whole: FeedEnd completes it
    }
    return S_OK;
}

// To be called when the peer has closed. For a whole body that runs to the close, the data must
// hold the message from its first byte, because ParseHead has returned S_FALSE for it so far and
// taken nothing.
HRESULT IHttpHeader::FeedEnd(const char* data, int length) {
    if (body_ == HttpBody::kToClose) {
        if (flags_ & HTTP_STREAM_BODY) return S_OK;
        // Whole-body mode: the message is everything after the head.
        if (headLength_ <= 0 || headLength_ > length) return E_FAIL;
        contentLength_ = length - headLength_;
        bodyStart_ = data + headLength_;
        consumed_ = totalLength_ = length;
        bodyReceived_ = contentLength_;
        body_ = HttpBody::kLength;
        return OnWholeBody(bodyStart_, length - headLength_);
    }
    // A length or chunked body cut off by the close is an error.
    return InProgress() ? E_FAIL : S_OK;
}

// Consumes framing up to and including at most one run of body bytes, and returns the number of
// bytes taken or -1 for bad framing. The piece points into the input, so nothing is copied.
int IHttpHeader::ChunkStep(const char* data, int length, const char** piece, int* pieceLength) {
    *piece = data;
    *pieceLength = 0;
    int i = 0;
    while (i < length && !chunkDone_) {
        char c = data[i];
        switch (chunkState_) {
            case kSize:
            case kExt:
                ++i;
                // Size digits and extensions share this count, which bounds a line that never ends
                // even when it arrives in small parts.
                if (++chunkLine_ > kMaxChunkLine) return -1;
                if (c == '\r') break;
                if (c == '\n') {
                    if (chunkDigits_ == 0) return -1;
                    chunkLine_ = 0;
                    chunkDigits_ = 0;
                    // chunkLeft_ holds the size just read; zero marks the last chunk, after which
                    // trailer lines may follow.
                    chunkState_ = chunkLeft_ == 0 ? kTrailerStart : kData;
                    break;
                }
                if (chunkState_ == kExt) {
                    if (static_cast<uint8_t>(c) < 0x20 && c != '\t') return -1;
                    break;
                }
                if (HexValue(c) >= 0) {
                    // Up to the bound, shifting by one digit and adding 15 still gives at most the
                    // maximum. "1a" is built as 1, then 1 * 16 + 10 = 26.
                    if (chunkLeft_ > (kMaxLength >> 4)) return -1;  // the next digit would overflow
                    chunkLeft_ = chunkLeft_ * 16 + HexValue(c);
                    ++chunkDigits_;
                } else if ((c == ';' || c == ' ' || c == '\t') && chunkDigits_ > 0) {
                    chunkState_ = kExt;
                } else {
                    return -1;
                }
                break;
            case kData: {
                // A chunk may be larger than the input at hand. With 1024 bytes due and 10
                // present, 10 are delivered and 1014 stay due for the next call.
                int n = static_cast<int>(std::min<int64_t>(chunkLeft_, length - i));
                *piece = data + i;
                *pieceLength = n;
                chunkLeft_ -= n;
                i += n;
                if (chunkLeft_ == 0) chunkState_ = kDataEnd;
                return i;  // one run of body bytes per step
            }
            case kDataEnd:
                ++i;
                if (c == '\r') break;
                // Nothing but a line end may follow the data; anything else means that the size
                // was wrong.
                if (c != '\n') return -1;
                chunkState_ = kSize;
                chunkLeft_ = 0;
                break;
            case kTrailerStart:
            case kTrailerLine:
                ++i;
                // Not set back between lines, so the limit holds for the trailer as a whole.
                if (++chunkLine_ > kMaxTrailer) return -1;
                if (c == '\r') break;
                if (c == '\n') {
                    // A line end right at the start of a line is the empty line that closes the
                    // message. The loop then stops, leaving the bytes of a following message
                    // untouched.
                    if (chunkState_ == kTrailerStart) chunkDone_ = true;
                    chunkState_ = kTrailerStart;
                    break;
                }
                if (static_cast<uint8_t>(c) < 0x20) return -1;
                chunkState_ = kTrailerLine;
                break;
        }
    }
    return i;
}

// Decodes the complete body in one go and returns S_FALSE if the input runs out first. Each
// attempt starts again at the first chunk, which relies on Feed having reset the chunk state.
HRESULT IHttpHeader::DecodeWholeChunked(const char* data, int length) {
    bodyBuffer_.Rewind();
    int used = 0;
    while (!chunkDone_) {
        if (used >= length) return S_FALSE;
        const char* piece;
        int n;
        int taken = ChunkStep(data + used, length - used, &piece, &n);
        if (taken < 0) return E_FAIL;
        if (n > 0) bodyBuffer_.Append(piece, static_cast<uint32_t>(n));
        used += taken;
    }
    // From here the body is the decoded copy, not the input. For chunks of 3 and 4 bytes and the
    // closing one, contentLength_ is 7 while 22 raw bytes count as consumed.
    bodyStart_ = reinterpret_cast<const char*>(bodyBuffer_.Begin());
    contentLength_ = bodyBuffer_.Size();
    consumed_ = totalLength_ = headLength_ + used;
    bodyReceived_ = contentLength_;
    body_ = HttpBody::kNone;  // complete: nothing more belongs to this message
    return OnWholeBody(bodyStart_, static_cast<int>(bodyBuffer_.Size()));
}

HRESULT IHttpHeader::OnWholeBody(const char* data, int length) {
    if (!(flags_ & HTTP_PARSE_FORM) || length <= 0) return S_OK;
    HRESULT r = ParseForm(data, length);
    return Failed(r) ? r : S_OK;  // 1 only says that no form field was found
}

// The caller has capped the available count at contentLength_, so a smaller count means that part
// of the body is missing. Streaming counts what is there and leaves the rest to Feed; whole-body
// mode asks for more input.
HRESULT IHttpHeader::OnBodyStart(const char* data, int available) {
    if (available < contentLength_) {
        if (flags_ & HTTP_STREAM_BODY) {
            consumed_ += available;
            return S_OK;
        }
        return S_FALSE;
    }
    consumed_ += contentLength_;
    return OnWholeBody(data, static_cast<int>(contentLength_));  // at most |available|
}

// Feed relies on this to add the data bytes to consumed_, which decides when a body of known
// length is complete.
HRESULT IHttpHeader::OnBodyData(const char* /*data*/, int length) {
    consumed_ += length;
    return S_OK;
}

// Splits "a=1; b=2" into a/1 and b/2, working on a copy because terminators are written into the
// text. An item without an equals sign fails, and ParseHead then rejects the message; a missing
// cookie field gives S_FALSE, which does not.
HRESULT IHttpHeader::ParseCookies() {
    const char* text = fields_.Find("cookie");
    if (!text) return S_FALSE;
    cookieBuffer_.Rewind();
    cookies_.Clear();
    uint8_t* copy = cookieBuffer_.AppendText(text);
    if (!copy) return E_OUTOFMEMORY;
    char* p = reinterpret_cast<char*>(cookieBuffer_.Begin());
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        char* item = p;
        while (*p && *p != ';') ++p;
        if (*p) *p++ = 0;
        // The first equals sign separates, so "t=a=b" has the value "a=b".
        char* eq = std::strchr(item, '=');
        if (!eq) return E_FAIL;
        for (char* q = item; *q; ++q)
            if (static_cast<uint8_t>(*q) < 0x20) return E_FAIL;
        *eq = 0;
        char* value = eq + 1;
        while (*value == ' ') ++value;
        cookies_.Add(item, value, -1);
    }
    return S_OK;
}

HRESULT IHttpHeader::ParseForm(const char* body, int length) {
    formBuffer_.Rewind();
    form_.Clear();
    const char* type = fields_.Find("content-type");
    // A substring match, so parameters after the type are allowed.
    if (type && std::strstr(type, "application/x-www-form-urlencoded") && length > 0) {
        formBuffer_.Append(body, static_cast<uint32_t>(length));
        // Appends the terminating zero, as the body itself carries none.
        formBuffer_.Append("", 1);
        SplitQuery(form_, reinterpret_cast<char*>(formBuffer_.Begin()));
    }
    return form_.Count() == 0 ? S_FALSE : S_OK;
}

// ---------------------------------------------------------------------------
// HttpHeader

void HttpHeader::Clear() {
    // Unlike Reset, this also forgets the URL prefix, user agent and host.
    IHttpHeader::Clear();
    request_.Free();
    composeError_ = S_OK;
    urlPrefix_[0] = userAgent_[0] = host_[0] = version_[0] = 0;
    statusCode_ = 0;
    reason_ = nullptr;
}

HRESULT HttpHeader::Reset() {
    IHttpHeader::Reset();
    ResetResponse();
    request_.Rewind();
    composeError_ = S_OK;
    return S_OK;
}

// Touches the response side alone, so Feed can start a new message without disturbing request_.
// reason_ must go because it points into lines_, which is reused.
void HttpHeader::ResetResponse() {
    statusCode_ = 0;
    reason_ = nullptr;
    version_[0] = 0;
}

// Splits "HTTP/1.1 200 OK" into version "1.1", code 200 and reason "OK". A line without the
// "HTTP/" prefix or without a code fails the message.
HRESULT HttpHeader::OnStartLine(char* line, int length) {
    char* p = line;
    char* end = line + length;
    while (p < end && *p == ' ') ++p;
    if (end - p < 5 || std::strncmp(p, "HTTP/", 5) != 0) return E_FAIL;
    p += 5;
    char* version = p;
    while (p < end && *p != ' ') {
        if (static_cast<uint8_t>(*p) < 0x20 || static_cast<uint8_t>(*p) > 0x7E) return E_FAIL;
        ++p;
    }
    size_t versionLength = std::min<size_t>(static_cast<size_t>(p - version), sizeof(version_) - 1);
    std::memcpy(version_, version, versionLength);
    version_[versionLength] = 0;
    while (p < end && *p == ' ') ++p;
    int code = 0;
    int digits = 0;
    // The loop stops once the code passes 65535, so it reaches 655359 at most and cannot overflow
    // before the range check.
    while (p < end && *p >= '0' && *p <= '9' && code <= 65535) {
        code = code * 10 + (*p++ - '0');
        ++digits;
    }
    if (digits == 0 || code < 1 || code > 65535) return E_FAIL;
    while (p < end && *p == ' ') ++p;
    statusCode_ = code;
    // Points into the line rather than copying it, so it lasts until the next message is parsed.
    reason_ = p;
    return S_OK;
}

HttpBody HttpHeader::BodyOf(bool chunked, bool hasLength) const {
    // These statuses have no body whatever their fields say, so the next message starts directly
    // after the head, as with a 100 followed by the real answer.
    if ((statusCode_ >= 100 && statusCode_ < 200) || statusCode_ == 204 || statusCode_ == 304)
        return HttpBody::kNone;
    if (chunked) return HttpBody::kChunked;
    // A response with neither chunks nor a length is ended by the close of the connection.
    return hasLength ? HttpBody::kLength : HttpBody::kToClose;
}

// Version 1.0 closes unless keep-alive is named, other versions stay open unless close is named,
// and a body that runs to the close leaves no connection to reuse.
bool HttpHeader::CloseAfterResponse() const {
    const char* connection = Field("connection");
    if (HasHttpToken(connection, "close")) return true;
    if (std::strcmp(version_, "1.0") == 0 && !HasHttpToken(connection, "keep-alive")) return true;
    return body_ == HttpBody::kToClose;
}

void HttpHeader::SetUrlPrefix(const char* text) {
    CopyText(urlPrefix_, sizeof(urlPrefix_), text);
}

void HttpHeader::SetUserAgent(const char* text) {
    CopyText(userAgent_, sizeof(userAgent_), text);
}

void HttpHeader::SetHost(const char* text) {
    CopyText(host_, sizeof(host_), text);
}

// Starts a new request and forgets an earlier composing error. Method and path are checked before
// anything is written, so a refused request leaves the buffer empty.
HRESULT HttpHeader::BeginRequest(const char* path, const char* method) {
    request_.Rewind();
    composeError_ = S_OK;
    if (!path || !*path || !method || !*method) return composeError_ = E_INVALIDARG;
    for (const char* m = method; *m; ++m)
        if (*m <= ' ' || static_cast<uint8_t>(*m) >= 0x7F) return composeError_ = E_INVALIDARG;
    for (const char* q = path; *q; ++q)
        if (IsControl(static_cast<uint8_t>(*q))) return composeError_ = E_INVALIDARG;
    request_.AppendString(method);
    request_.Append(" ", 1);
    request_.AppendString(urlPrefix_);
    for (const uint8_t* q = reinterpret_cast<const uint8_t*>(path); *q; ++q) {
        // "/a b" is sent as "/a%20b". A percent sign passes unchanged, so a path that is already
        // encoded is not encoded twice.
        if (*q == ' ' || *q >= 0x80)
            request_.AppendFormat("%%%02X", *q);
        else
            request_.Append(q, 1);
    }
    request_.AppendString(" HTTP/1.1\r\n");
    if (host_[0]) AddHeader("Host", host_);
    if (userAgent_[0]) AddHeader("User-Agent", userAgent_);
    return composeError_;
}

// Refuses line breaks and other control characters, which could otherwise start another header
// line. The error stays in composeError_ even if later calls succeed, so callers may ignore the
// result and rely on the send.
HRESULT HttpHeader::AddHeader(const char* name, const char* value) {
    if (!name || !*name || !value) return composeError_ = E_INVALIDARG;
    for (const char* q = name; *q; ++q)
        if (IsControl(static_cast<uint8_t>(*q)) || *q == ' ' || *q == ':')
            return composeError_ = E_INVALIDARG;
    for (const char* q = value; *q; ++q)
        if (IsControl(static_cast<uint8_t>(*q))) return composeError_ = E_INVALIDARG;
    request_.AppendString(name);
    request_.Append(": ", 2);
    request_.AppendString(value);
    request_.Append("\r\n", 2);
    return S_OK;
}

// Ends the head and sends it. Without a content type the body is ignored and no length is written;
// a negative length counts as zero.
HRESULT HttpHeader::SendRequest(const void* body, int length, const char* contentType) {
    if (contentType) {
        char number[16];
        std::snprintf(number, sizeof(number), "%d", std::max(length, 0));
        AddHeader("Content-Length", number);
        AddHeader("Content-Type", contentType);
    }
    request_.Append("\r\n", 2);
    if (contentType && body && length > 0) request_.Append(body, static_cast<uint32_t>(length));
    return SendComposed();
}

// The one place where composing errors stop a request: after any failed step nothing is handed to
// the owner.
HRESULT HttpHeader::SendComposed() {
    if (Failed(composeError_)) return composeError_;
    if (!owner_) return E_FAIL;
    return owner_->Send(request_.Begin(), static_cast<int>(request_.Size()), 0, 0, 0);
}

}  // namespace updater
