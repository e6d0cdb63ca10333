// Internal to platform/ui: the paint part of the message source.
#pragma once

#include "platform/ui/winuser.h"

namespace platform::ui::detail {

// A WM_PAINT for the first window of the calling thread that needs one.
bool NextPaintMessage(HWND filter, UINT min, UINT max, MSG* out);

}  // namespace platform::ui::detail
