// A game module stand-in: it links RoomPanes.dll as a game module does and
// puts a table panel under a window it is given.
#include "client/core/global.h"
#include "roompanes/table_form.h"

namespace {
CTableForm* g_panel = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"))) HWND TestGameModuleCreatePanel(HWND parent,
                                                                                 StructGlobal* g) {
    g_panel = new CTableForm(nullptr);
    if (!g_panel->CreateTable(CWnd::FromHandle(parent), g)) {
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
