// A stand-in for the installation's outside programs (Launcher.exe,
// Patch.exe, the client): copied under their names, it writes its argument
// vector and working folder to <its own path>.args and then sleeps, so that
// process checks by path find it. Ends after 30 s at the latest.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 2;
    std::string text;
    for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + "\n";
    char cwd[PATH_MAX] = {};
    if (getcwd(cwd, sizeof cwd)) text += std::string("cwd=") + cwd + "\n";
    const std::string path = std::string(self) + ".args";
    const std::string temp = path + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::rename(temp.c_str(), path.c_str());
    }
    sleep(30);
    return 0;
}
