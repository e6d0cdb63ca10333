// The room window's hold on the room panel of RoomPanes. The panel's header
// brings RoomPanes' own panel records, whose names (the user card's lines)
// are also those of the program's user card, so only this file includes it.
//
// Threads: user-interface thread only.
#pragma once

class CRoomForm;
class CWnd;
struct StructGlobal;

CRoomForm* NewRoomPanel();
void DeleteRoomPanel(CRoomForm* panel);
// The panel as a window (null for no panel).
CWnd* RoomPanelWindow(CRoomForm* panel);
// Makes the panel as a child of |parent|; false when it cannot be made.
bool CreateRoomPanel(CRoomForm* panel, CWnd* parent, StructGlobal* global);
