// Fetches files over HTTP from one update server, one at a time, and puts
// each in place of the installed file: the body goes to <target>.upg beside
// it, and only a complete answer (status 200, the whole Content-Length, and
// with a signing key set a valid "<remote path>.sig") is synced and renamed
// over the target. Anything else removes the .upg, leaves the target as it
// was, shows its message box and fails. Local paths come from the remote
// path and are confined to the program folder.
//
// Threads: one downloader per thread; the progress callback runs on the
// thread that calls DownloadFile.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/cstring.h"
#include "platform/base/types.h"

inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);

inline constexpr DWORD kDownloadConnectTimeoutMs = 30000;
inline constexpr UINT kDownloadBlockSize = 10240;
// A detached signature beside a file is exactly this long; a longer answer is refused.
inline constexpr size_t kDownloadSignatureSize = 64;

class CInternetSession;
class CHttpConnection;

using DownloadProgressCallback = void (*)(void* userData, double percent);

class CHttpDownloader {
public:
    CHttpDownloader();
    virtual ~CHttpDownloader();
    CHttpDownloader(const CHttpDownloader&) = delete;
    CHttpDownloader& operator=(const CHttpDownloader&) = delete;

    // No traffic yet: E_OUTOFMEMORY or E_FAIL when the objects cannot be made.
    HRESULT Connect(const CString& host, uint16_t port);
    void SetProgressCallback(DownloadProgressCallback callback, void* userData);
    // |remotePath| = remotePrefix + "Updata" + separator + the path relative
    // to the program folder; the local file is that relative path.
    HRESULT DownloadFile(const CString& remotePath, const CString& remotePrefix);
    HRESULT Disconnect();

    // The start-up list fetch stays silent when the host cannot be reached.
    void SetQuietConnectFailure(bool quiet) { quietConnectFailure_ = quiet; }
    // True when the last DownloadFile got no answer at all (refused,
    // unreachable, time-out): the next file would fail alike.
    bool ConnectionFailed() const { return connectionFailed_; }
    // Tests shorten the stall time-out (default 30 s).
    void SetStallTimeoutMs(DWORD ms) { stallTimeoutMs_ = ms; }

private:
    struct Body;
    HRESULT Fail(const CString& text, UINT type = 0) const;
    bool FetchSignature(const CString& remotePath, uint8_t signature[kDownloadSignatureSize]);

    CString host_;
    uint16_t port_ = 0;
    std::unique_ptr<CInternetSession> internet_;
    std::unique_ptr<CHttpConnection> connection_;
    DWORD requestFlags_;
    DownloadProgressCallback progressCallback_ = nullptr;
    void* userData_ = nullptr;
    bool quietConnectFailure_ = false;
    bool connectionFailed_ = false;
    DWORD stallTimeoutMs_ = 30000;
};

// Cuts |address| at its first "\\": the host stays in |address|, and the rest
// (from the "\\" on) is put in front of |prefix|. The index of the cut, or -1
// when there is none (both unchanged).
int SplitAtFirstBackslash(CString& address, CString& prefix);
// Every pair of backslashes becomes "/" (left to right, pairs do not overlap).
CString ReplaceDoubleBackslashes(const CString& text);
