/*
 * Registers the panels' dialog templates, pictures and home-page string under a module handle made
 * from a local address. The first request for the handle registers everything from the folder
 * beside the library; a later call may switch to another folder, which repeats the whole
 * registration.
 */
#include "roompanes/panes_resources.h"

#include <dlfcn.h>

#include "platform/gfx/resources.h"
#include "platform/ui/controls/commctrl.h"
#include "platform/ui/dialog_template.h"

namespace {

int g_moduleTag = 0;  // its address is the module handle

// The dynamic loader tells which file holds this code, so the result does not depend on the
// working directory. With no path or no slash in it, the current folder is used.
std::string LibraryFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&RoomPanesModule), &info) || !info.dli_fname) return ".";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The size is provisional; the room panel moves its buttons into place once they exist.
platform::ui::DialogItem Button(int id) {
    platform::ui::DialogItem item;
    item.className = "Button";
    item.id = id;
    item.style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | WS_TABSTOP;
    item.cx = 15;
    item.cy = 15;
    return item;
}

platform::ui::DialogTemplate PanelTemplate(std::initializer_list<int> buttons) {
    platform::ui::DialogTemplate t;
    t.style = WS_CHILD | WS_CLIPCHILDREN;
    t.cx = 507;
    t.cy = 104;
    for (int id : buttons) t.items.push_back(Button(id));
    platform::ui::DialogItem edit;
    edit.className = "Edit";
    edit.id = 14000;
    edit.style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | WS_TABSTOP;
    edit.cx = 100;
    edit.cy = 8;
    t.items.push_back(edit);
    return t;
}

HINSTANCE ModuleHandle() {
    return reinterpret_cast<HINSTANCE>(&g_moduleTag);
}

void Register(const std::string& folder) {
    const HINSTANCE module = ModuleHandle();
    // Dropping the old entries first lets Register run again for another folder without leftovers.
    platform::UnregisterResources(module);
    platform::RegisterResourceFolder(module, folder);
    std::string home;
    // The fallback is added only if the folder brought no string 1 of its own.
    if (!platform::FindStringResource(module, 1, &home))
        platform::RegisterStringResource(module, 1, "http://127.0.0.1/");
    platform::ui::RegisterDialogTemplate(
        module, IDD_ROOM_FORM,
        PanelTemplate({10001, 10002, 10003, 10004, 10005, 10006, 10007, 10008, 10009, 10010, 10011,
                       10012, 10013, 10014, 10015, 10016, 10017, 10018, 11003, 14053, 14050, 14051}));
    platform::ui::RegisterDialogTemplate(
        module, IDD_TABLE_FORM, PanelTemplate({10001, 10005, 10006, 10007, 10014, 10015, 10018, 11003}));
}

}  // namespace

HINSTANCE RoomPanesModule() {
    static bool once = [] {
        Register(LibraryFolder() + "/packs/RoomPanes");
        return true;
    }();
    (void)once;
    return ModuleHandle();
}

void SetRoomPanesPackFolder(const std::string& folder) {
    // The one-time default registration must happen first; left for later, it would replace the
    // chosen folder at the next handle request.
    RoomPanesModule();
    Register(folder);
}
