/*
 * Performs HTTP GETs on libcurl behind WinInet-style calls. A session makes connections and a
 * connection makes requests; a request reads host and settings through the references it holds, so
 * both must outlive it. SendRequest builds a new Transfer and pumps it until the final head is in,
 * and Read pumps the same Transfer on for body bytes, so data moves only while the caller is
 * inside one of these two calls. The curl callbacks fill the Transfer, and the query methods look
 * at it without network traffic. A failed transfer reaches the caller as an exception through
 * Transfer::Throw.
 */
#include "platform/inet/inet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/path.h"

namespace {

// Runs curl_global_init once however many sessions are built, also when several threads build them
// together. The session constructor calls it, so it has run before a request creates its first
// handle.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A stalled body and a slow connect both arrive as CURLE_OPERATION_TIMEDOUT, so callers see one
// time-out code for either. A code without a case becomes the internal error, and only the
// exception text then tells which it was.
DWORD ErrorOf(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return ERROR_INTERNET_CONNECTION_ABORTED;
        default:
            return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

namespace platform {

std::string EncodeObjectPath(std::string_view object) {
    std::string path = Cp936ToUtf8(ToSlashes(object));
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (Unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            // The byte becomes two hex digits, high half first: a space, 0x20, gives %20. '%'
            // itself is encoded too, so a name that is already escaped is escaped again: "a%20b"
            // goes out as "a%2520b".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace platform

BOOL CInternetException::GetErrorMessage(char* buffer, UINT size) const {
    if (!buffer || size == 0) return FALSE;
    // One byte is kept for the terminator: with |size| 4, "refused" yields "ref".
    const size_t n = std::min<size_t>(text_.size(), size - 1);
    std::memcpy(buffer, text_.data(), n);
    buffer[n] = '\0';
    return TRUE;
}

// ---------------------------------------------------------------------------
CInternetSession::CInternetSession(LPCSTR agent, DWORD, DWORD accessType, LPCSTR, LPCSTR, DWORD)
    : accessType_(accessType) {
    GlobalInit();
    if (agent && *agent) {
        agent_ = agent;
    } else {
        const std::string self = platform::ProgramPath();
        const size_t slash = self.find_last_of('/');
        agent_ = slash == std::string::npos ? self : self.substr(slash + 1);
    }
}

CInternetSession::~CInternetSession() = default;

// The values are read in SendRequest, so a change reaches the next request sent and not one
// already under way.
BOOL CInternetSession::SetOption(DWORD option, DWORD value) {
    if (option == INTERNET_OPTION_CONNECT_TIMEOUT) {
        connectTimeoutMs_ = value;
        return TRUE;
    }
    if (option == INTERNET_OPTION_RECEIVE_TIMEOUT) {
        stallTimeoutMs_ = value;
        return TRUE;
    }
    return FALSE;
}

CHttpConnection* CInternetSession::GetHttpConnection(LPCSTR server, WORD port, LPCSTR, LPCSTR) {
    if (!server || !*server) return nullptr;
    return new CHttpConnection(*this, server, port);
}

CHttpConnection::CHttpConnection(CInternetSession& session, std::string host, WORD port)
    : session_(session), host_(std::move(host)), port_(port) {}

CHttpFile* CHttpConnection::OpenRequest(LPCSTR verb, LPCSTR object, LPCSTR, DWORD, LPCSTR*, LPCSTR, DWORD) {
    // A null verb counts as GET, but the compare is exact, so "get" returns null.
    if (verb && std::strcmp(verb, "GET") != 0) return nullptr;
    return new CHttpFile(*this, platform::EncodeObjectPath(object ? object : ""));
}

// ---------------------------------------------------------------------------
// One transfer on a multi handle, pumped by SendRequest and Read: the body
// waits in |body| only as far as one pump delivered it.
struct CHttpFile::Transfer {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    size_t bodyPos = 0;
    std::vector<std::pair<std::string, std::string>> head;
    long status = 0;
    bool headDone = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    char error[CURL_ERROR_SIZE] = {};

    // libcurl wants the easy handle detached from the multi handle before either is freed. This
    // runs before the members are destroyed, so the error buffer and |body| outlive the handle
    // that points at them.
    ~Transfer() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        if (headers) curl_slist_free_all(headers);
    }

    // curl aborts the transfer when a callback returns anything but the number of bytes it was
    // given.
    static size_t OnBody(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        t->headDone = true;
        t->body.append(data, size * count);
        return size * count;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // A status line starts a new head, so the fields of an interim 1xx head are dropped and
        // the queries see the final answer. The number is parsed after the first space: "HTTP/1.1
        // 302 Found" gives 302.
        if (line.rfind("HTTP/", 0) == 0) {
            t->head.clear();
            t->status = 0;
            const size_t sp = line.find(' ');
            if (sp != std::string::npos) t->status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
        } else if (line.empty()) {
            // The end of a head; an interim 1xx head is followed by another.
            if (t->status >= 200) t->headDone = true;
        } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
            size_t v = colon + 1;
            while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
            t->head.emplace_back(line.substr(0, colon), line.substr(v));
        }
        return size * count;
    }

    // Runs the transfer until |until| holds or it ends.
    template <typename Pred>
    void Pump(Pred until) {
        // Testing |until| first lets bytes that are already buffered be served without touching
        // the network.
        while (!finished && !until()) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE) {
                    finished = true;
                    result = msg->data.result;
                }
            }
            // Tested again before the poll, because what the caller waits for may have just
            // arrived and the poll could then idle for up to 100 ms.
            if (finished || until()) break;
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }

    [[noreturn]] void Throw() const {
        // curl may leave the error buffer empty; the general text for the result code is used
        // then.
        std::string text = error[0] ? error : curl_easy_strerror(result);
        throw CInternetException(ErrorOf(result), text);
    }
};

CHttpFile::CHttpFile(CHttpConnection& connection, std::string objectPath)
    : connection_(connection), encodedPath_(std::move(objectPath)) {}

// Defined here because unique_ptr needs the complete Transfer to delete it.
CHttpFile::~CHttpFile() {
    Close();
}

void CHttpFile::Close() {
    transfer_.reset();
}

BOOL CHttpFile::SendRequest(LPCSTR, DWORD, void*, DWORD) {
    // Replacing the Transfer drops an earlier answer together with its handles, so nothing of it
    // leaks into this one.
    transfer_ = std::make_unique<Transfer>();
    Transfer& t = *transfer_;
    t.easy = curl_easy_init();
    t.multi = curl_multi_init();
    if (!t.easy || !t.multi) throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "out of memory");
    CInternetSession& session = connection_.Session();
    std::string host = connection_.Host();
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    const std::string url = "http://" + host + ":" + std::to_string(connection_.Port()) + encodedPath_;
    curl_easy_setopt(t.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(t.easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(t.easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(t.easy, CURLOPT_USERAGENT, session.Agent().c_str());
    curl_easy_setopt(t.easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(session.ConnectTimeoutMs()));
    // A body that stops arriving ends the transfer instead of holding it for ever.
    const long stallSeconds = std::max<long>(1, static_cast<long>((session.StallTimeoutMs() + 999) / 1000));
    // curl counts in whole seconds, so the time-out is rounded up: 1500 ms gives 2. The minimum of
    // 1 matters because 0 would switch the check off.
    curl_easy_setopt(t.easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(t.easy, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    // Keeps libcurl from using signals for time-outs, which do not work with sessions on several
    // threads.
    curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, t.error);
    // An empty proxy string overrides the environment, which leaving the option unset would not
    // do.
    if (session.AccessType() == INTERNET_OPEN_TYPE_DIRECT) curl_easy_setopt(t.easy, CURLOPT_PROXY, "");
    // PRECONFIG: libcurl reads http_proxy (and no_proxy) from the environment itself.
    curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &t);
    curl_multi_add_handle(t.multi, t.easy);
    t.Pump([&t] { return t.headDone; });
    // Without a complete head, the pump can only have stopped because the transfer ended.
    if (!t.headDone) {
        if (t.result == CURLE_OK && t.status >= 200) {
            t.headDone = true;  // a head and no body at all
        } else {
            t.Throw();
        }
    }
    return TRUE;
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& status) const {
    if (!transfer_ || !transfer_->headDone) return FALSE;
    status = static_cast<DWORD>(transfer_->status);
    return TRUE;
}

bool CHttpFile::QueryHeader(const std::string& name, std::string* value) const {
    if (!transfer_) return false;
    for (const auto& [k, v] : transfer_->head) {
        // The first match wins. Comparing the lengths first keeps "Content" from matching
        // "Content-Length".
        if (k.size() == name.size() && strncasecmp(k.c_str(), name.c_str(), k.size()) == 0) {
            if (value) *value = v;
            return true;
        }
    }
    return false;
}

BOOL CHttpFile::QueryInfo(DWORD level, CString& value) const {
    if (!transfer_ || !transfer_->headDone) return FALSE;
    if (level == HTTP_QUERY_STATUS_CODE) {
        value.Format("%ld", transfer_->status);
        return TRUE;
    }
    if (level == HTTP_QUERY_CONTENT_LENGTH) {
        std::string v;
        if (!QueryHeader("Content-Length", &v)) return FALSE;
        value = v.c_str();
        return TRUE;
    }
    return FALSE;
}

UINT CHttpFile::Read(void* buffer, UINT count) {
    if (!transfer_ || count == 0) return 0;
    Transfer& t = *transfer_;
    t.Pump([&t] { return t.bodyPos < t.body.size(); });
    // Nothing buffered after the pump means the transfer has ended. A failure is thrown only here,
    // after the bytes that arrived before it have been handed out.
    if (t.bodyPos >= t.body.size()) {
        if (t.result != CURLE_OK) t.Throw();
        return 0;
    }
    // With 16 bytes waiting and |count| 7, three calls give 7, 7 and 2, and the third resets the
    // buffer.
    const size_t n = std::min<size_t>(count, t.body.size() - t.bodyPos);
    std::memcpy(buffer, t.body.data() + t.bodyPos, n);
    t.bodyPos += n;
    if (t.bodyPos == t.body.size()) {
        t.body.clear();
        t.bodyPos = 0;
    }
    return static_cast<UINT>(n);
}
