// RoomPanes' own resource module: its dialog templates (204 table panel, 205
// room panel), its picture pack (the folder packs/RoomPanes beside the
// library) and its string table (string 1: the home page).
//
// Threads: user-interface thread; the first call registers everything.
#pragma once

#include <string>

#include "platform/ui/afxwin.h"

inline constexpr UINT IDD_TABLE_FORM = 204;
inline constexpr UINT IDD_ROOM_FORM = 205;

HINSTANCE RoomPanesModule();
// Where the pictures come from (tests point it at the generated pack).
void SetRoomPanesPackFolder(const std::string& folder);

// Makes RoomPanes' module the current resource module for a scope, so the
// dialog templates and bitmaps are found in it and not in the program's.
class CRoomPanesResourceScope {
public:
    CRoomPanesResourceScope() : previous_(AfxGetResourceHandle()) { AfxSetResourceHandle(RoomPanesModule()); }
    ~CRoomPanesResourceScope() { AfxSetResourceHandle(previous_); }
    CRoomPanesResourceScope(const CRoomPanesResourceScope&) = delete;
    CRoomPanesResourceScope& operator=(const CRoomPanesResourceScope&) = delete;

private:
    HINSTANCE previous_;
};
