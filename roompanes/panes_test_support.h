// Shared pieces of the panel tests: the RoomPanes pack as the resource
// module, and bitmaps made on the spot.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/gfx/bmp.h"
#include "platform/gfx/resources.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/screen.h"
#include "resources/packs.h"

namespace roompanes::testing {

inline const HINSTANCE kPackModule = reinterpret_cast<HINSTANCE>(0x5F3D);

// The stand-in RoomPanes pack as the current resource module.
inline void UseRoomPanesPack() {
    static bool once = [] {
        platform::RegisterResourceFolder(kPackModule, std::string(GH_PACK_DIR) + "/RoomPanes");
        return true;
    }();
    (void)once;
    AfxSetResourceHandle(kPackModule);
}

// A bitmap of one colour (0x00RRGGBB) registered under |module| and |id|.
inline void RegisterPlainBitmap(HINSTANCE module, UINT id, int w, int h, uint32_t rgb) {
    auto s = platform::Surface::Create(w, h, platform::PixelFormat::Xrgb8888());
    s->FillRaw(RECT{0, 0, w, h}, rgb);
    platform::RegisterBitmapResource(module, id, platform::EncodeBmp(*s));
}

}  // namespace roompanes::testing
