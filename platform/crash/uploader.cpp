/*
 * Passes report paths from the program to a detached uploader process over a pipe. StartUploader
 * creates the pipe and the process and keeps the writing end in g_pipe; NotifyUploader sends
 * zero-terminated paths through it. RunUploaderLoop, in the other process, cuts the byte stream
 * back into paths until the input ends.
 */
#include "platform/crash/uploader.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::crash {

namespace {

// The pipe's writing end, or -1 while there is no uploader, in which case NotifyUploader does
// nothing.
std::atomic<int> g_pipe{-1};

}  // namespace

bool StartUploader(const std::string& program, std::string* error) {
    int fds[2];
    if (pipe(fds) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // Only the reading end passes to the uploader.
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    // The arguments are built before fork, so the child allocates nothing on its way to execv.
    // fdText has to outlive argv, which points into it.
    const std::string fdText = std::to_string(fds[0]);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(kUploaderArgument),
                               const_cast<char*>(fdText.c_str()), nullptr};
    const pid_t first = fork();
    if (first < 0) {
        if (error) *error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (first == 0) {
        // A second fork, so that the uploader is nobody's child here and
        // outlives this process without a zombie.
        if (fork() == 0) {
            setsid();
            execv(argv[0], argv.data());
            // _exit leaves out the exit handlers and stdio buffers that the child copied from the
            // parent.
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    // The first child exits right after its own fork, so this wait is short. It collects that
    // child's status and starts again when a signal interrupts it.
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    g_pipe = fds[1];
    return true;
}

void NotifyUploader(const char* path) {
    const int fd = g_pipe.load();
    if (fd < 0 || !path) return;
    // Path and its terminating zero in one write: atomic up to PIPE_BUF.
    const size_t length = std::strlen(path) + 1;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, path + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void StopUploader() {
    // The exchange lets only one caller obtain the descriptor, so a second call finds -1 and
    // closes nothing.
    const int fd = g_pipe.exchange(-1);
    if (fd >= 0) close(fd);
}

bool IsUploaderCall(int argc, char** argv) {
    return argc >= 3 && std::strcmp(argv[1], kUploaderArgument) == 0;
}

int RunUploaderLoop(int argc, char** argv, const std::function<void(const std::string& path)>& upload) {
    if (!IsUploaderCall(argc, argv)) return 2;
    char* end = nullptr;
    const long fd = std::strtol(argv[2], &end, 10);
    // Refuses an argument without digits, with text after the number, or below zero.
    if (end == argv[2] || *end != '\0' || fd < 0) return 2;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(static_cast<int>(fd), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t zero;
        // One read can hold several paths or end inside one. With "a", zero, "b" in hand, "a" is
        // uploaded and "b" waits for its zero; a path still incomplete when the input ends is
        // dropped.
        while ((zero = pending.find('\0')) != std::string::npos) {
            const std::string path = pending.substr(0, zero);
            pending.erase(0, zero + 1);
            if (!path.empty()) upload(path);
        }
    }
    close(static_cast<int>(fd));
    return 0;
}

}  // namespace platform::crash
