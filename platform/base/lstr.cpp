#include "platform/base/lstr.h"

#include "platform/base/codepage.h"

namespace {

// One character of |p| as a sort key, and how many bytes it takes. Single
// bytes rank below double-byte characters; letters rank by their lower case.
struct Key {
    unsigned primary = 0;  // 0 only at the end of the text
    int caseRank = 0;      // 0 lower case or no case, 1 upper case
    int bytes = 0;
};
Key KeyAt(const unsigned char* p) {
    Key k;
    if (!*p) return k;
    if (platform::IsCp936LeadByte(*p) && p[1]) {
        k.primary = 0x10000u + (static_cast<unsigned>(p[0]) << 8) + p[1];
        k.bytes = 2;
        return k;
    }
    unsigned c = *p;
    if (c >= 'A' && c <= 'Z') {
        c += 'a' - 'A';
        k.caseRank = 1;
    }
    k.primary = c + 1;  // keeps 0 for the end
    k.bytes = 1;
    return k;
}

int Compare(LPCSTR a, LPCSTR b, bool withCase) {
    const auto* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    int caseOrder = 0;  // the first case difference decides a tie
    for (;;) {
        const Key x = KeyAt(p), y = KeyAt(q);
        if (x.primary != y.primary) return x.primary < y.primary ? -1 : 1;
        if (!x.primary) return withCase ? caseOrder : 0;
        if (!caseOrder && x.caseRank != y.caseRank) caseOrder = x.caseRank < y.caseRank ? -1 : 1;
        p += x.bytes;
        q += y.bytes;
    }
}

}  // namespace

int lstrcmpA(LPCSTR a, LPCSTR b) {
    return Compare(a, b, true);
}
int lstrcmpiA(LPCSTR a, LPCSTR b) {
    return Compare(a, b, false);
}
