/*
 * Sends crash reports to the report server as multipart POSTs and removes those it accepts.
 * RunCrashUploader passes leftover reports, and then newly handed ones, through one lambda that
 * holds a lock during each upload. UploadReport adds the names, reads the server settings and
 * calls UploadFile, which loads the file, connects, sends through WriteUploadRequest and reads the
 * status with ReplyStatus. Names have to be added before the file is loaded, because the
 * Content-Length comes from the loaded size. UploadHead measures the same part head and tail that
 * WriteUploadRequest sends, so the length and the body stay in step.
 */
#include "client/windows/crash_upload.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "client/windows/crash_report.h"
#include "platform/base/path.h"
#include "platform/base/profile.h"
#include "platform/crash/symbolise.h"
#include "platform/crash/uploader.h"

#ifndef GH_BUGREPORT_HOST
#define GH_BUGREPORT_HOST "127.0.0.1"
#endif

namespace {

// The Content-Type header carries this text as it stands, while the delimiter lines in the body
// put two more hyphens in front of it.
constexpr const char* kBoundary = "----------------------------filebegin";

}  // namespace

const char* BugReportDefaultHost() {
    return GH_BUGREPORT_HOST;
}

BugReportServer ReadBugReportServer(const std::string& iniPath) {
    BugReportServer server;
    char host[256] = {};
    // The default applies when the key is missing. An IP key that is present but empty gives an
    // empty host, which UploadReport takes as uploads being off.
    GetPrivateProfileString(kBugReportSection, "IP", BugReportDefaultHost(), host, sizeof(host),
                            iniPath.c_str());
    server.host = host;
    server.port = static_cast<int>(
        GetPrivateProfileInt(kBugReportSection, "PORT", kBugReportDefaultPort, iniPath.c_str()));
    return server;
}

std::string ReportRequestPath(const std::string& fileName) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = kBugReportRequestPath;
    // The bytes must be unsigned: a negative char would be invalid for isalnum and would index
    // outside kHex. Byte 0xD3 gives 13 and 3, hence "%D3".
    for (unsigned char c : fileName) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        }
    }
    return out;
}

std::string UploadPartHead() {
    return std::string("--") + kBoundary +
           "\r\n"
           "Content-Disposition: form-data; name=\"file\"; filename=\"vmy1bugreport\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n";
}

std::string UploadTail() {
    return std::string("\r\n--") + kBoundary + "--\r\n";
}

std::string UploadHead(const std::string& host, const std::string& requestPath, size_t fileSize) {
    std::string head = "POST " + requestPath + " HTTP/1.1\r\n";
    head += "Host: " + host + "\r\n";
    head += "User-Agent: Mozilla/4.0\r\n";
    head += "Connection: Keep-Alive\r\n";
    head += "Accept: */*\r\n";
    head += "Pragma: no-cache\r\n";
    head +=
        std::string("Content-Type: multipart/form-data; charset=\"gb2312\"; boundary=") + kBoundary + "\r\n";
    // Counts everything after the blank line: the part head, the file and the tail.
    head += "Content-Length: " + std::to_string(UploadPartHead().size() + fileSize + UploadTail().size()) +
            "\r\n\r\n";
    return head;
}

bool WriteUploadRequest(const UploadSendFn& send, const std::string& host, const std::string& requestPath,
                        const std::vector<char>& file) {
    // The part head already belongs to the body, but it travels in the same send as the headers.
    const std::string first = UploadHead(host, requestPath, file.size()) + UploadPartHead();
    if (!send(first.data(), first.size())) return false;
    // A file of 10000 bytes goes out as 4096, 4096 and 1808 bytes, and an empty file causes no
    // send here.
    for (size_t at = 0; at < file.size(); at += kUploadChunk)
        if (!send(file.data() + at, std::min(kUploadChunk, file.size() - at))) return false;
    const std::string tail = UploadTail();
    return send(tail.data(), tail.size());
}

int ReplyStatus(const std::string& reply) {
    // "HTTP/1.x NNN"
    if (reply.size() < 12 || reply.compare(0, 5, "HTTP/") != 0) return 0;
    // In "HTTP/1.1 200" the space is at index 8, and 8 + 4 equals the length of 12, so the three
    // digits just fit.
    const size_t space = reply.find(' ');
    if (space == std::string::npos || space + 4 > reply.size()) return 0;
    int status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(reply[i]))) return 0;
        status = status * 10 + (reply[i] - '0');
    }
    return status;
}

bool ReadWholeFileForUpload(std::vector<char>* buffer, const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    // Each step runs only if the one before it worked, and all outcomes meet at the one fclose
    // below.
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        // The extra byte leaves the buffer non-empty even for an empty file, so the caller can
        // always take one byte off again.
        buffer->assign(static_cast<size_t>(size) + 1, '\0');
        ok = std::fread(buffer->data(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    }
    std::fclose(f);
    return ok;
}

int UploadFile(const char* host, uint16_t port, const char* requestPath, const char* file,
               const platform::net::SocketTimeouts& timeouts) {
    std::vector<char> buffer;
    if (!ReadWholeFileForUpload(&buffer, file)) {
        std::printf("文件上传失败，请检查文件路径.....\n");
        return 0;
    }
    buffer.pop_back();  // the zero after the file's bytes is not sent
    platform::net::BlockingSocket socket;
    std::string error;
    if (!socket.Connect(host, port, timeouts, &error)) {
        std::printf("%s\n", error.c_str());
        return 0;
    }
    std::printf("ip address = %s, port = %d\n", socket.PeerAddress().c_str(), socket.PeerPort());
    if (!WriteUploadRequest([&](const char* data, size_t size) { return socket.SendAll(data, size); }, host,
                            requestPath, buffer)) {
        std::printf("socket error\n");
        return 0;
    }
    // The status line may come in pieces: read until it is there (at most
    // kUploadReplyMax bytes in all).
    std::string reply;
    char chunk[kUploadReplyMax];
    // Each receive asks only for the room that is left, so the reply cannot grow past
    // kUploadReplyMax. Whatever arrived before a close or an error is still examined for a status.
    while (reply.size() < kUploadReplyMax && reply.find("\r\n") == std::string::npos) {
        const long n = socket.Receive(chunk, kUploadReplyMax - reply.size());
        if (n == 0) {
            std::printf("Connection Closed.\n");
            break;
        }
        if (n < 0) {
            std::printf("socket error\n");
            break;
        }
        reply.append(chunk, static_cast<size_t>(n));
    }
    if (!reply.empty()) std::printf("recv() returned %zu bytes\n", reply.size());
    return ReplyStatus(reply);
}

UploadOutcome UploadReport(const std::string& reportPath, const std::string& iniPath,
                           const platform::net::SocketTimeouts& timeouts) {
    std::string error;
    // Failing to add names does not stop the upload: a report that can still be read goes out as
    // it is.
    if (!platform::crash::SymboliseReport(reportPath, &error)) {
        std::printf("%s\n", error.c_str());
        if (access(reportPath.c_str(), R_OK) != 0) return UploadOutcome::kUnreadable;
    }
    const BugReportServer server = ReadBugReportServer(iniPath);
    if (server.host.empty()) return UploadOutcome::kNoServer;
    const size_t slash = reportPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? reportPath : reportPath.substr(slash + 1);
    const int status = UploadFile(server.host.c_str(), static_cast<uint16_t>(server.port),
                                  ReportRequestPath(name).c_str(), reportPath.c_str(), timeouts);
    // Status 0, which stands for a failed connection, a failed send or no usable reply, ends here
    // too and keeps the report.
    if (status < 200 || status > 299) return UploadOutcome::kRefused;
    unlink(reportPath.c_str());
    return UploadOutcome::kUploaded;
}

std::vector<std::string> FindLeftoverReports(const std::string& programPath) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    const fs::path program(programPath);
    const std::string file = program.filename().string();
    // With an error code, a folder that cannot be opened gives an empty range instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(program.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && IsReportFileName(file, name)) found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());  // the stamp sorts by time
    return found;
}

namespace {

// Uploaders of two runs (a crashed one still at work, the next start's)
// take turns on the program file's lock, so that no report goes twice.
class UploadTurn {
public:
    explicit UploadTurn(const std::string& program) : fd_(open(program.c_str(), O_RDONLY | O_CLOEXEC)) {
        // Blocks until the other uploader has let go of the lock. If the program file cannot be
        // opened, the upload goes ahead without a lock.
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~UploadTurn() {
        if (fd_ >= 0) close(fd_);  // releases the lock
    }
    UploadTurn(const UploadTurn&) = delete;
    UploadTurn& operator=(const UploadTurn&) = delete;

private:
    int fd_;
};

}  // namespace

int RunCrashUploader(int argc, char** argv) {
    const std::string program = platform::ProgramPath();
    const std::string ini = platform::ProgramDir() + "/Setup.ini";
    auto upload = [&](const std::string& report) {
        // The lock has to be taken before the check below. Two uploaders that checked first could
        // both find the file, and the second would go on to a report the first had already sent
        // and deleted.
        UploadTurn turn(program);
        if (access(report.c_str(), F_OK) == 0) UploadReport(report, ini);  // gone: the other one sent it
    };
    for (const std::string& report : FindLeftoverReports(program)) upload(report);
    return platform::crash::RunUploaderLoop(argc, argv, upload);
}
