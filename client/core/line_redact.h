// Lines that carry a password (Login, Register, Reconnect, EnterServer,
// ModifyPassword, TableMatchMsg) or a recharge card (AddMoney) never reach a
// log or a trace in the clear:
// whoever writes a line to one passes it through RedactLineForLog first.
#pragma once

#include "platform/base/cstring.h"

// True when the line's word is one of those above. The line may be bare,
// in braces, or with the routing prefix of an outgoing frame ("{99999|...}").
bool LineCarriesSecret(const CString& line);

// The line itself, or for a line that carries a secret its word and status
// followed by "|***" in place of every later field.
CString RedactLineForLog(const CString& line);
