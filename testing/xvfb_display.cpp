/*
 * Runs a private Xvfb process and reads single pixels straight out of the framebuffer file it
 * keeps. Start launches the server in a temporary folder and moves on to the next display number
 * when the process exits early; it succeeds once both the socket and the screen file exist. Pixel
 * opens that file anew on each call and decodes one pixel with the masks from the file's header.
 * Stop ends the process and removes the folder, and Start calls it first, so one object can be
 * started again. An empty folder_ means there is no screen to read and nothing to remove.
 */
#include "testing/xvfb_display.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "testing/real_peer.h"

namespace testkit {
namespace {

// The error_code overload keeps a path that cannot be examined from throwing; it counts as absent.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// A display number with neither a socket nor a lock file of another server.
bool DisplayFree(int n) {
    const std::string id = std::to_string(n);
    return !Exists("/tmp/.X11-unix/X" + id) && !Exists("/tmp/.X" + id + "-lock");
}

// Assembles the value byte by byte, so the host's byte order does not matter: 00 00 01 02 gives
// 258.
uint32_t Big32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The component of |pixel| under |mask|, scaled to 8 bits.
uint32_t Component(uint32_t pixel, uint32_t mask) {
    // A zero mask has no set bit, so the search for the lowest one below would never end.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint32_t max = mask >> shift;
    // Scales by the mask's own maximum: with mask 0xF800, shift is 11 and max 31, so a component
    // of 31 becomes 255 and 16 becomes 131.
    return ((pixel & mask) >> shift) * 255 / max;
}

}  // namespace

bool XvfbDisplay::Installed() {
    return !testing_support::FindProgram("Xvfb").empty();
}

bool XvfbDisplay::Start(int width, int height) {
    Stop();
    const std::string program = testing_support::FindProgram("Xvfb");
    if (program.empty()) {
        error_ = "Xvfb is not installed";
        return false;
    }
    folder_ = testing_support::MakeTempFolder("xvfb");
    if (folder_.empty()) {
        error_ = "cannot make a temporary folder";
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Numbers far above the usual :0 and :1, spread by process so that
    // test programs running side by side rarely meet.
    const int base = 200 + static_cast<int>(getpid() % 500);
    // A number that is already taken uses up a try too. With process id 1234 the base is 434, and
    // 434 to 453 are looked at.
    for (int n = base, tries = 0; tries < 20; ++n, ++tries) {
        if (!DisplayFree(n)) continue;
        const std::string name = ":" + std::to_string(n);
        process_ = platform::Process();
        if (!process_.Spawn(program, {program, name, "-screen", "0", screen, "-fbdir", folder_, "-nolisten",
                                      "tcp", "-noreset"})) {
            error_ = "cannot start Xvfb";
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until && process_.ExitCode() == STILL_ACTIVE) {
            // Both are needed: clients connect through the socket, and Pixel reads the file.
            if (Exists("/tmp/.X11-unix/X" + std::to_string(n)) && Exists(folder_ + "/Xvfb_screen0")) {
                name_ = name;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A server still running here has used up its ten seconds, which fails the start; one that
        // has exited leads to the next number.
        if (process_.ExitCode() == STILL_ACTIVE) {
            error_ = "Xvfb did not come up on " + name;
            Stop();
            return false;
        }
        // Another server took the number meanwhile: the next one.
    }
    error_ = "no free display number for Xvfb";
    Stop();
    return false;
}

void XvfbDisplay::Stop() {
    if (process_.IsValid() && process_.ExitCode() == STILL_ACTIVE) {
        ::kill(process_.Id(), SIGTERM);
        if (!process_.Wait(5000)) {
            process_.Terminate(1);
            process_.Wait(10000);
        }
    }
    name_.clear();
    if (!folder_.empty()) {
        testing_support::RemoveFolder(folder_);
        folder_.clear();
    }
}

bool XvfbDisplay::Pixel(int x, int y, uint32_t* rgb) const {
    if (folder_.empty()) return false;
    const int fd = ::open((folder_ + "/Xvfb_screen0").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The file is an XWD image: a header of big-endian words, the colour
    // map (12 bytes an entry), then the rows.
    unsigned char head[80];
    // The 80 bytes are 20 words, just enough for word 19, the number of colour map entries.
    bool ok = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    uint32_t pixel = 0;
    uint32_t red = 0, green = 0, blue = 0;
    if (ok) {
        auto word = [&](int i) { return Big32(head + 4 * i); };
        const uint32_t headerSize = word(0), w = word(4), h = word(5), byteOrder = word(7);
        const uint32_t bitsPerPixel = word(11), bytesPerLine = word(12), colours = word(19);
        red = word(14);
        green = word(15);
        blue = word(16);
        ok = bitsPerPixel == 32 && x >= 0 && y >= 0 && static_cast<uint32_t>(x) < w &&
             static_cast<uint32_t>(y) < h;
        unsigned char b[4];
        // With a 160-byte header, 256 colours and 2560 bytes a line, pixel (10, 2) lies at 160 +
        // 3072 + 5120 + 40 = 8392.
        const off_t at = static_cast<off_t>(headerSize) + static_cast<off_t>(colours) * 12 +
                         static_cast<off_t>(y) * bytesPerLine + static_cast<off_t>(x) * 4;
        ok = ok && ::pread(fd, b, 4, at) == 4;
        // Unlike the header, pixels follow byteOrder: with 0 the lowest byte comes first, so 99 66
        // 33 00 reads as 0x00336699.
        if (ok)
            pixel = byteOrder == 0
                        ? (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0]
                        : Big32(b);
    }
    ::close(fd);
    if (!ok) return false;
    *rgb = (Component(pixel, red) << 16) | (Component(pixel, green) << 8) | Component(pixel, blue);
    return true;
}

}  // namespace testkit
