// What the connection code reads of the rest of the client: the room the
// player chose, the server lists, the player's own room record, the login
// result text and the main window. The client installs its own answers at
// start; until then every question has the empty answer, which is also what
// the connection code needs in tests that install nothing.
#pragma once

#include "platform/base/cstring.h"
#include "platform/base/types.h"

class INetLinks {
public:
    virtual ~INetLinks() = default;

    // The room state's room id (the caller holds the state lock).
    virtual int RoomId() { return 0; }
    // "a.b.c.d/port" of the server entry for a room chosen in the lobby
    // (ids of 10000 and more); empty when there is none.
    virtual CString ChosenServerAddress(int /*roomId*/) { return CString(); }
    // The server list read at start-up, and the login dialog's choice in it
    // (negative: none).
    virtual int ServerListCount() { return 0; }
    virtual CString ServerListAddress(int /*index*/) { return CString(); }
    virtual int SelectedServerIndex() { return -1; }
    // The built-in server of |choice| (1 to 4), "a.b.c.d/port"; empty for
    // other choices.
    virtual CString BuiltInServerAddress(int choice);
    // Marks the player's own room record as dropped or back (state lock held).
    virtual void SetOwnDropped(bool /*dropped*/) {}
    // The text the login dialog shows with the next result.
    virtual void SetLoginResultText(const CString& /*text*/) {}
    // The application's main window: it runs the heartbeat timer and takes
    // the Flash-line wake-ups.
    virtual HWND MainWindow() { return nullptr; }
};

// The links in force (never null).
INetLinks& NetLinks();
// Installs |links| (null restores the empty answers); the caller keeps it alive.
void SetNetLinks(INetLinks* links);
