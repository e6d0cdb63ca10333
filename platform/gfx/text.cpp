// Text output and measurement: TextOut, ExtTextOut, the extent and metric
// queries and DrawText.
#include <cstring>
#include <string>

#include "platform/base/codepage.h"
#include "platform/gfx/font.h"
#include "platform/gfx/gdi_internal.h"

namespace platform {

namespace {

// Stores the stock system font in the DC when none is selected, so the lookup happens once.
// Measuring and drawing both get their font here, which keeps widths and glyphs in agreement.
std::shared_ptr<RealFont> FontOf(DcObject& dc) {
    if (!dc.s.font) dc.s.font = Find<FontObject>(GetStockObject(SYSTEM_FONT), OBJ_FONT);
    return dc.s.font->Realize();
}

// Adds the advances of the characters in [from, to). The indexes count characters, not bytes, and
// |to| must not exceed the size of |chars|.
int Width(RealFont& f, const std::vector<TextChar>& chars, size_t from, size_t to) {
    int w = 0;
    for (size_t i = from; i < to; ++i) w += f.Advance(chars[i]);
    return w;
}

// Fills a device rectangle with the background colour.
void FillBackground(DcObject& dc, const RECT& deviceRect) {
    SolidFill(dc, deviceRect, dc.s.bkColor);
}

}  // namespace

// Draws the glyphs of |text| with the cell's top-left corner at device (x, y),
// in the text colour, without background.
void DrawTextRun(DcObject& dc, int x, int y, std::string_view text, const INT* dx, const RECT* clipDevice) {
    Surface* s = dc.Target();
    if (!s) return;
    DisplayPixelGuard displayGuard(s);
    std::shared_ptr<RealFont> font = FontOf(dc);
    std::vector<TextChar> chars = DecodeCp936Text(text);
    // The clip region is in surface coordinates, while x, y and |clipDevice| are in device
    // coordinates. The DC origin is therefore added to everything that is compared with the
    // region.
    Region clip = dc.ClipOnSurface();
    if (clipDevice) clip.Intersect(RectOffset(RectNormalized(*clipDevice), dc.origin.x, dc.origin.y));
    if (clip.IsEmpty()) return;
    uint32_t raw = RawColour(*s, dc.s.textColor);
    const int bytes = s->Format().BytesPerPixel();
    int ox = dc.origin.x, oy = dc.origin.y;
    int pen = x;
    size_t byteIndex = 0;
    RECT bounds = clip.Bounds();
    const Glyph* last = nullptr;  // runs of one character (padding spaces) look it up once
    TextChar lastChar{0, 0};
    for (const TextChar& c : chars) {
        // Both the code and the byte count must match before the previous glyph is reused, so a
        // single-byte and a double-byte character of equal code are kept apart.
        if (!last || c.code != lastChar.code || c.bytes != lastChar.bytes) {
            last = &font->GetGlyph(c);
            lastChar = c;
        }
        const Glyph& g = *last;
        int gx = pen + g.left + ox, gy = y + g.top + oy;
        RECT grect{gx, gy, gx + g.width, gy + g.height};
        // Testing against the bounds first saves walking the clip rectangles for glyphs that lie
        // wholly outside. A glyph without pixels is skipped here too, but still moves the pen
        // below.
        if (!RectEmpty(RectIntersect(grect, bounds))) {
            for (const RECT& cr : clip.Rects()) {
                RECT part = RectIntersect(grect, cr);
                if (RectEmpty(part)) continue;
                for (int py = part.top; py < part.bottom; ++py) {
                    // The glyph has one byte per pixel and g.width bytes per row. Subtracting gy
                    // turns a surface row into a glyph row: with gy at -3 and part.top at 0,
                    // copying starts at glyph row 3.
                    const uint8_t* bits = &g.bits[static_cast<size_t>(py - gy) * g.width];
                    uint8_t* row = s->Row(py);
                    for (int px = part.left; px < part.right; ++px)
                        if (bits[px - gx]) StorePixel(row + static_cast<size_t>(px) * bytes, bytes, raw);
                }
            }
        }
        int advance = g.advance;
        // |dx| holds one entry per byte, not per character, so a double-byte character uses two
        // entries and moves the pen by their sum.
        if (dx) {
            advance = dx[byteIndex];
            if (c.bytes == 2) advance += dx[byteIndex + 1];
        }
        // The line is drawn piece by piece, each as long as the pen's advance, so widened spacing
        // from |dx| leaves no gaps. With an ascent of 10, an underline lies 11 rows below the cell
        // top and a strike-out 6.
        if (font->Underline() || font->StrikeOut()) {
            int ly = font->Underline() ? y + font->Ascent() + 1 : y + font->Ascent() / 2 + 1;
            RECT line{pen + ox, ly + oy, pen + advance + ox, ly + 1 + oy};
            for (const RECT& cr : clip.Rects()) s->FillRaw(RectIntersect(line, cr), raw);
        }
        pen += advance;
        // Counting bytes keeps the index in step with |dx| when single-byte and double-byte
        // characters are mixed.
        byteIndex += static_cast<size_t>(c.bytes);
    }
}

}  // namespace platform

using namespace platform;

namespace {

// With |dx| the width is the sum of one entry per byte, which equals the distance DrawTextRun
// moves its pen; the array must hold text.size() entries. Without it the font's own advances are
// added up.
int TextWidth(DcObject& dc, std::string_view text, const INT* dx) {
    if (dx) {
        int w = 0;
        for (size_t i = 0; i < text.size(); ++i) w += dx[i];
        return w;
    }
    std::shared_ptr<RealFont> f = FontOf(dc);
    auto chars = DecodeCp936Text(text);
    return Width(*f, chars, 0, chars.size());
}

// Places text at logical (x, y) following the DC's alignment; returns the device
// top-left corner of the text cell.
POINT AlignText(DcObject& dc, int x, int y, int width) {
    std::shared_ptr<RealFont> f = FontOf(dc);
    UINT a = dc.s.textAlign;
    // In this mode the caller's x and y are ignored and the DC's current position is used instead.
    if (a & TA_UPDATECP) {
        x = dc.s.current.x;
        y = dc.s.current.y;
    }
    // TA_CENTER (6) contains the bit of TA_RIGHT (2), so it is compared as a whole and tested
    // first; a plain bit test would take right-aligned text for centred text.
    if ((a & TA_CENTER) == TA_CENTER)
        x -= width / 2;
    else if (a & TA_RIGHT)
        x -= width;
    // TA_BASELINE (24) contains TA_BOTTOM (8) in the same way. For the baseline the given y is
    // where the letters stand, so the cell starts one ascent higher.
    if ((a & TA_BASELINE) == TA_BASELINE)
        y -= f->Ascent();
    else if (a & TA_BOTTOM)
        y -= f->Height();
    // Moves the current position for the next call, after x and y have already been taken from it.
    // With a width of 12, position 50 becomes 62 for left-aligned text and 38 for right-aligned
    // text; centred text leaves it alone.
    if (a & TA_UPDATECP) {
        if ((a & TA_CENTER) == TA_CENTER) {
        } else if (a & TA_RIGHT) {
            dc.s.current.x -= width;
        } else {
            dc.s.current.x += width;
        }
    }
    return POINT{dc.ToDeviceX(x), dc.ToDeviceY(y)};
}

// Does the work of TextOut and ExtTextOut. Backgrounds are filled before the glyphs are drawn,
// since the other order would paint over the text.
BOOL TextOutImpl(HDC hdc, int x, int y, UINT options, const RECT* rect, std::string_view text,
                 const INT* dx) {
    auto dc = FindDC(hdc);
    if (!dc) return FALSE;
    std::optional<RECT> rectDevice;
    // Normalizing lets a rectangle with swapped edges still fill and clip.
    if (rect) rectDevice = RectNormalized(dc->ToDevice(*rect));
    // This comes before the return for empty text, so a call without text can be used to fill a
    // rectangle.
    if ((options & ETO_OPAQUE) && rectDevice) FillBackground(*dc, *rectDevice);
    if (text.empty()) return TRUE;
    std::shared_ptr<RealFont> f = FontOf(*dc);
    // Left-aligned text on a transparent background is drawn without being
    // measured first (most of a frame's text is).
    const bool measure = dc->s.bkMode == OPAQUE || (dc->s.textAlign & (TA_UPDATECP | TA_CENTER)) != 0;
    // The mask above also catches right alignment, because TA_CENTER includes its bit. The width
    // is 0 only where neither the alignment nor the background cell needs it.
    int width = measure ? TextWidth(*dc, text, dx) : 0;
    POINT at = AlignText(*dc, x, y, width);
    // ETO_CLIPPED without a rectangle has no effect. The pointer refers to the local |rectDevice|,
    // so it is valid only during this call.
    const RECT* clip = (options & ETO_CLIPPED) && rectDevice ? &*rectDevice : nullptr;
    if (dc->s.bkMode == OPAQUE) {
        // The cell is as wide as the measured text, including any |dx| spacing, and as high as the
        // font; the clip limits it just as it limits the glyphs.
        RECT cell{at.x, at.y, at.x + width, at.y + f->Height()};
        if (clip) cell = RectIntersect(cell, *clip);
        FillBackground(*dc, cell);
    }
    DrawTextRun(*dc, at.x, at.y, text, dx, clip);
    return TRUE;
}

}  // namespace

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length) {
    // A negative length has to be refused before the cast to size_t, which would turn -1 into an
    // enormous length. Null text is accepted only with length 0.
    if (length < 0 || (!text && length > 0)) return FALSE;
    return TextOutImpl(hdc, x, y, 0, nullptr, std::string_view(text ? text : "", static_cast<size_t>(length)),
                       nullptr);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                const INT* dx) {
    // The length is unsigned here, so null text is the one case to refuse.
    if (!text && length > 0) return FALSE;
    return TextOutImpl(hdc, x, y, options, rect, std::string_view(text ? text : "", length), dx);
}

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int length, SIZE* size) {
    auto dc = FindDC(hdc);
    if (!dc || !size || length < 0 || (!text && length > 0)) return FALSE;
    std::shared_ptr<RealFont> f = FontOf(*dc);
    // Empty text measures 0 wide, while the height below is still that of the font.
    size->cx = TextWidth(*dc, std::string_view(text ? text : "", static_cast<size_t>(length)), nullptr);
    size->cy = f->Height();
    return TRUE;
}

// Measures the whole text even after |maxExtent| is passed, so |dx| and |size| cover every
// character. |fit|, |dx| and |size| may each be null. Unlike the |dx| given to ExtTextOut, this
// one receives running totals.
BOOL GetTextExtentExPoint(HDC hdc, LPCSTR text, int length, int maxExtent, LPINT fit, LPINT dx, SIZE* size) {
    auto dc = FindDC(hdc);
    if (!dc || length < 0 || (!text && length > 0)) return FALSE;
    std::shared_ptr<RealFont> f = FontOf(*dc);
    auto chars = DecodeCp936Text(std::string_view(text ? text : "", static_cast<size_t>(length)));
    int w = 0, fitBytes = 0, byte = 0;
    bool fitting = true;
    for (const TextChar& c : chars) {
        w += f->Advance(c);
        // A negative limit means no limit. Once one character does not fit, later ones are not
        // counted, even if narrow. |fit| is in bytes: widths 6, 12 and 6 with a limit of 17 give
        // running totals 6, 18 and 24, so only the first character counts.
        if (fitting && (maxExtent < 0 || w <= maxExtent))
            fitBytes += c.bytes;
        else
            fitting = false;
        // Both bytes of a double-byte character get the same total, the character's right edge.
        for (int k = 0; k < c.bytes; ++k)
            if (dx) dx[byte + k] = w;
        byte += c.bytes;
    }
    if (fit) *fit = fitBytes;
    if (size) *size = SIZE{w, f->Height()};
    return TRUE;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRICA* tm) {
    auto dc = FindDC(hdc);
    if (!dc || !tm) return FALSE;
    std::shared_ptr<RealFont> f = FontOf(*dc);
    *tm = TEXTMETRICA{};
    // Fields not assigned below keep the zero from the clearing above.
    tm->tmHeight = f->Height();
    tm->tmAscent = f->Ascent();
    tm->tmDescent = f->Descent();
    tm->tmAveCharWidth = f->AveWidth();
    tm->tmMaxCharWidth = f->MaxWidth();
    tm->tmWeight = f->Weight();
    tm->tmUnderlined = f->Underline() ? 1 : 0;
    tm->tmStruckOut = f->StrikeOut() ? 1 : 0;
    tm->tmPitchAndFamily = FF_MODERN;  // fixed pitch: the low bit stays clear, as Windows reports it
    tm->tmCharSet = GB2312_CHARSET;
    return TRUE;
}

int GetTextFace(HDC hdc, int count, LPSTR face) {
    auto dc = FindDC(hdc);
    if (!dc) return 0;
    std::shared_ptr<RealFont> f = FontOf(*dc);
    const std::string& name = f->FaceName();
    // Answered before |count| is looked at, so a caller may pass 0 to ask for the buffer size.
    // This result includes the terminating zero, while the count returned after copying does not:
    // a four-byte name gives 5 here and 4 there.
    if (!face) return static_cast<int>(name.size()) + 1;
    if (count <= 0) return 0;
    // One byte is reserved for the terminating zero, so count - 1 cannot go negative after the
    // check above.
    size_t n = std::min(name.size(), static_cast<size_t>(count - 1));
    memcpy(face, name.data(), n);
    face[n] = 0;
    return static_cast<int>(n);
}

// --- DrawText ----------------------------------------------------------------

namespace {

struct Line {
    std::string text;      // display bytes
    int underlineAt = -1;  // byte index of the character with the prefix underline
};

// Removes '&' prefixes: "&&" shows one '&', "&x" shows x underlined.
Line StripPrefixes(std::string_view s, bool hideUnderline) {
    Line out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') {
                out.text.push_back('&');
                ++i;
            } else if (i + 1 < s.size()) {
                // The marked character has not been copied yet, so the current output length is
                // the index it will get: 1 for "x&File". A later prefix replaces an earlier one.
                if (!hideUnderline) out.underlineAt = static_cast<int>(out.text.size());
            }
            // The '&' itself is not copied, so a single one at the very end simply disappears.
            continue;
        }
        out.text.push_back(static_cast<char>(c));
        // The second byte is copied together with its lead byte and is not examined as a character
        // of its own.
        if (IsCp936LeadByte(c) && i + 1 < s.size()) out.text.push_back(s[++i]);
    }
    return out;
}

// Ends a line at CR, LF or CR LF. The last piece is added even when empty, so empty input gives
// one empty line and "a\n" gives "a" and an empty line.
std::vector<std::string> SplitLines(const std::string& s) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            // Without this skip, CR LF would count as two breaks and leave an empty line between.
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            continue;
        }
        cur.push_back(static_cast<char>(c));
        if (IsCp936LeadByte(c) && i + 1 < s.size()) cur.push_back(s[++i]);
    }
    lines.push_back(cur);
    return lines;
}

// Greedy wrap at spaces and between double-byte characters; a piece that
// cannot be broken there is broken between characters.
std::vector<std::string> WrapLine(RealFont& f, const std::string& line, int maxWidth) {
    // Positions are tracked twice: |start| and |i| count characters for measuring, |startByte| and
    // |byte| count bytes for cutting the string. Each pair must move together.
    std::vector<std::string> out;
    auto chars = DecodeCp936Text(line);
    size_t start = 0;
    size_t startByte = 0;
    while (start < chars.size()) {
        int w = 0;
        size_t i = start, byte = startByte;
        size_t breakAt = std::string::npos, breakByte = 0;  // end of the line when broken at an opportunity
        while (i < chars.size()) {
            int a = f.Advance(chars[i]);
            bool space = chars[i].code == ' ';
            // A space may run past the edge, as it is trimmed later. The first character of a line
            // is taken even if it is wider than |maxWidth|; otherwise nothing would be consumed
            // and the outer loop would not end.
            if (w + a > maxWidth && !space && i > start) break;
            w += a;
            byte += static_cast<size_t>(chars[i].bytes);
            ++i;
            // A line may end after a space and on either side of a double-byte character.
            if (space || chars[i - 1].bytes == 2 || (i < chars.size() && chars[i].bytes == 2)) {
                breakAt = i;
                breakByte = byte;
            }
        }
        size_t end = i, endByte = byte;
        // Going back is needed only when text is left over. At 6 pixels a character and a limit of
        // 40, "aaa bbb" stops after "aaa bb" and returns to position 4, giving "aaa" and "bbb". A
        // word longer than the line has no such position and is cut at |i|.
        if (i < chars.size() && breakAt != std::string::npos && breakAt > start) {
            end = breakAt;
            endByte = breakByte;
        }
        // Trailing spaces are trimmed from the piece so that they neither widen the measured text
        // nor shift centred lines.
        std::string piece = line.substr(startByte, endByte - startByte);
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        out.push_back(piece);
        start = end;
        startByte = endByte;
        while (start < chars.size() && chars[start].code == ' ') {  // the next line starts after the spaces
            startByte += 1;
            ++start;
        }
    }
    // An empty line still yields one piece, so it keeps its height in the layout.
    if (out.empty()) out.emplace_back();
    return out;
}

// Cuts the line so that it and "..." fit |maxWidth|.
std::string Ellipsize(RealFont& f, const std::string& line, int maxWidth) {
    // Room for the dots is set aside before each character is accepted. Ten characters of 6 pixels
    // in 50 keep five, since 30 + 18 is 48 and a sixth would make 54. If even the dots are too
    // wide, they are returned alone.
    auto chars = DecodeCp936Text(line);
    if (Width(f, chars, 0, chars.size()) <= maxWidth) return line;
    int dots = f.Advance(TextChar{'.', 1}) * 3;
    int w = 0;
    size_t bytes = 0;
    for (const TextChar& c : chars) {
        int a = f.Advance(c);
        if (w + a + dots > maxWidth) break;
        w += a;
        bytes += static_cast<size_t>(c.bytes);
    }
    return line.substr(0, bytes) + "...";
}

}  // namespace

// Removes prefixes, expands tabs, splits and wraps, shortens and measures, in that order, and then
// either reports the size or draws line by line. Each step works on the text left by the one
// before.
int DrawText(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format) {
    auto dc = FindDC(hdc);
    // Null text is accepted only with length 0. For other text a negative length means that it
    // ends at its terminating zero.
    if (!dc || !rect || (!text && length != 0)) return 0;
    std::string_view input =
        text ? (length < 0 ? std::string_view(text) : std::string_view(text, length)) : "";
    std::shared_ptr<RealFont> f = FontOf(*dc);
    int lineHeight = f->Height();

    Line stripped = (format & DT_NOPREFIX) ? Line{std::string(input), -1}
                                           : StripPrefixes(input, (format & DT_HIDEPREFIX) != 0);
    if (format & DT_EXPANDTABS) {
        std::string expanded;
        for (char c : stripped.text) {
            if (c == '\t')
                expanded.append(8, ' ');
            else
                expanded.push_back(c);
        }
        stripped.text = expanded;
        // Expanding tabs can shift byte positions, so the prefix underline is given up in this
        // mode.
        stripped.underlineAt = -1;
    }
    int rectWidth = rect->right - rect->left;

    struct OutLine {
        std::string text;
        int underlineAt;
    };
    std::vector<OutLine> lines;
    // Line breaks are not looked for here, and DT_WORDBREAK has no effect.
    if (format & DT_SINGLELINE) {
        lines.push_back({stripped.text, stripped.underlineAt});
    } else {
        int offset = 0;
        for (const std::string& l : SplitLines(stripped.text)) {
            std::vector<std::string> parts =
                (format & DT_WORDBREAK) ? WrapLine(*f, l, rectWidth) : std::vector<std::string>{l};
            for (const std::string& p : parts) {
                int u = stripped.underlineAt - offset;
                size_t pos = l.find(p);
                lines.push_back({p, (u >= 0 && pos != std::string::npos && u - static_cast<int>(pos) >= 0 &&
                                     u - static_cast<int>(pos) < static_cast<int>(p.size()))
                                        ? u - static_cast<int>(pos)
                                        : -1});
            }
            offset += static_cast<int>(l.size()) + 1;
        }
    }

    // The three ellipsis flags all lead to the same cut at the end of the line.
    bool ellipsis = (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) != 0;
    int maxWidth = 0;
    for (OutLine& l : lines) {
        // DT_CALCRECT reports the width of the uncut text, so nothing is shortened for it.
        if (ellipsis && !(format & DT_CALCRECT)) {
            std::string cut = Ellipsize(*f, l.text, rectWidth);
            if (cut != l.text) {
                // The size less 3 is the length kept before the dots. In "abc..." marks at bytes 0
                // to 2 survive; a mark further on belongs to a character that was cut away.
                if (l.underlineAt >= static_cast<int>(cut.size()) - 3) l.underlineAt = -1;
                l.text = cut;
            }
        }
        auto chars = DecodeCp936Text(l.text);
        maxWidth = std::max(maxWidth, Width(*f, chars, 0, chars.size()));
    }
    int total = lineHeight * static_cast<int>(lines.size());

    // Only the right and bottom edges change, and nothing is drawn. With DT_WORDBREAK the incoming
    // width has already served as the wrapping limit.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + maxWidth;
        rect->bottom = rect->top + total;
        return total;
    }

    int y = rect->top;
    // Vertical placement applies to single-line text only; several lines start at the top. Edges 5
    // and 36 with a line height of 12 give y = 14 when centred.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = (rect->top + rect->bottom - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    RECT clipDevice = RectNormalized(dc->ToDevice(*rect));
    const RECT* clip = (format & DT_NOCLIP) ? nullptr : &clipDevice;
    int ly = y;
    for (const OutLine& l : lines) {
        auto chars = DecodeCp936Text(l.text);
        // Measured again for each line, since centring and right alignment need the line's own
        // width rather than the widest one.
        int w = Width(*f, chars, 0, chars.size());
        int x = rect->left;
        if (format & DT_CENTER)
            x = (rect->left + rect->right - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        int dxp = dc->ToDeviceX(x), dyp = dc->ToDeviceY(ly);
        if (dc->s.bkMode == OPAQUE) {
            RECT cell{dxp, dyp, dxp + w, dyp + lineHeight};
            FillBackground(*dc, clip ? RectIntersect(cell, *clip) : cell);
        }
        DrawTextRun(*dc, dxp, dyp, l.text, nullptr, clip);
        if (l.underlineAt >= 0) {
            // The prefix underline sits under the marked character.
            size_t b = 0, i = 0;
            int ux = dxp;
            // Walks characters until their bytes reach the mark, adding up advances. In "ab中" a
            // mark at byte 2 lies 12 pixels in when single-byte characters are 6 wide.
            while (i < chars.size() && static_cast<int>(b) < l.underlineAt) {
                ux += f->Advance(chars[i]);
                b += static_cast<size_t>(chars[i].bytes);
                ++i;
            }
            if (i < chars.size()) {
                int uy = dyp + f->Ascent() + 1;
                SolidFill(*dc,
                          clip ? RectIntersect(RECT{ux, uy, ux + f->Advance(chars[i]), uy + 1}, *clip)
                               : RECT{ux, uy, ux + f->Advance(chars[i]), uy + 1},
                          dc->s.textColor);
            }
        }
        ly += lineHeight;
    }
    // Counts from the top of the rectangle to the bottom of the text: top 5, y 14 and height 12
    // give 21.
    if (format & (DT_VCENTER | DT_BOTTOM)) return y - rect->top + total;
    return total;
}
