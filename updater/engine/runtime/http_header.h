// The updater's HTTP/1.1 message object. It composes a request into a byte
// buffer and hands it to its owner connection's Send, and it parses the head
// of a response arriving in pieces (status line, header fields with lower-case
// names, content length, optional cookies and form bodies), then either waits
// for the whole body or passes it on in pieces.
//
// Bodies follow the usual rules: 1xx, 204 and 304 have none; a chunked body
// is decoded; a body with neither length nor chunking lasts until the peer
// closes. Content-length fields that disagree (several fields, or a list in
// one) make the framing ambiguous and the head is refused. Heads are parsed
// from the start again whenever more bytes arrive, so a cut head leaves no
// state behind.
#pragma once

#include <cstdint>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/name_value_list.h"
#include "updater/engine/runtime/result.h"

namespace updater {

class SocketConnection;

// Flags.
inline constexpr uint32_t HTTP_PARSE_FORM = 0x2;
inline constexpr uint32_t HTTP_PARSE_COOKIES = 0x4;
inline constexpr uint32_t HTTP_STREAM_BODY = 0x100;

enum class HttpBody {
    kNone,     // the message ends with its head
    kLength,   // content-length bytes follow
    kChunked,  // chunks follow, decoded on the way
    kToClose,  // everything up to the peer's close
};

class IHttpHeader {
public:
    IHttpHeader();
    virtual ~IHttpHeader();
    IHttpHeader(const IHttpHeader&) = delete;
    IHttpHeader& operator=(const IHttpHeader&) = delete;

    // Frees the buffers and lists, zeroes the message, flags 7.
    virtual void Clear();
    // Rewinds the buffers (blocks kept) and zeroes the message.
    virtual HRESULT Reset();
    // Takes the next part of the message from *data: a head (1: not complete
    // yet, parse again with more bytes; negative: malformed) or, while a
    // streamed body is in progress, the next piece of it. *data and *length
    // advance past the bytes taken.
    virtual HRESULT Feed(SocketConnection* owner, const char** data, int* length);
    virtual HRESULT ParseHead(const char* data, int length);
    virtual HRESULT OnStartLine(char* line, int length) = 0;
    virtual HRESULT ParseCookies();
    virtual HRESULT ParseForm(const char* body, int length);
    virtual HRESULT OnBodyStart(const char* data, int available);
    virtual HRESULT OnBodyData(const char* data, int length);

    // The peer closed after |length| bytes of a message that began at |data|
    // (its head included): a body that lasts to the close ends here. 0 when
    // the message is now complete, E_FAIL when it was cut short.
    HRESULT FeedEnd(const char* data, int length);

    // True while a message has begun and its body is not complete.
    bool InProgress() const;

    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    SocketConnection* Owner() const { return owner_; }
    void SetOwner(SocketConnection* owner) { owner_ = owner; }

    const char* HeadStart() const { return headStart_; }
    // Message lengths count in 64 bits: a body without a length (chunked or
    // to the close) may pass 2 GiB.
    int64_t TotalLength() const { return totalLength_; }
    int32_t HeadLength() const { return headLength_; }
    const char* BodyStart() const { return bodyStart_; }
    int64_t ContentLength() const { return contentLength_; }
    int64_t Consumed() const { return consumed_; }
    HttpBody BodyKind() const { return body_; }
    // The piece the last Feed took and its offset into the (decoded) body.
    const char* LastPiece() const { return lastPiece_; }
    int32_t LastPieceLength() const { return lastPieceLength_; }
    int64_t LastPieceOffset() const { return lastPieceOffset_; }
    // Decoded body bytes passed on so far.
    int64_t BodyReceived() const { return bodyReceived_; }

    const NameValueList& Fields() const { return fields_; }
    const NameValueList& Form() const { return form_; }
    const NameValueList& Cookies() const { return cookies_; }
    // The value of a header field by its lower-case name, or null.
    const char* Field(const char* name) const { return fields_.Find(name); }

protected:
    // Forgets what the last response said (a new one begins); the request
    // being composed is not touched.
    virtual void ResetResponse() {}
    // Decides the body of the message once the head is known.
    virtual HttpBody BodyOf(bool chunked, bool hasLength) const;
    // The chunk decoder: consumes framing bytes and returns in *piece and
    // *pieceLength at most one run of body bytes. Returns the raw bytes taken,
    // or -1 on malformed framing.
    int ChunkStep(const char* data, int length, const char** piece, int* pieceLength);
    // Decodes a whole chunked body into the body buffer: 1 when incomplete.
    HRESULT DecodeWholeChunked(const char* data, int length);
    // The whole body is here: parses it as a form when asked. A body that is
    // no form still completes the message (0).
    HRESULT OnWholeBody(const char* data, int length);

    uint32_t flags_ = HTTP_STREAM_BODY;
    SocketConnection* owner_ = nullptr;
    ByteBuffer lines_;
    ByteBuffer cookieBuffer_;
    ByteBuffer formBuffer_;
    ByteBuffer bodyBuffer_;  // a decoded chunked body awaited whole
    const char* headStart_ = nullptr;
    int64_t totalLength_ = 0;
    int32_t headLength_ = 0;
    const char* bodyStart_ = nullptr;
    int64_t contentLength_ = 0;
    int64_t consumed_ = 0;
    const char* lastPiece_ = nullptr;
    int32_t lastPieceLength_ = 0;
    int64_t lastPieceOffset_ = 0;
    int64_t bodyReceived_ = 0;
    HttpBody body_ = HttpBody::kNone;
    bool begun_ = false;
    NameValueList fields_;
    NameValueList form_;
    NameValueList cookies_;

    // Chunk decoder state.
    int chunkState_ = 0;
    int64_t chunkLeft_ = 0;
    int32_t chunkDigits_ = 0;
    int32_t chunkLine_ = 0;
    bool chunkDone_ = false;
};

class HttpHeader : public IHttpHeader {
public:
    HttpHeader() = default;

    void Clear() override;
    HRESULT Reset() override;
    HRESULT OnStartLine(char* line, int length) override;

    // Request composing. A path or value with a control byte is refused with
    // E_INVALIDARG and makes SendRequest refuse the request as well; blanks
    // and bytes from 0x80 in a path are percent-encoded.
    HRESULT BeginRequest(const char* path, const char* method);
    HRESULT AddHeader(const char* name, const char* value);
    // Ends the head (adding Content-Length and Content-Type when a content
    // type is given, then the body) and sends the whole buffer through the owner.
    HRESULT SendRequest(const void* body, int length, const char* contentType);
    // Sends the buffer as composed (the caller wrote the empty line).
    HRESULT SendComposed();
    ByteBuffer& RequestBuffer() { return request_; }
    // The first error of the request being composed, 0 when none.
    HRESULT ComposeError() const { return composeError_; }

    // Texts of at most 49 characters; null empties them. The host, when set,
    // goes into every request's Host line.
    void SetUrlPrefix(const char* text);
    void SetUserAgent(const char* text);
    void SetHost(const char* text);
    const char* UrlPrefix() const { return urlPrefix_; }
    const char* UserAgent() const { return userAgent_; }
    const char* Host() const { return host_; }

    int32_t StatusCode() const { return statusCode_; }
    const char* Reason() const { return reason_ ? reason_ : ""; }
    // "1.1" from "HTTP/1.1" ("" before a status line).
    const char* Version() const { return version_; }
    // The response asks to end the connection after it: a "close" token in
    // its connection field, HTTP/1.0 without "keep-alive", or a body that
    // lasts to the close.
    bool CloseAfterResponse() const;

protected:
    void ResetResponse() override;
    HttpBody BodyOf(bool chunked, bool hasLength) const override;

private:
    ByteBuffer request_;
    HRESULT composeError_ = S_OK;
    char urlPrefix_[50] = {};
    char userAgent_[50] = {};
    char host_[64] = {};
    char version_[16] = {};
    int32_t statusCode_ = 0;
    const char* reason_ = nullptr;
};

// True when the comma-separated |list| holds |token|, compared without case.
bool HasHttpToken(const char* list, const char* token);

}  // namespace updater
