#include "hallhost/lobby_resources.h"

#include "hallhost/lobby_dlg.h"
#include "platform/ole/flash_movie.h"
#include "platform/ui/dialog_template.h"

namespace {

// Its address is unique to this loaded copy of the module.
const char g_moduleTag = 0;
bool g_registered = false;

}  // namespace

HINSTANCE LobbyResourceHandle() {
    return const_cast<char*>(&g_moduleTag);
}

void RegisterLobbyResources() {
    if (!g_registered) {
        g_registered = true;
        platform::ui::DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
        t.caption = "Vormi游戏大厅";
        t.pixels = true;
        t.cx = 1024;
        t.cy = 730;
        // The control loads the movie its text names when it is made.
        t.items.push_back({kMovieControlClass, IDC_LOBBY_FLASH, kLobbyMovieFile, WS_CHILD | WS_VISIBLE, 0, 0,
                           0, 1024, 730});
        platform::ui::RegisterDialogTemplate(LobbyResourceHandle(), IDD_LOBBY_DIALOG, std::move(t));
    }
}
