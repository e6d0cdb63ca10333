// "SysIPAddress32": four number fields of at most three digits. A dot or a
// third digit moves on to the next field; a field above 255 becomes 255 when
// it is left.
#include <algorithm>
#include <array>
#include <string>

#include "platform/ui/controls/combo.h"
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls {
namespace {

constexpr int kFirstFieldId = 1;

// |fields| and |editProcs| run in parallel: FieldProc finds its window's index in the first and
// forwards to the saved procedure at the same index in the second. |ranges| holds the lowest and
// highest value allowed in each field, both inclusive.
struct IpState {
    std::array<HWND, 4> fields{};
    std::array<WNDPROC, 4> editProcs{};
    std::array<std::pair<int, int>, 4> ranges{{{0, 255}, {0, 255}, {0, 255}, {0, 255}}};
};

int FieldIndex(IpState* s, HWND field) {
    for (int i = 0; i < 4; ++i)
        if (s->fields[static_cast<size_t>(i)] == field) return i;
    return -1;
}

// The field's value, -1 when blank.
int FieldValue(HWND field) {
    char buffer[8] = {};
    GetWindowText(field, buffer, sizeof buffer);
    return buffer[0] ? std::atoi(buffer) : -1;
}

// Runs when a field loses focus. A blank field stays blank and is not reported. Otherwise the
// parent is told the corrected value before the text changes: 300 in a 0 to 255 field is reported
// as 255, then rewritten. The value in |nm| is not read again after the notification.
void ClampField(HWND ip, IpState* s, int i) {
    HWND f = s->fields[static_cast<size_t>(i)];
    const int v = FieldValue(f);
    if (v < 0) return;
    const auto [lo, hi] = s->ranges[static_cast<size_t>(i)];
    const int c = std::clamp(v, lo, hi);
    NMIPADDRESS nm;
    nm.iField = i;
    nm.iValue = c;
    NotifyParent(ip, IPN_FIELDCHANGED, &nm.hdr);
    if (c != v) SetWindowText(f, std::to_string(c).c_str());
}

// Sits in front of each field's own edit procedure, handles the keys that move between fields and
// passes the rest on.
LRESULT FieldProc(HWND f, UINT m, WPARAM w, LPARAM l) {
    HWND ip = GetParent(f);
    IpState* s = StateOf<IpState>(ip);
    const int i = s ? FieldIndex(s, f) : -1;
    // Without the parent's state or a known index there is no saved procedure to call.
    if (i < 0) return DefWindowProc(f, m, w, l);
    WNDPROC base = s->editProcs[static_cast<size_t>(i)];
    if (m == WM_CHAR) {
        // Swallowed in any case, so the separator never reaches the edit. An empty field keeps the
        // focus, so a doubled dot does not skip one.
        if (w == '.' || w == ' ') {
            if (i < 3 && GetWindowTextLength(f) > 0) {
                SetFocus(s->fields[static_cast<size_t>(i) + 1]);
                SendMessage(s->fields[static_cast<size_t>(i) + 1], EM_SETSEL, 0, -1);
            }
            return 0;
        }
        // Backspace with the caret at the start and nothing selected goes back a field. This key
        // press deletes nothing there; 32767 is cut to the text length and puts the caret at the
        // end.
        if (w == VK_BACK && i > 0 && LOWORD(static_cast<uintptr_t>(SendMessage(f, EM_GETSEL, 0, 0))) == 0 &&
            HIWORD(static_cast<uintptr_t>(SendMessage(f, EM_GETSEL, 0, 0))) == 0) {
            HWND prev = s->fields[static_cast<size_t>(i) - 1];
            SetFocus(prev);
            SendMessage(prev, EM_SETSEL, 32767, 32767);
            return 0;
        }
        // The edit must take the digit first, so that the length below includes it: "19" plus "2"
        // gives 3 and moves on. The next field is selected whole, so typing replaces its old
        // value.
        const LRESULT r = CallWindowProc(base, f, m, w, l);
        if (w >= '0' && w <= '9' && GetWindowTextLength(f) >= 3 && i < 3) {
            SetFocus(s->fields[static_cast<size_t>(i) + 1]);
            SendMessage(s->fields[static_cast<size_t>(i) + 1], EM_SETSEL, 0, -1);
        }
        return r;
    }
    if (m == WM_KILLFOCUS) {
        // The edit clears its own focus state before the text may be rewritten.
        const LRESULT r = CallWindowProc(base, f, m, w, l);
        ClampField(ip, s, i);
        return r;
    }
    return CallWindowProc(base, f, m, w, l);
}

void Layout(HWND ip, IpState* s) {
    RECT rc;
    GetClientRect(ip, &rc);
    // At a client width of 160 the fields are 32 wide and start at 2, 42, 82 and 122. The 8 pixels
    // between them hold the dots, which WM_PAINT draws at i * 40 - 5, so both formulas must change
    // together.
    const int w = static_cast<int>(rc.right) / 4;
    for (int i = 0; i < 4; ++i)
        MoveWindow(s->fields[static_cast<size_t>(i)], i * w + 2, 2, w - 8, rc.bottom - 4, TRUE);
}

LRESULT IpProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = ControlStateFor<IpState>(h, m);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case WM_CREATE:
            for (int i = 0; i < 4; ++i) {
                HWND f = CreateWindowEx(
                    0, "Edit", "", WS_CHILD | WS_VISIBLE | ES_NUMBER | ES_CENTER, 0, 0, 10, 10, h,
                    reinterpret_cast<HMENU>(static_cast<intptr_t>(kFirstFieldId + i)), nullptr, nullptr);
                SendMessage(f, EM_LIMITTEXT, 3, 0);
                // Stored before the procedure is replaced: FieldProc looks the window up here and
                // would treat an unknown one as having no edit behind it.
                s->fields[static_cast<size_t>(i)] = f;
                s->editProcs[static_cast<size_t>(i)] = reinterpret_cast<WNDPROC>(
                    SetWindowLongPtr(f, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FieldProc)));
            }
            Layout(h, s);
            return 0;
        case WM_SIZE:
            Layout(h, s);
            return 0;
        case WM_SETFONT:
            DefWindowProc(h, m, w, l);
            // The fields draw the digits and this window the dots, so both need the font.
            for (HWND f : s->fields) SendMessage(f, WM_SETFONT, w, l);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT rc;
            GetClientRect(h, &rc);
            FillRect(dc, &rc, ParentBrush(h, dc, WM_CTLCOLOREDIT));
            FrameRect(dc, &rc, GetSysColorBrush(COLOR_3DSHADOW));
            HGDIOBJ old = SelectObject(dc, ControlFont(h));
            SetBkMode(dc, TRANSPARENT);
            const int cw = static_cast<int>(rc.right) / 4;
            for (int i = 1; i < 4; ++i) TextOut(dc, i * cw - 5, (rc.bottom - FontHeight(dc)) / 2, ".", 1);
            SelectObject(dc, old);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_SETFOCUS:
            SetFocus(s->fields[0]);
            return 0;
        case WM_COMMAND:
            // Passes a field's change on as the control's own. Setting a whole address therefore
            // reports four changes, one per field.
            if (HIWORD(w) == EN_CHANGE) NotifyCommand(h, EN_CHANGE);
            return 0;
        case IPM_CLEARADDRESS:
            for (HWND f : s->fields) SetWindowText(f, "");
            return 0;
        case IPM_SETADDRESS: {
            // The first field is the highest byte: 0xC0A80001 fills in 192, 168, 0 and 1. The
            // ranges are not applied here.
            const BYTE parts[4] = {FIRST_IPADDRESS(l), SECOND_IPADDRESS(l), THIRD_IPADDRESS(l),
                                   FOURTH_IPADDRESS(l)};
            for (int i = 0; i < 4; ++i)
                SetWindowText(s->fields[static_cast<size_t>(i)], std::to_string(parts[i]).c_str());
            return TRUE;
        }
        case IPM_GETADDRESS: {
            int filled = 0;
            DWORD address = 0;
            for (int i = 0; i < 4; ++i) {
                const int v = FieldValue(s->fields[static_cast<size_t>(i)]);
                if (v >= 0) ++filled;
                // A blank field adds 0 but is not counted: 10, blank, 0, 5 gives 0x0A000005 and
                // returns 3. The clamp matters for a field still being edited, where 300 would
                // spill into the neighbouring byte.
                address = (address << 8) | static_cast<DWORD>(std::clamp(v, 0, 255));
            }
            if (l) *reinterpret_cast<DWORD*>(l) = address;
            return filled;
        }
        case IPM_SETRANGE:
            if (w >= 4) return FALSE;
            // Low byte is the lower bound, high byte the upper: 0xDF01 allows 1 to 223. The
            // present text is checked only when its field next loses focus.
            s->ranges[w] = {LOBYTE(static_cast<WORD>(l)), HIBYTE(static_cast<WORD>(l))};
            return TRUE;
        case IPM_SETFOCUS:
            if (w < 4) {
                SetFocus(s->fields[w]);
                SendMessage(s->fields[w], EM_SETSEL, 0, -1);
            }
            return 0;
        case IPM_ISBLANK:
            for (HWND f : s->fields)
                if (GetWindowTextLength(f) > 0) return FALSE;
            return TRUE;
        case WM_ENABLE:
            // Disabling a parent does not change the children's own enabled state, and the fields
            // draw grey only when they are disabled themselves.
            for (HWND f : s->fields) EnableWindow(f, static_cast<BOOL>(w));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

// The "Edit" class must be registered too before such a control is created, as WM_CREATE builds
// its fields from it.
void RegisterIpAddressClass() {
    RegisterControlClass(WC_IPADDRESS, &IpProc);
}

}  // namespace platform::ui::controls
