/*
 * Callers that know CRoomForm only by its forward declaration allocate, create, convert and delete
 * the panel through these functions.
 */
#include "client/windows/room_panel_host.h"

#include "roompanes/room_form.h"

CRoomForm* NewRoomPanel() {
    return new CRoomForm(nullptr);
}

void DeleteRoomPanel(CRoomForm* panel) {
    delete panel;
}

CWnd* RoomPanelWindow(CRoomForm* panel) {
    return panel;
}

bool CreateRoomPanel(CRoomForm* panel, CWnd* parent, StructGlobal* global) {
    return panel && panel->CreateRoom(parent, global) != 0;
}
