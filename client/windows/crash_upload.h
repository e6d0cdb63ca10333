// The upload of crash reports, run by the uploader process: the report
// server from Setup.ini [BUGREPORT] (IP, PORT), the report's names for its
// addresses, one multipart POST of the whole file over a socket with
// time-outs, and the delete once the server has accepted it.
//
// Where this differs from the plain reading of the design:
// - The method is "POST" (a standard server refuses "post"), and the body
//   ends with a closing delimiter "\r\n--<boundary>--\r\n"; every other
//   byte of the request stays as it was (headers, the part head, the
//   boundary, the part's file name "vmy1bugreport").
// - The file name in the request path is percent-encoded outside the
//   unreserved characters (the usual name "Quelmo.exe_20070102030405.txt"
//   does not change).
// - A report is deleted only after a reply with a 2xx status; otherwise it
//   stays and goes at the next start. Connect, send and receive have time
//   limits (SocketTimeouts), and the crashed process does not wait for them.
// - The built-in server address is the build setting GH_BUGREPORT_HOST,
//   loopback unless a build says otherwise.
//
// Threads: the uploader's one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/blocking_socket.h"

inline constexpr const char* kBugReportSection = "BUGREPORT";
inline constexpr int kBugReportDefaultPort = 82;
inline constexpr const char* kBugReportRequestPath = "/bugreport_vmy1?filename=";
inline constexpr size_t kUploadChunk = 4096;
inline constexpr size_t kUploadReplyMax = 1024;

struct BugReportServer {
    std::string host;  // empty: uploads are off
    int port = kBugReportDefaultPort;
};

// The built-in server address of this build.
const char* BugReportDefaultHost();
// [BUGREPORT] IP (at most 255 bytes; default BugReportDefaultHost()) and
// PORT (default 82) of |iniPath|.
BugReportServer ReadBugReportServer(const std::string& iniPath);

// "/bugreport_vmy1?filename=" and |fileName| percent-encoded.
std::string ReportRequestPath(const std::string& fileName);
// The request head (with its Content-Length for a file of |fileSize| bytes),
// the part head and the tail.
std::string UploadHead(const std::string& host, const std::string& requestPath, size_t fileSize);
std::string UploadPartHead();
std::string UploadTail();

// Writes the whole request through |send|: head and part head in one call,
// the file in chunks of kUploadChunk bytes, the tail in one call. False when
// a send failed.
using UploadSendFn = std::function<bool(const char* data, size_t size)>;
bool WriteUploadRequest(const UploadSendFn& send, const std::string& host, const std::string& requestPath,
                        const std::vector<char>& file);
// The status of an HTTP reply's status line; 0 when |reply| does not start with one.
int ReplyStatus(const std::string& reply);

// The whole file in |buffer| (file size + 1 bytes, the last one zero).
bool ReadWholeFileForUpload(std::vector<char>* buffer, const char* path);
// Sends |file| to |host|:|port| at |requestPath|; the reply's status, 0 when
// nothing was sent or no status came back in time.
int UploadFile(const char* host, uint16_t port, const char* requestPath, const char* file,
               const platform::net::SocketTimeouts& timeouts = {});

enum class UploadOutcome {
    kUploaded,    // accepted and deleted
    kNoServer,    // IP empty: kept
    kRefused,     // no 2xx reply: kept
    kUnreadable,  // the report cannot be read: kept
};
// One report: names for its addresses, then the upload by |iniPath|'s
// settings, then the delete after a 2xx.
UploadOutcome UploadReport(const std::string& reportPath, const std::string& iniPath,
                           const platform::net::SocketTimeouts& timeouts = {});
// The reports of |programPath| left beside it by earlier runs, oldest first.
std::vector<std::string> FindLeftoverReports(const std::string& programPath);

// The uploader process's main: uploads what earlier runs left, then every
// report the program hands over, until the program ends.
int RunCrashUploader(int argc, char** argv);
