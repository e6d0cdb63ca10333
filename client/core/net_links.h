// What the network thread asks beyond the StructGlobal it holds (the room
// id, the server lists and the player's own record are read there): the
// login dialog's server choice, the built-in servers and where the text of a
// failed connect goes. The client's own answers are the defaults; a test
// gives one network thread answers of its own (CNetThread::SetLinks).
#pragma once

#include "platform/base/cstring.h"

class INetLinks {
public:
    virtual ~INetLinks() = default;

    // The login dialog's choice in the server list (negative: none): the
    // application's, -1 when there is no application.
    virtual int SelectedServerIndex();
    // The built-in server of |choice| (1 to 4), "a.b.c.d/port"; empty for
    // other choices.
    virtual CString BuiltInServerAddress(int choice);
    // Into LoginResultText (login_result.h), where the login dialog reads it.
    virtual void SetLoginResultText(const CString& text);
};

// The client's own answers (they keep no state of their own).
INetLinks& ClientNetLinks();
