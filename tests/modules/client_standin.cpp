// A stand-in client for the update program's tests: appends its pid and
// its argument count to started.txt beside itself, then waits to be killed.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char**) {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    char* slash = std::strrchr(self, '/');
    if (!slash) return 1;
    std::strcpy(slash + 1, "started.txt");
    const int fd = open(self, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return 1;
    char line[64];
    const int len = std::snprintf(line, sizeof line, "%d %d\n", static_cast<int>(getpid()), argc);
    if (write(fd, line, static_cast<size_t>(len)) != len) return 1;
    close(fd);
    for (;;) pause();
}
