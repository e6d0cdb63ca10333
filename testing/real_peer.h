// Shared pieces of the launchers of real peers: a free loopback port, a
// bounded wait until a port answers, and a temporary folder.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// A loopback port that was free a moment ago (0 when none could be had).
uint16_t FreeLoopbackPort();
// Polls until a TCP connect to 127.0.0.1:port succeeds, for at most |timeoutMs|.
bool WaitForPort(uint16_t port, int timeoutMs);
// The full path of |program| found in PATH or the usual system folders, "" when missing.
std::string FindProgram(const std::string& program);
// A fresh folder under the temporary folder ("" on failure).
std::string MakeTempFolder(const char* prefix);
void RemoveFolder(const std::string& path);

}  // namespace testing_support

namespace testing_support {

// Plain blocking sockets for the far side of socket tests. Descriptors are
// the caller's to close.
int ListenLoopback(uint16_t* port);
int AcceptWithin(int listenFd, int timeoutMs);
int ConnectLoopback(uint16_t port);
bool WriteAll(int fd, const std::string& data);
// Reads exactly |n| bytes (false on close, error or time-out).
bool ReadExactly(int fd, size_t n, std::string* out, int timeoutMs);
// True when the peer closed (read gives 0) within the time.
bool WaitForEof(int fd, int timeoutMs);
int UdpLoopback(uint16_t* port);
bool ReceiveDatagram(int fd, std::string* out, int timeoutMs);
bool SendDatagram(int fd, uint16_t port, const std::string& data);

}  // namespace testing_support
