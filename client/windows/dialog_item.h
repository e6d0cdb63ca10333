// The one-line control records the dialogs of this folder build their
// templates from: a visible child of |cls| at (x, y), cx by cy.
#pragma once

#include "platform/ui/dialog_template.h"

namespace dialog_items {

inline platform::ui::DialogItem Item(const char* cls, int id, const char* text, DWORD style, int x, int y,
                                     int cx, int cy) {
    platform::ui::DialogItem it;
    it.className = cls;
    it.id = id;
    it.text = text;
    it.style = WS_CHILD | WS_VISIBLE | style;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    return it;
}

// The same without a text.
inline platform::ui::DialogItem Item(const char* cls, int id, DWORD style, int x, int y, int cx, int cy) {
    return Item(cls, id, "", style, x, y, cx, cy);
}

}  // namespace dialog_items
