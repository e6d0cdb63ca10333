// The records the panels hand over: a chat line, the lines of a user card
// and one row of a user list.
#pragma once

#include "platform/base/collections.h"
#include "platform/base/cstring.h"
#include "platform/gfx/gdi.h"

// One chat line.
struct StructChat {
    int kind = 1;  // 1 public, 2 private
    CString speaker;
    CString target;  // "所有人" when addressed to everybody
    CString text;
};

// The lines of a user card: slot 3 is the head-picture index, every other
// slot a text (see LoadMenuUser).
inline constexpr int kMenuUserSlots = 16;
struct MenuUser {
    CString slots[kMenuUserSlots];
    int headPicture = 0;  // slot 3
};

// One row of a user list. The list owns it and deletes it with the row.
class CItemData {
public:
    CItemData() = default;
    CItemData(const CItemData&) = delete;
    CItemData& operator=(const CItemData&) = delete;
    virtual ~CItemData() = default;

    // The user's position in the room's user array on a full rebuild; -1 for
    // a row added singly (it has no position).
    int orderNumber = -1;
    int userId = 0;
    CStringArray cells;  // sex glyph, nickname, coins, skill, level name
    COLORREF colour = RGB(0, 0, 255);
};
