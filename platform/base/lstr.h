// The string comparison the product sorts texts with (lstrcmpA, lstrcmpiA).
//
// Where this differs from the system it replaces: no user locale is
// consulted. The order is fixed and total: ASCII letters compare without
// case and, when the texts are otherwise equal, lower case comes first;
// other single bytes and double-byte CP936 characters compare by their code
// value (a double-byte character as lead byte * 256 + trail byte, after
// every single byte). A shorter text that is a prefix comes first.
#pragma once

#include "platform/base/types.h"

int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);
inline int lstrcmp(LPCSTR a, LPCSTR b) {
    return lstrcmpA(a, b);
}
inline int lstrcmpi(LPCSTR a, LPCSTR b) {
    return lstrcmpiA(a, b);
}
