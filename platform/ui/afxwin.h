// The class-library layer in one include: geometry, drawing objects and
// device contexts, windows with message maps, dialogs with data exchange.
#pragma once

#include "platform/ui/afx_dialog.h"
#include "platform/ui/afx_gdi.h"
#include "platform/ui/afx_geometry.h"
#include "platform/ui/afx_wnd.h"
#include "platform/ui/message_box.h"
#include "platform/ui/winuser.h"
