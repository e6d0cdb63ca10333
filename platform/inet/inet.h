// The WinInet session, connection and request objects the update program and
// the in-process updater use, on libcurl. A session holds the settings (agent
// name, proxy, time-outs); a connection names one host and port; a request is
// one GET whose body is read in blocks.
//
// Where this differs from WinInet: redirects are never followed (a 3xx is an
// answer like any other); besides the connect time-out a request has a stall
// time-out (INTERNET_OPTION_RECEIVE_TIMEOUT: no byte for that long ends the
// transfer), so a server that stops sending cannot hang the caller; the
// object path is sent with '\' turned into '/', a leading '/', and CP936 text
// as percent-encoded UTF-8. Errors are thrown as CInternetException with the
// library's own text.
//
// Threads: every object belongs to the thread that uses it; objects of
// different sessions may be used on different threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/cstring.h"
#include "platform/base/types.h"

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;  // the system proxy (http_proxy)
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
inline constexpr DWORD INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr DWORD INTERNET_FLAG_NEED_FILE = 0x00000010;
inline constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;

// Default stall time-out of a request: no byte received for this long.
inline constexpr DWORD kInternetDefaultStallMs = 30000;

class CInternetException {
public:
    CInternetException(DWORD error, std::string text) : m_dwError(error), text_(std::move(text)) {}
    // Copies the library's text into |buffer| (cut to |size| - 1 bytes).
    BOOL GetErrorMessage(char* buffer, UINT size) const;
    const std::string& Text() const { return text_; }
    DWORD m_dwError;

private:
    std::string text_;
};

class CHttpConnection;

class CInternetSession {
public:
    // |agent| null: the program's file name.
    explicit CInternetSession(LPCSTR agent = nullptr, DWORD context = 1,
                              DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG, LPCSTR proxy = nullptr,
                              LPCSTR proxyBypass = nullptr, DWORD flags = 0);
    ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // INTERNET_OPTION_CONNECT_TIMEOUT and INTERNET_OPTION_RECEIVE_TIMEOUT in ms.
    BOOL SetOption(DWORD option, DWORD value);
    // A connection object for |server|:|port| (no traffic yet); the caller
    // owns it and must delete it before the session.
    CHttpConnection* GetHttpConnection(LPCSTR server, WORD port = 80, LPCSTR user = nullptr,
                                       LPCSTR password = nullptr);
    void Close() {}

    const std::string& Agent() const { return agent_; }
    DWORD AccessType() const { return accessType_; }
    DWORD ConnectTimeoutMs() const { return connectTimeoutMs_; }
    DWORD StallTimeoutMs() const { return stallTimeoutMs_; }

private:
    std::string agent_;
    DWORD accessType_;
    DWORD connectTimeoutMs_ = 60000;
    DWORD stallTimeoutMs_ = kInternetDefaultStallMs;
};

class CHttpFile;

class CHttpConnection {
public:
    CHttpConnection(CInternetSession& session, std::string host, WORD port);
    ~CHttpConnection() = default;
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    // A GET (only GET is offered) for |object|; the caller owns the result.
    CHttpFile* OpenRequest(LPCSTR verb, LPCSTR object, LPCSTR referer = nullptr, DWORD context = 1,
                           LPCSTR* acceptTypes = nullptr, LPCSTR version = nullptr, DWORD flags = 0);
    void Close() {}

    CInternetSession& Session() { return session_; }
    const std::string& Host() const { return host_; }
    WORD Port() const { return port_; }

private:
    CInternetSession& session_;
    std::string host_;
    WORD port_;
};

class CHttpFile {
public:
    CHttpFile(CHttpConnection& connection, std::string objectPath);
    ~CHttpFile();
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // Sends the request and waits for the answer's head. Throws
    // CInternetException when no answer arrives (refused, time-out, no route).
    BOOL SendRequest(LPCSTR headers = nullptr, DWORD headersLength = 0, void* optional = nullptr,
                     DWORD optionalLength = 0);
    BOOL QueryInfoStatusCode(DWORD& status) const;
    // HTTP_QUERY_STATUS_CODE or HTTP_QUERY_CONTENT_LENGTH as text; false when
    // the answer has no such value.
    BOOL QueryInfo(DWORD level, CString& value) const;
    // A response header by name (case-insensitive), false when absent.
    bool QueryHeader(const std::string& name, std::string* value) const;
    // Up to |count| bytes of the body; 0 at its end. Throws CInternetException
    // when the body breaks off (closed early, stalled).
    UINT Read(void* buffer, UINT count);
    void Close();

    // The path as sent ("/Updata/a%20b.dll").
    const std::string& EncodedPath() const { return encodedPath_; }

private:
    struct Transfer;
    CHttpConnection& connection_;
    std::string encodedPath_;
    std::unique_ptr<Transfer> transfer_;
};

namespace platform {
// The request path of an object name: '\' -> '/', a leading '/', CP936 to
// UTF-8, and every byte outside the unreserved set and '/' percent-encoded.
std::string EncodeObjectPath(std::string_view object);
}  // namespace platform
