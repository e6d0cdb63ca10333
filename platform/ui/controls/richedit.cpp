/*
 * Implements a rich edit control as one byte string, a parallel array of format indexes and a
 * table of display-line starts. Text arriving by WM_SETTEXT or EM_REPLACESEL goes through Replace,
 * which normalises line breaks, applies the limit, edits both arrays and lays out the affected
 * lines again. Painting, scrolling and the line messages then work from the line table, so any
 * change to the text, width or font must refresh it before they run. Positions are byte offsets
 * into the normalised text throughout, and line numbers count display lines, not text lines.
 */
#include "platform/ui/controls/richedit.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/gfx/draw_helpers.h"
#include "platform/ui/controls/controls_internal.h"

namespace platform::ui::controls {
namespace {

constexpr int kMargin = 2;

// When autoColor is set, painting uses the system text colour and ignores color. Equality compares
// all three members, which is how FormatIndex finds an existing entry.
struct Format {
    COLORREF color = 0;
    bool autoColor = true;
    bool bold = false;
    bool operator==(const Format&) const = default;
};

// Rules that hold between messages: attr has exactly one entry per byte of text, selStart <=
// selEnd <= text.size(), and lines is ascending and starts with 0. Code that edits text must edit
// attr in the same step, since Paint and SetSel index it by text position.
struct RichState {
    std::string text;            // "\n" between lines
    std::vector<uint16_t> attr;  // a format index per byte
    // Entry 0 is the default format and is always present. Entries are added but not removed, so
    // stored indexes stay valid.
    std::vector<Format> formats{Format{}};
    uint16_t insertFormat = 0;  // format of the next insertion
    size_t selStart = 0, selEnd = 0;
    int top = 0;  // first visible display line
    // Counted in bytes, so a double-byte character uses two.
    size_t limit = 32767;
    COLORREF bk = GetSysColor(COLOR_WINDOW);
    DWORD eventMask = 0;
    // Display lines: the byte offset where each starts (the first is 0). A
    // text line longer than the width wraps onto several.
    std::vector<size_t> lines{0};
    std::unordered_map<unsigned, int> widths;  // pixel width per character, in the control font
};

uint16_t FormatIndex(RichState* s, const Format& f) {
    for (size_t i = 0; i < s->formats.size(); ++i)
        if (s->formats[i] == f) return static_cast<uint16_t>(i);
    s->formats.push_back(f);
    return static_cast<uint16_t>(s->formats.size() - 1);
}

// Works on a copy and changes only what the mask names, so setting bold on coloured text keeps its
// colour.
Format Apply(Format f, const CHARFORMAT* cf) {
    if (cf->dwMask & CFM_COLOR) {
        f.autoColor = (cf->dwEffects & CFE_AUTOCOLOR) != 0;
        f.color = cf->crTextColor;
    }
    if (cf->dwMask & CFM_BOLD) f.bold = (cf->dwEffects & CFE_BOLD) != 0;
    return f;
}

const std::vector<size_t>& LineStarts(const RichState* s) {
    return s->lines;
}
int LineCount(const RichState* s) {
    return static_cast<int>(s->lines.size());
}
int LineOf(const RichState* s, size_t pos) {
    const auto& starts = s->lines;
    return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
}
// Where display line |line| ends (before its break, when it has one).
size_t LineEnd(const RichState* s, int line) {
    const auto& starts = s->lines;
    if (line + 1 >= static_cast<int>(starts.size())) return s->text.size();
    const size_t next = starts[static_cast<size_t>(line) + 1];
    return next > 0 && s->text[next - 1] == '\n' ? next - 1 : next;
}

// Bytes of the character at |i|: a lead byte and its trail make one.
size_t CharBytes(const std::string& t, size_t i) {
    // A lead byte at the very end of the text, or just before a break, counts as one byte, so a
    // line break is never swallowed as a trail byte.
    return IsCp936LeadByte(static_cast<unsigned char>(t[i])) && i + 1 < t.size() && t[i + 1] != '\n' ? 2 : 1;
}
// The longest prefix of |t| of at most |n| bytes that splits no character.
size_t CharPrefix(const std::string& t, size_t n) {
    // Walks from the front because a byte in the middle can't be told to be a lead or a trail on
    // its own. For two double-byte characters and n of 3, the result is 2.
    size_t i = 0;
    while (i < t.size()) {
        const size_t len = CharBytes(t, i);
        if (i + len > n) break;
        i += len;
    }
    return i;
}

int LineHeight(HWND h) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, ControlFont(h));
    const int fh = FontHeight(dc);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return fh;
}
int VisibleLines(HWND h) {
    RECT rc;
    GetClientRect(h, &rc);
    // At least one, even in a window too small for a line, so page steps and MaxTop keep working.
    // A client height of 100 with 16-pixel lines gives 96 / 16 = 6.
    return std::max(1, (static_cast<int>(rc.bottom) - 2 * kMargin) / LineHeight(h));
}
int MaxTop(HWND h, const RichState* s) {
    // The last line may rise no higher than the bottom of the view: 50 lines with 6 visible give
    // 44, and a text that fits gives 0.
    return std::max(0, LineCount(s) - VisibleLines(h));
}

int WrapWidth(HWND h) {
    if (StyleOf(h) & ES_AUTOHSCROLL) return 0;  // one display line per text line
    RECT rc;
    GetClientRect(h, &rc);
    return std::max(1, static_cast<int>(rc.right) - 2 * kMargin);
}

// Lays the text out again from |from|, which starts a text line: the display
// lines before it stay.
void ReflowFrom(HWND h, RichState* s, size_t from) {
    auto& lines = s->lines;
    // Drops the starts at or after from, then puts from back, so the table is never left empty.
    lines.erase(std::lower_bound(lines.begin(), lines.end(), from), lines.end());
    lines.push_back(from);
    const int width = WrapWidth(h);
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
    int x = 0;
    const std::string& t = s->text;
    for (size_t i = from; i < t.size();) {
        if (t[i] == '\n') {
            // The line after a break is recorded even if nothing follows, so text ending in "\n"
            // has an empty last line where the caret can stand.
            lines.push_back(++i);
            x = 0;
            continue;
        }
        const size_t len = CharBytes(t, i);
        int w = 0;
        if (width > 0) {
            // One-byte keys stay below 256 and two-byte keys have the lead in the high byte, so
            // the two kinds can't collide in the cache.
            const unsigned key =
                len == 2 ? (static_cast<unsigned char>(t[i]) << 8) | static_cast<unsigned char>(t[i + 1])
                         : static_cast<unsigned char>(t[i]);
            auto it = s->widths.find(key);
            if (it == s->widths.end()) {
                // The device context is fetched at the first width missing from the cache; typing
                // known characters needs none.
                if (!dc) {
                    dc = GetDC(h);
                    old = SelectObject(dc, ControlFont(h));
                }
                SIZE sz{};
                GetTextExtentPoint32(dc, t.c_str() + i, static_cast<int>(len), &sz);
                it = s->widths.emplace(key, static_cast<int>(sz.cx)).first;
            }
            w = it->second;
            // Wrapping is by character, not by word. With a width of 50 and characters 20 wide,
            // the third would reach 60 and starts a new line. The x > 0 test lets a character
            // wider than the window stand alone on its line instead of leaving an empty one before
            // it.
            if (x > 0 && x + w > width) {
                lines.push_back(i);
                x = 0;
            }
        }
        x += w;
        i += len;
    }
    if (dc) {
        SelectObject(dc, old);
        ReleaseDC(h, dc);
    }
}
void Relayout(HWND h, RichState* s) {
    // The cached widths belong to the previous font, so they must go before measuring again.
    s->widths.clear();
    ReflowFrom(h, s, 0);
    s->top = std::min(s->top, MaxTop(h, s));
}
// The start of the text line holding |pos|.
size_t TextLineStart(const RichState* s, size_t pos) {
    while (pos > 0 && s->text[pos - 1] != '\n') --pos;
    return pos;
}

void ScrollTo(HWND h, RichState* s, int top) {
    top = std::clamp(top, 0, MaxTop(h, s));
    // Nothing is repainted or reported when the clamped position is the current one, so scrolling
    // against either end is silent.
    if (top == s->top) return;
    s->top = top;
    InvalidateRect(h, nullptr, TRUE);
    if (s->eventMask & ENM_SCROLL) NotifyCommand(h, EN_VSCROLL);
}

// Turns "\r\n" and a lone "\r" into "\n": "a\r\nb\rc" becomes "a\nb\nc". Offsets a caller worked
// out on its own string with "\r\n" breaks therefore don't fit the stored text.
std::string Normalise(std::string t) {
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r') {
            out += '\n';
            if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
        } else {
            out += t[i];
        }
    }
    return out;
}

// Replaces the selection, or inserts at the caret when it is empty, and leaves the caret after the
// new text. Callers choose the place by setting selStart and selEnd first.
void Replace(HWND h, RichState* s, const std::string& raw) {
    std::string t = Normalise(raw);
    const size_t a = std::min(s->selStart, s->selEnd), e = std::max(s->selStart, s->selEnd);
    const size_t kept = s->text.size() - (e - a);
    // Over the limit the insertion is cut, never inside a character.
    if (kept + t.size() > s->limit) t.resize(CharPrefix(t, s->limit > kept ? s->limit - kept : 0));
    // Dropping whole text lines from the front (a log trimming its oldest
    // lines) moves the layout instead of redoing it.
    const bool dropsFront = a == 0 && t.empty() && e > 0 && s->text[e - 1] == '\n';
    s->text.replace(a, e - a, t);
    s->attr.erase(s->attr.begin() + static_cast<std::ptrdiff_t>(a),
                  s->attr.begin() + static_cast<std::ptrdiff_t>(e));
    s->attr.insert(s->attr.begin() + static_cast<std::ptrdiff_t>(a), t.size(), s->insertFormat);
    s->selStart = s->selEnd = a + t.size();
    if (dropsFront) {
        auto& lines = s->lines;
        // With "ab\ncd\nef" the starts are 0, 3 and 6. Deleting the first 3 bytes drops one start
        // and shifts the rest to 0 and 3, and top falls by one so the same lines stay in view.
        const auto firstKept = std::lower_bound(lines.begin(), lines.end(), e);
        const int dropped = static_cast<int>(firstKept - lines.begin());
        lines.erase(lines.begin(), firstKept);
        for (auto& start : lines) start -= e;
        if (lines.empty() || lines.front() != 0) lines.insert(lines.begin(), 0);
        s->top = std::max(0, s->top - dropped);
    } else {
        // The start of the edited text line is where wrapping can first differ. Everything after
        // it is laid out again, as its offsets have moved too.
        ReflowFrom(h, s, TextLineStart(s, a));
    }
    s->top = std::min(s->top, MaxTop(h, s));
    InvalidateRect(h, nullptr, TRUE);
    NotifyCommand(h, EN_CHANGE);
}

// Clamps both ends to the text and puts them in order. A negative end means the end of the text,
// so 0 and -1 select everything.
void SetSel(RichState* s, LONG start, LONG end) {
    const size_t n = s->text.size();
    if (start < 0) {
        s->selStart = s->selEnd = n;  // -1: no selection, the caret at the end
        return;
    }
    s->selStart = std::min(static_cast<size_t>(start), n);
    s->selEnd = end < 0 ? n : std::min(static_cast<size_t>(end), n);
    if (s->selEnd < s->selStart) std::swap(s->selStart, s->selEnd);
    // The insertion format follows the text before the caret.
    if (s->selStart > 0 && s->selStart == s->selEnd) s->insertFormat = s->attr[s->selStart - 1];
}

void Paint(HWND h, RichState* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    platform::FillSolidRect(dc, rc, s->bk);
    HFONT font = ControlFont(h);
    LOGFONTA lf;
    GetObject(font, sizeof lf, &lf);
    // The bold font is a copy of the control's font with only the weight changed, so size and face
    // match. It is deleted at the end, once the old font is selected back.
    lf.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    const int lh = LineHeight(h);
    const auto& starts = LineStarts(s);
    IntersectClipRect(dc, kMargin, kMargin, rc.right - kMargin, rc.bottom - kMargin);
    for (int line = s->top; line < static_cast<int>(starts.size()); ++line) {
        const int y = kMargin + (line - s->top) * lh;
        if (y >= rc.bottom) break;
        const size_t begin = starts[static_cast<size_t>(line)];
        const size_t end = LineEnd(s, line);
        int x = kMargin;
        for (size_t i = begin; i < end;) {
            // Bytes with the same format index are drawn in one call. Each run is measured in the
            // font it was drawn with, so the next starts where it ended.
            size_t j = i;
            while (j < end && s->attr[j] == s->attr[i]) ++j;
            const Format& f = s->formats[s->attr[i]];
            SelectObject(dc, f.bold ? bold : font);
            SetTextColor(dc, f.autoColor ? GetSysColor(COLOR_WINDOWTEXT) : f.color);
            TextOut(dc, x, y, s->text.c_str() + i, static_cast<int>(j - i));
            SIZE sz{};
            GetTextExtentPoint32(dc, s->text.c_str() + i, static_cast<int>(j - i), &sz);
            x += sz.cx;
            i = j;
        }
    }
    SelectObject(dc, old);
    DeleteObject(bold);
}

// State is made in WM_NCCREATE and freed in WM_NCDESTROY, so those messages are handled before the
// null check, and messages outside that span get default handling.
LRESULT RichProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* s = StateOf<RichState>(h);
    switch (m) {
        case WM_NCCREATE: {
            s = MakeState<RichState>(h);
            auto* cs = reinterpret_cast<CREATESTRUCT*>(l);
            if (cs && cs->lpszName && *cs->lpszName) {
                // The initial text goes straight into the state with format 0; its layout waits
                // for WM_CREATE.
                s->text = Normalise(cs->lpszName);
                s->attr.assign(s->text.size(), 0);
            }
            return DefWindowProc(h, m, w, l);
        }
        case WM_CREATE: {
            const LRESULT r = DefWindowProc(h, m, w, l);
            if (s) Relayout(h, s);
            return r;
        }
        case WM_NCDESTROY:
            FreeState<RichState>(h);
            return DefWindowProc(h, m, w, l);
    }
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case WM_PAINT:
            return PaintControl(h, s, Paint);
        case WM_ERASEBKGND:
            return 1;
        case WM_SIZE:
            Relayout(h, s);
            return DefWindowProc(h, m, w, l);
        case WM_SETFONT: {
            // The default handler goes first, so the layout is measured with the new font.
            const LRESULT r = DefWindowProc(h, m, w, l);
            Relayout(h, s);
            return r;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETTEXT:
            // Emptying everything first lets Replace insert into a blank control, so the limit,
            // the current insertion format and EN_CHANGE apply here too. The caret then moves back
            // to the start.
            s->text.clear();
            s->attr.clear();
            s->lines.assign(1, 0);
            s->selStart = s->selEnd = 0;
            s->top = 0;
            Replace(h, s, l ? reinterpret_cast<LPCSTR>(l) : "");
            s->selStart = s->selEnd = 0;
            return TRUE;
        case WM_GETTEXT: {
            if (!w || !l) return 0;
            // The size in w includes the terminator, so at most w - 1 bytes of text are copied.
            const size_t n = std::min(s->text.size(), static_cast<size_t>(w) - 1);
            std::memcpy(reinterpret_cast<char*>(l), s->text.data(), n);
            reinterpret_cast<char*>(l)[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(s->text.size());
        case WM_LBUTTONDOWN:
            SetFocus(h);
            return 0;
        case WM_COPY: {
            if (s->selStart != s->selEnd)
                SetClipboardText(s->text.substr(s->selStart, s->selEnd - s->selStart));
            return 0;
        }
        case WM_MOUSEWHEEL:
            ScrollTo(h, s, s->top - static_cast<short>(HIWORD(static_cast<uintptr_t>(w))) / WHEEL_DELTA * 3);
            return 0;
        case WM_VSCROLL:
        case EM_SCROLL: {
            const int before = s->top;
            if (int target = 0; ScrollRequestTarget(w, s->top, VisibleLines(h), MaxTop(h, s), &target)) {
                // A thumb position is in pixels, as the scroll information.
                const WORD code = LOWORD(static_cast<uintptr_t>(w));
                if (m == WM_VSCROLL && (code == SB_THUMBTRACK || code == SB_THUMBPOSITION)) {
                    const int lh = LineHeight(h);
                    target = (target + lh / 2) / lh;
                }
                ScrollTo(h, s, target);
            }
            // EM_SCROLL reports the lines actually moved in the low word, after clamping, with 1
            // in the high word.
            return m == EM_SCROLL ? static_cast<LRESULT>(MAKELONG(static_cast<WORD>(s->top - before), 1)) : 0;
        }
        case EM_LINESCROLL:
            ScrollTo(h, s, s->top + static_cast<int>(l));
            return TRUE;
        case EM_SCROLLCARET: {
            const int line = LineOf(s, s->selEnd);
            if (line < s->top)
                ScrollTo(h, s, line);
            else if (line >= s->top + VisibleLines(h))
                ScrollTo(h, s, line - VisibleLines(h) + 1);
            return 0;
        }
        case EM_GETFIRSTVISIBLELINE:
            return s->top;
        case EM_GETLINECOUNT:
            return LineCount(s);
        case EM_LINEINDEX: {
            const auto& starts = LineStarts(s);
            // A negative number asks for the line with the caret, and a line past the end gives
            // -1.
            const int line = static_cast<int>(w) < 0 ? LineOf(s, s->selEnd) : static_cast<int>(w);
            return line < static_cast<int>(starts.size())
                       ? static_cast<LRESULT>(starts[static_cast<size_t>(line)])
                       : -1;
        }
        case EM_LINEFROMCHAR:
            return LineOf(
                s, static_cast<int>(w) < 0 ? s->selEnd : std::min(static_cast<size_t>(w), s->text.size()));
        case EM_LINELENGTH: {
            // The argument is a character position, not a line number; the length is that of the
            // display line holding it, without its break.
            const int line = LineOf(s, std::min(static_cast<size_t>(w), s->text.size()));
            return static_cast<LRESULT>(LineEnd(s, line) - LineStarts(s)[static_cast<size_t>(line)]);
        }
        case EM_GETLINE: {
            const auto& starts = LineStarts(s);
            if (static_cast<size_t>(w) >= starts.size() || !l) return 0;
            const size_t begin = starts[w];
            const size_t end = LineEnd(s, static_cast<int>(w));
            auto* buffer = reinterpret_cast<char*>(l);
            // Read before the copy, which overwrites it. No terminator is added, so the caller
            // must use the returned length.
            const size_t room = *reinterpret_cast<const WORD*>(buffer);  // the first word holds the size
            const size_t n = std::min(end - begin, room);
            std::memcpy(buffer, s->text.data() + begin, n);
            return static_cast<LRESULT>(n);
        }
        case EM_SETSEL:
            // Narrowing to int first makes -1 come out negative even if it arrived as the unsigned
            // 32-bit value 0xFFFFFFFF.
            SetSel(s, static_cast<LONG>(static_cast<int>(w)), static_cast<LONG>(static_cast<int>(l)));
            return 0;
        case EM_EXSETSEL: {
            auto* r = reinterpret_cast<const CHARRANGE*>(l);
            if (r) SetSel(s, r->cpMin, r->cpMax);
            return static_cast<LRESULT>(s->selEnd);
        }
        case EM_GETSEL:
            if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(s->selStart);
            if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(s->selEnd);
            // The packed result holds 16 bits per end; for longer texts use the pointers or
            // EM_EXGETSEL.
            return MAKELONG(static_cast<WORD>(s->selStart), static_cast<WORD>(s->selEnd));
        case EM_EXGETSEL:
            if (auto* r = reinterpret_cast<CHARRANGE*>(l)) {
                r->cpMin = static_cast<LONG>(s->selStart);
                r->cpMax = static_cast<LONG>(s->selEnd);
            }
            return 0;
        case EM_REPLACESEL:
            Replace(h, s, l ? reinterpret_cast<LPCSTR>(l) : "");
            return 0;
        case EM_EXLIMITTEXT:
        case EM_LIMITTEXT:
            // EM_LIMITTEXT passes the limit in w and EM_EXLIMITTEXT in l. Zero in either restores
            // 32767, and text already present is not cut.
            s->limit = l || m == EM_LIMITTEXT
                           ? static_cast<size_t>(m == EM_LIMITTEXT ? w : static_cast<WPARAM>(l))
                           : 32767;
            if (s->limit == 0) s->limit = 32767;
            return 0;
        case EM_SETCHARFORMAT: {
            auto* cf = reinterpret_cast<const CHARFORMAT*>(l);
            if (!cf) return FALSE;
            if (w & SCF_ALL) {
                // Each byte's own format is adjusted, so text that differs in an attribute outside
                // the mask keeps that difference.
                for (auto& a : s->attr) a = FormatIndex(s, Apply(s->formats[a], cf));
                s->insertFormat = FormatIndex(s, Apply(s->formats[s->insertFormat], cf));
                s->formats[0] = Apply(s->formats[0], cf);
            } else if (w & SCF_SELECTION) {
                if (s->selStart == s->selEnd) {
                    // With no selection only the next insertion changes, which is how a caller
                    // appends coloured text: move the caret to the end, set the format, then
                    // replace. Setting the format before the caret would lose it, as SetSel takes
                    // the format from the preceding byte.
                    s->insertFormat = FormatIndex(s, Apply(s->formats[s->insertFormat], cf));
                } else {
                    for (size_t i = s->selStart; i < s->selEnd; ++i)
                        s->attr[i] = FormatIndex(s, Apply(s->formats[s->attr[i]], cf));
                }
            } else {
                // Changes the default entry in place, so text still using index 0 changes its look
                // without touching attr.
                s->formats[0] = Apply(s->formats[0], cf);
            }
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case EM_GETCHARFORMAT: {
            auto* cf = reinterpret_cast<CHARFORMAT*>(l);
            if (!cf) return 0;
            // For a selection with mixed formats, the answer is that of its first byte.
            const Format& f = s->formats[w & SCF_SELECTION ? (s->selStart < s->selEnd ? s->attr[s->selStart]
                                                                                      : s->insertFormat)
                                                           : 0];
            cf->dwMask = CFM_COLOR | CFM_BOLD;
            cf->dwEffects = (f.autoColor ? CFE_AUTOCOLOR : 0) | (f.bold ? CFE_BOLD : 0);
            cf->crTextColor = f.color;
            return cf->dwMask;
        }
        case EM_SETBKGNDCOLOR: {
            const COLORREF old = s->bk;
            s->bk = w ? GetSysColor(COLOR_WINDOW) : static_cast<COLORREF>(l);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case EM_SETEVENTMASK: {
            const DWORD old = s->eventMask;
            s->eventMask = static_cast<DWORD>(l);
            return old;
        }
        case EM_HIDESELECTION:
        case EM_SETREADONLY:
            return TRUE;
        case WM_GH_GETSCROLLINFO: {
            auto* si = reinterpret_cast<SCROLLINFO*>(l);
            if (!si || w != static_cast<WPARAM>(SB_VERT)) return 0;
            // In pixels: the text's height, the height in view and the top.
            const int lh = LineHeight(h);
            RECT rc;
            GetClientRect(h, &rc);
            si->nMin = 0;
            // The maximum is inclusive, hence the -1: 100 lines of 16 pixels give 1599. WM_VSCROLL
            // turns thumb positions in these pixels back into lines.
            si->nMax = LineCount(s) * lh - 1;
            si->nPage = static_cast<UINT>(std::max(0, static_cast<int>(rc.bottom) - 2 * kMargin));
            si->nPos = si->nTrackPos = s->top * lh;
            return 1;
        }
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

void RegisterRichEditClass() {
    // Both class names share one procedure, so windows of either behave alike.
    RegisterControlClass(RICHEDIT_CLASS, &RichProc);
    RegisterControlClass("RichEdit", &RichProc);
}

}  // namespace platform::ui::controls
