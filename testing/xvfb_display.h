// A virtual X server (Xvfb from the distribution) for running the SDL2
// screen in tests: started on a display number nobody uses, ended by Stop or
// the destructor (SIGTERM, then SIGKILL). It keeps its screen in a file
// (-fbdir), so a test reads the pixels the server shows. It listens on a
// local socket only (-nolisten tcp).
//
// Threads: one test thread owns the object; Pixel may be called from any
// thread (it only reads the screen file).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/process.h"

namespace testkit {

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay() { Stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Whether the Xvfb program is installed.
    static bool Installed();
    // A 24-bit screen of |width| x |height|; waits at most 10 s for the
    // server. False, with Error() saying why, when it does not come up.
    bool Start(int width, int height);
    void Stop();
    // ":<number>", for DISPLAY.
    const std::string& Name() const { return name_; }
    // The pixel the server shows at (x, y) as 0x00RRGGBB; false when the
    // frame cannot be read.
    bool Pixel(int x, int y, uint32_t* rgb) const;
    const std::string& Error() const { return error_; }

private:
    platform::Process process_;
    std::string folder_;
    std::string name_;
    std::string error_;
};

}  // namespace testkit
