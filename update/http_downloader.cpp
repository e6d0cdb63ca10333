/*
 * Downloads files by HTTP GET and installs each under the program folder. Connect makes the
 * session and connection that DownloadFile and FetchSignature share, so it has to succeed first;
 * without it DownloadFile fails at once. DownloadFile then works in a fixed order: answer status,
 * local path, body, length, file mode, signature, rename, so that the installed file is touched by
 * the last step alone. The two string functions at the end rewrite addresses with backslashes and
 * use no downloader state.
 */
#include "update/http_downloader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/base/codepage.h"
#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/base/signature.h"
#include "platform/inet/inet.h"
#include "platform/ui/winuser.h"
#include "update/build_settings.h"

namespace {

constexpr size_t kUpdataLength = 6;  // "Updata"

// The one text for the local failures of DownloadFile, from a refused path to a failed rename. For
// a refused path it gets the relative name, since there is no full target yet.
CString WriteErrorText(const std::string& target) {
    CString text;
    text.Format("写文件%s错误！\n文件正在使用中，请先关闭程序！", target.c_str());
    return text;
}

// The local file of |relative| (one leading separator dropped), confined to
// the program folder.
bool LocalTarget(const CString& relative, std::string* out) {
    std::string path = platform::ToSlashes(relative.str());
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    return platform::ConfinedPath(platform::ProgramDir(), path, out);
}

}  // namespace

// Redirects are not followed, so a 301 reaches DownloadFile as a status and is refused there like
// an error page.
CHttpDownloader::CHttpDownloader()
    : requestFlags_(INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_AUTO_REDIRECT |
                    INTERNET_FLAG_NEED_FILE) {}

CHttpDownloader::~CHttpDownloader() {
    connection_.reset();
    internet_.reset();
}

HRESULT CHttpDownloader::Connect(const CString& host, uint16_t port) {
    host_ = host;
    port_ = port;
    internet_ = std::make_unique<CInternetSession>(nullptr, 1, INTERNET_OPEN_TYPE_PRECONFIG);
    internet_->SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, kDownloadConnectTimeoutMs);
    // The stall time-out is copied into the session here, so SetStallTimeoutMs has to be called
    // before Connect to have an effect.
    internet_->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, stallTimeoutMs_);
    connection_.reset(internet_->GetHttpConnection(host.GetString(), port));
    return connection_ ? 0 : E_FAIL;
}

void CHttpDownloader::SetProgressCallback(DownloadProgressCallback callback, void* userData) {
    progressCallback_ = callback;
    userData_ = userData;
}

HRESULT CHttpDownloader::Disconnect() {
    connection_.reset();
    internet_.reset();
    return 0;
}

// Returns E_FAIL after showing the box, so a caller can end with "return Fail(...)". Clean up
// before calling it.
HRESULT CHttpDownloader::Fail(const CString& text, UINT type) const {
    ::MessageBox(nullptr, text.GetString(), nullptr, MB_OK | type);
    return E_FAIL;
}

// Shows no box of its own: each failure is a plain false, and DownloadFile turns it into one
// signature message. The request uses the same connection as the file, whose body has been read
// and closed by then.
bool CHttpDownloader::FetchSignature(const CString& remotePath, uint8_t signature[kDownloadSignatureSize]) {
    const CString sigPath = remotePath + ".sig";
    std::unique_ptr<CHttpFile> file(
        connection_->OpenRequest("GET", sigPath.GetString(), nullptr, 1, nullptr, nullptr, requestFlags_));
    if (!file) return false;
    try {
        file->SendRequest();
        DWORD status = 0;
        if (!file->QueryInfoStatusCode(status) || status != 200) return false;
        std::string bytes;
        char block[128];
        while (const UINT n = file->Read(block, sizeof block)) {
            bytes.append(block, n);
            // Checked after every block, so an overlong answer is dropped early: at most 64 + 128
            // = 192 bytes are ever held.
            if (bytes.size() > kDownloadSignatureSize) return false;
        }
        if (bytes.size() != kDownloadSignatureSize) return false;
        std::copy(bytes.begin(), bytes.end(), signature);
        return true;
    } catch (const CInternetException&) {
        return false;
    }
}

HRESULT CHttpDownloader::DownloadFile(const CString& remotePath, const CString& remotePrefix) {
    if (!connection_) return E_FAIL;
    std::unique_ptr<CHttpFile> file(
        connection_->OpenRequest("GET", remotePath.GetString(), nullptr, 1, nullptr, nullptr, requestFlags_));
    if (!file) return E_FAIL;
    // Reset for each request and set only when SendRequest throws. An error while the body is read
    // leaves it false, because the server did answer.
    connectionFailed_ = false;
    try {
        file->SendRequest();
    } catch (const CInternetException& e) {
        connectionFailed_ = true;
        // Quiet mode silences this failure only; a bad status or a broken body still shows its
        // box.
        if (quietConnectFailure_) {
            std::fprintf(stderr, "download of %s: %s\n", remotePath.GetString(), e.Text().c_str());
            return E_FAIL;
        }
        char text[1024];
        e.GetErrorMessage(text, sizeof text);
        return Fail(text);
    }
    DWORD status = 0;
    file->QueryInfoStatusCode(status);
    if (status == 404) return Fail(remotePath + "不存在!");
    // Only a 200 is the file: an error page or a redirect never replaces it.
    if (status != 200) {
        CString text;
        text.Format("%s下载失败(HTTP %u)!", remotePath.GetString(), status);
        return Fail(text);
    }
    CString lengthText;
    const bool hasLength = file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, lengthText) != FALSE;
    const uint32_t length = hasLength ? static_cast<uint32_t>(std::atol(lengthText.GetString())) : 0;

    // Counts characters and does not compare them. With an empty prefix, "Updata/list.dll" loses 0
    // + 6 + 1 = 7 characters and leaves "list.dll"; with the prefix "/sub/", 12 go. The minimum
    // keeps the start inside a path shorter than that.
    const size_t skip = std::min<size_t>(static_cast<size_t>(remotePrefix.GetLength()) + kUpdataLength + 1,
                                         static_cast<size_t>(remotePath.GetLength()));
    const CString relative = remotePath.Mid(static_cast<int>(skip));
    std::string target;
    if (!LocalTarget(relative, &target)) return Fail(WriteErrorText(relative.str()), MB_ICONSTOP);
    // The temporary file lies in the target's own folder, because rename() cannot move a file to
    // another file system.
    const std::string temp = target + ".upg";
    platform::File out;
    // Truncating drops what a killed download may have left in the .upg.
    if (!out.Open(temp, platform::File::kWrite | platform::File::kCreate | platform::File::kTruncate))
        return Fail(WriteErrorText(target), MB_ICONSTOP);

    // Closes and removes the .upg before the box appears. It serves while the file is open; the
    // later failures remove the .upg themselves.
    auto discard = [&](const CString& text, UINT type) {
        out = platform::File();
        platform::RemoveFile(temp);
        return Fail(text, type);
    };
    char block[kDownloadBlockSize];
    uint32_t total = 0;
    try {
        while (const UINT n = file->Read(block, sizeof block)) {
            total += n;
            // Without a length there is no share to report.
            if (progressCallback_ && length > 0)
                progressCallback_(userData_,
                                  static_cast<double>(total) * 100.0 / static_cast<double>(length));
            if (!out.Write(block, n)) return discard(WriteErrorText(target), MB_ICONSTOP);
        }
    } catch (const CInternetException& e) {
        char text[1024];
        e.GetErrorMessage(text, sizeof text);
        return discard(text, 0);
    }
    file->Close();
    // A connection that closes early can end the loop without an exception, so the count decides.
    // Without a Content-Length there is nothing to compare and the end of the stream is taken as
    // the end of the file.
    if (hasLength && total != length) {
        CString text;
        text.Format("%s下载不完整!", remotePath.GetString());
        return discard(text, 0);
    }
    // The new file keeps the mode of the one it replaces, so a program stays
    // runnable; a new program (".exe") is made runnable, other new files not.
    struct stat old {};
    // The mask 07777 keeps the set-id and sticky bits along with the permissions. The ".exe" test
    // is case-sensitive: a new "A.EXE" gets 0644.
    const mode_t mode = ::stat(platform::OsPath(target).c_str(), &old) == 0 ? (old.st_mode & 07777)
                        : target.size() >= 4 && target.compare(target.size() - 4, 4, ".exe") == 0 ? 0755
                                                                                                  : 0644;
    // Mode and data are settled before the rename, so the target name does not come to stand for a
    // file that is not yet runnable or not yet on disk.
    if (::fchmod(out.Descriptor(), mode) != 0 || !out.Sync())
        return discard(WriteErrorText(target), MB_ICONSTOP);
    out = platform::File();

    uint8_t key[platform::kSignaturePublicKeySize];
    if (UpdateSigningKey(key)) {
        uint8_t signature[kDownloadSignatureSize];
        std::string bytes;
        // The bytes are read back from the .upg, so the signature is checked against what will be
        // installed and not against what was received.
        if (!FetchSignature(remotePath, signature) || !platform::ReadWholeFile(temp, bytes) ||
            !platform::VerifyDetachedSignature(signature, bytes.data(), bytes.size(), key)) {
            platform::RemoveFile(temp);
            return Fail(remotePath + "签名校验失败!");
        }
    } else {
        std::fprintf(stderr, "unsigned build: %s is installed without a signature check\n",
                     remotePath.GetString());
    }
    // rename() replaces the target in one step: readers see the old or the new file.
    if (!platform::RenameFile(temp, target)) {
        platform::RemoveFile(temp);
        return Fail(WriteErrorText(target), MB_ICONSTOP);
    }
    return 0;
}

int SplitAtFirstBackslash(CString& address, CString& prefix) {
    const int at = address.Find("\\\\");
    if (at < 0) return -1;
    // The prefix is taken before the address is cut, as the cut removes that text. The address
    // host\\sub with the prefix \\x gives 4, host and \\sub\\x here.
    prefix = address.Mid(at) + prefix;
    address = address.Left(at);
    return at;
}

CString ReplaceDoubleBackslashes(const CString& text) {
    std::string out;
    const std::string& s = text.str();
    for (size_t i = 0; i < s.size(); ++i) {
        // A pair is consumed whole, so three backslashes in a row give a slash and one backslash.
        // A single one, also at the end of the text, is copied.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
            out += '/';
            ++i;
        } else {
            out += s[i];
        }
    }
    return CString(out.c_str());
}
