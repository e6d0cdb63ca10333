// Dialog templates declared in code, in place of compiled resource scripts.
// Positions and sizes are dialog units (as resource scripts give them) unless
// |pixels| is set; a control names any registered window class.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/winuser.h"

namespace platform::ui {

struct DialogItem {
    std::string className;  // "Button", "Static", "Edit", or any registered class
    int id = 0;
    std::string text;
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct DialogTemplate {
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    DWORD exStyle = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    std::string caption;
    std::string className;          // empty: the dialog class
    std::string fontFace = "宋体";  // DS_SETFONT is implied
    int pointSize = 9;
    bool pixels = false;
    std::vector<DialogItem> items;
};

// Templates by module and id (or name), as FindResource would find them.
void RegisterDialogTemplate(HINSTANCE module, UINT id, DialogTemplate tmpl);
void RegisterDialogTemplate(HINSTANCE module, const std::string& name, DialogTemplate tmpl);
const DialogTemplate* FindDialogTemplate(HINSTANCE module, LPCSTR name);

}  // namespace platform::ui
