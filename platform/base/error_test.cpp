/*
 * Checks the errno mapping against expected codes for the three kinds of caller, and that a last
 * error set on one thread is neither seen nor overwritten by another.
 */
#include "platform/base/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace {

TEST(ErrorTable, MapsErrnoPerKindOfCaller) {
    struct Case {
        int err;
        // Rows fill these by position, so the column order matters: ECONNREFUSED expects 1225,
        // 10061, then 1225 again.
        DWORD system, socket, completion;
    } cases[] = {
        {0, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND, WSAEINVAL, WSAEINVAL},
        {ENOTDIR, ERROR_PATH_NOT_FOUND, WSAEINVAL, WSAEINVAL},
        {EACCES, ERROR_ACCESS_DENIED, WSAEACCES, WSAEACCES},
        {EEXIST, ERROR_ALREADY_EXISTS, WSAEINVAL, WSAEINVAL},
        {ENOEXEC, ERROR_BAD_EXE_FORMAT, WSAEINVAL, WSAEINVAL},
        {ENOSPC, ERROR_DISK_FULL, WSAENOBUFS, WSAENOBUFS},
        {EAGAIN, ERROR_IO_PENDING, WSAEWOULDBLOCK, WSAEWOULDBLOCK},
        {ECONNREFUSED, ERROR_CONNECTION_REFUSED, WSAECONNREFUSED, ERROR_CONNECTION_REFUSED},
        {ETIMEDOUT, ERROR_SEM_TIMEOUT, WSAETIMEDOUT, ERROR_SEM_TIMEOUT},
        {ECONNRESET, ERROR_NETNAME_DELETED, WSAECONNRESET, WSAECONNRESET},
        {ECANCELED, ERROR_OPERATION_ABORTED, WSAEINTR, ERROR_OPERATION_ABORTED},
        {EADDRINUSE, ERROR_ALREADY_EXISTS, WSAEADDRINUSE, WSAEADDRINUSE},
        {EMSGSIZE, ERROR_MORE_DATA, WSAEMSGSIZE, ERROR_MORE_DATA},
        {EDOM, ERROR_INVALID_FUNCTION, WSAEINVAL, WSAEINVAL},  // not in the table
    };
    for (const Case& c : cases) {
        // Adds the errno to failure messages, which otherwise show just the two codes.
        SCOPED_TRACE(c.err);
        EXPECT_EQ(WindowsErrorFromErrno(c.err, ErrorKind::kSystem), c.system);
        EXPECT_EQ(WindowsErrorFromErrno(c.err, ErrorKind::kSocket), c.socket);
        EXPECT_EQ(WindowsErrorFromErrno(c.err, ErrorKind::kCompletion), c.completion);
    }
}

TEST(LastError, BelongsToTheCallingThread) {
    SetLastErrorFromErrno(ENOENT);
    // Starts nonzero so the check for 0 passes only if the new thread stored its reading.
    DWORD other = 1;
    // The join makes both the write to the captured variable and the thread's own SetLastError
    // finish before the checks.
    std::thread([&] {
        other = GetLastError();
        // With shared storage the caller would then read 5 instead of 2.
        SetLastError(ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace platform
