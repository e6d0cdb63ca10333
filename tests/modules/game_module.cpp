// A game module stand-in: it links RoomPanes.dll as a game module does and
// puts one of its panels under a window it is given.
#include "client/core/global.h"
#include "roompanes/room_form.h"

namespace {
CRoomForm* g_panel = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"))) HWND TestGameModuleCreatePanel(HWND parent,
                                                                                 StructGlobal* g) {
    g_panel = new CRoomForm(nullptr);
    if (!g_panel->CreateRoom(CWnd::FromHandle(parent), g)) {
        delete g_panel;
        g_panel = nullptr;
        return nullptr;
    }
    return g_panel->m_hWnd;
}

extern "C" __attribute__((visibility("default"))) void TestGameModuleDestroyPanel() {
    delete g_panel;
    g_panel = nullptr;
}
