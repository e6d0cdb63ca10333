/*
 * Loads the figure sheets and the icon strip into surfaces, then draws one walking user per
 * DrawUser call onto the back buffer. Create has to run first, since DrawUser returns at once when
 * the user's sheet is missing. Within a call, text goes through a borrowed DC and pictures through
 * blits, and the DC is handed back before the next blit. The text pass also fixes the name
 * position from which the icons are placed later. Drawing changes the user record: it advances the
 * chat counter and clears expired chat.
 */
#include "client/room/avatar_layer.h"

#include <algorithm>
#include <cstring>

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/room_state.h"
#include "client/room/build_report.h"
#include "client/room/map_layer.h"
#include "client/room/room_map_settings.h"
#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/gfx/resources.h"

namespace {

// A loaded sheet holds nine frames across and eight facings down: 9 * 52 = 468 and 8 * 86 = 688.
constexpr int kCellW = 52, kCellH = 86, kSheetW = 468, kSheetH = 688, kIcon = 18;
constexpr int kFrames = 9, kFacings = 8;
constexpr COLORREF kWhite = 0xFFFFFF, kMagenta = 0xFF00FF;

// Keeps 22/32 of the distance to max, with the division rounding toward zero: 0 of 31 becomes 31 -
// 21 = 10, 0 of 255 becomes 80, and max stays max. The result therefore cannot leave the channel's
// range.
int Blend(int c, int max) {
    return max + (c - max) * 22 / 32;
}

void Text(HDC dc, int x, int y, const CString& text) {
    TextOut(dc, x, y, text.GetString(), text.GetLength());
}

}  // namespace

// The font is created on the first call and the same handle is returned from then on, so callers
// select it and must not delete it.
HFONT SceneTextFont() {
    static HFONT font = CreateFont(12, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0,
                                   FIXED_PITCH | FF_MODERN, "\xCB\xCE\xCC\xE5");  // "宋体"
    return font;
}

// Walks whole characters from the start, because a byte alone does not tell whether it is the
// second half of a pair. With 17 ASCII bytes, then a two-byte character, and limit 18, the result
// is 17. A lead byte at the very end of the text counts as one byte.
int Cp936Cut(const char* text, int length, int limit) {
    int i = 0;
    while (i < length) {
        const int step =
            platform::IsCp936LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length ? 2 : 1;
        if (i + step > limit) break;
        i += step;
    }
    return i;
}

COLORREF TitleColour(const CString& digits) {
    const char* s = digits.GetString();
    const int n = digits.GetLength();
    int part[3] = {0, 0, 0};
    for (int g = 0; g < 3; ++g) {
        int v = 0;
        // A group counts only when its three digits are present: with eight characters the third
        // group needs nine and becomes 0.
        bool ok = 3 * g + 3 <= n;
        for (int k = 0; ok && k < 3; ++k) {
            const char c = s[3 * g + k];
            if (c < '0' || c > '9')
                ok = false;
            else
                v = v * 10 + (c - '0');
        }
        // Values above 255 wrap to their low byte: "300" gives 44.
        part[g] = ok ? (v & 0xFF) : 0;
    }
    return RGB(part[0], part[1], part[2]);
}

bool BlitBrightened(IDirectDrawSurface* sheet, const RECT& src, int dX, int dY) {
    SceneDevice& d = TheSceneDevice();
    int bpp = 0;
    switch (d.formatCode) {
        case kFormat565:
        case kFormat555:
            bpp = 2;
            break;
        case kFormat24:
            bpp = 3;
            break;
        case kFormat32:
            bpp = 4;
            break;
        default:
            return false;
    }
    // An empty rectangle is refused here, before either surface is locked; DrawUser can clip a
    // figure down to nothing.
    if (!sheet || !d.backBuffer || src.right <= src.left || src.bottom <= src.top) return false;
    RECT r = src;
    DDSURFACEDESC s;
    if (FAILED(sheet->Lock(&r, &s, DDLOCK_WAIT, nullptr))) return false;
    DDSURFACEDESC b;
    if (FAILED(d.backBuffer->Lock(nullptr, &b, DDLOCK_WAIT, nullptr))) {
        // The sheet is already locked at this point and has to be released on this path too.
        sheet->Unlock(nullptr);
        return false;
    }
    // Only pixels inside the back buffer are written.
    const int w = std::min<int>(src.right - src.left, static_cast<int>(b.dwWidth) - dX);
    const int h = std::min<int>(src.bottom - src.top, static_cast<int>(b.dwHeight) - dY);
    // A negative target starts inside the source instead: dX = -5 begins at column 5, which lands
    // on column 0 of the back buffer.
    const int x0 = std::max(0, -dX), y0 = std::max(0, -dY);
    const bool is565 = d.formatCode == kFormat565;
    for (int y = y0; y < h; ++y) {
        // The sheet was locked by rectangle, so its pointer already stands at the top left of src.
        // The back buffer was locked whole, so dX and dY are added for it.
        const auto* in = static_cast<const uint8_t*>(s.lpSurface) + static_cast<ptrdiff_t>(y) * s.lPitch;
        auto* out = static_cast<uint8_t*>(b.lpSurface) + static_cast<ptrdiff_t>(dY + y) * b.lPitch +
                    static_cast<ptrdiff_t>(dX) * bpp;
        for (int x = x0; x < w; ++x) {
            const uint8_t* p = in + x * bpp;
            uint8_t* q = out + x * bpp;
            if (bpp == 2) {
                uint16_t v;
                memcpy(&v, p, 2);
                if (v == 0) continue;
                uint16_t o;
                if (is565) {
                    // Green has six bits here, but its top five are blended on the same 0..31
                    // scale as red and blue; the lowest green bit is written as 0.
                    o = static_cast<uint16_t>((Blend((v >> 11) & 31, 31) << 11) |
                                              (Blend((v >> 6) & 31, 31) << 6) | Blend(v & 31, 31));
                } else {
                    o = static_cast<uint16_t>((Blend((v >> 10) & 31, 31) << 10) |
                                              (Blend((v >> 5) & 31, 31) << 5) | Blend(v & 31, 31));
                }
                memcpy(q, &o, 2);
            } else {
                // At 32 bits a pixel is skipped only when its fourth byte is 0 as well; at 24 bits
                // that byte belongs to the next pixel and is not read.
                if (p[0] == 0 && p[1] == 0 && p[2] == 0 && (bpp == 3 || p[3] == 0)) continue;
                for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(Blend(p[c], 255));
                if (bpp == 4) q[3] = p[3];
            }
        }
    }
    d.backBuffer->Unlock(nullptr);
    sheet->Unlock(nullptr);
    return true;
}

// The text must be at most 40 bytes, since only two lines are held; DrawUser checks this before
// calling. Call it once per frame for a user, because each call advances the counter that makes
// the chat rise.
void DrawOverheadChat(HDC dc, StructUser* user, int left, int top, int riseDivisor) {
    if (!user || user->chatText.IsEmpty()) return;
    const CString header = user->chatTarget.IsEmpty()
                               ? CString("\xCB\xF9\xD3\xD0\xC8\xCB\xA3\xBA")  // "所有人："
                               : user->chatTarget + "\xA3\xBA";
    const char* text = user->chatText.GetString();
    const int length = user->chatText.GetLength();
    CString lines[2];
    // 20 bytes give one line, 21 to 40 give two. Empty text has already returned above.
    const int n = (length - 1) / 20 + 1;
    if (n == 1) {
        lines[0] = CString("    ") + user->chatText;
    } else {
        const int cut = Cp936Cut(text, length, 18);
        lines[0] = CString("    ") + CString(text, cut);
        lines[1] = CString(text + cut, length - cut);
    }
    const int rise = user->chatCounter / std::max(riseDivisor, 1);
    // The last line ends up at top - 25 - rise whatever n is: one line puts the header at top -
    // 40, two lines put it at top - 55. With divisor 5 the first five frames have rise 0.
    const int x = left - 32, base = top - 25 - 15 * n - rise;
    Text(dc, x, base, header);
    for (int k = 1; k <= n; ++k) Text(dc, x, base + 15 * k, lines[k - 1]);
    ++user->chatCounter;
    // Expiry is tested after drawing, so the text still appears in the frame that clears it. The
    // counter restarts so that the next chat begins at the lowest position.
    if (static_cast<int>(platform::GetClock().UnixSeconds()) - user->chatTime > 5) {
        user->chatText.Empty();
        user->chatCounter = 0;
    }
}

CAvatarLayer::~CAvatarLayer() {
    for (IDirectDrawSurface*& s : sheets_)
        if (s) s->Release();
    if (icons_) icons_->Release();
}

// Fails when the library or a surface cannot be had; sheets made before a failure stay in sheets_
// for the destructor. A missing icon strip is logged and does not fail the build.
bool CAvatarLayer::Create(CBuildReport* report) {
    HMODULE reel = LoadGameDll("FigureReel.dll");
    if (!reel) {
        if (report) report->NoteLoadError(GetLastError(), kFigureReelCode);
        return false;
    }
    // Each sheet is kept as one column of its cells (facing by facing, frame
    // by frame): a figure's cell is then one run of memory. With 200 figures
    // from 40 sheets (51 MB) every frame, row-by-row reads of the sheets as
    // loaded missed the cache on every row.
    IDirectDrawSurface* loaded = MakeSceneSurface(kSheetW, kSheetH);
    bool ok = loaded != nullptr;
    for (int n = 0; n < kFigureSheets && ok; ++n) {
        sheets_[n] = MakeSceneSurface(kCellW, kCellH * kFrames * kFacings);
        if (!sheets_[n]) {
            ok = false;
            break;
        }
        // A sheet that cannot be loaded stays black.
        if (CopyBitmapOnto(loaded, reel, static_cast<UINT>(kFigureSheetId + n), kSheetW, kSheetH))
            for (int cell = 0; cell < kFrames * kFacings; ++cell) {
                // Cell 10 is facing 1, frame 1: it is read at (52, 86) and stored at y = 860 in
                // the column.
                RECT src{(cell % kFrames) * kCellW, (cell / kFrames) * kCellH, 0, 0};
                src.right = src.left + kCellW;
                src.bottom = src.top + kCellH;
                sheets_[n]->BltFast(0, static_cast<DWORD>(cell * kCellH), loaded, &src,
                                    DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
            }
        DDCOLORKEY key;  // black
        sheets_[n]->SetColorKey(DDCKEY_SRCBLT, &key);
    }
    if (loaded) loaded->Release();
    FreeLibrary(reel);
    if (!ok) return false;
    const CString path = MakeAppPath("Icons\\vip.bmp");
    if (!LoadIconStrip(path.GetString())) ClientLog("room scene: no icon strip at %s", path.GetString());
    return true;
}

bool CAvatarLayer::LoadIconStrip(const char* path) {
    // The old strip goes first, so a failed reload leaves no strip and a cell count of 0, and
    // DrawUser then draws no icons.
    if (icons_) icons_->Release();
    icons_ = nullptr;
    iconCells_ = 0;
    HBITMAP bmp = static_cast<HBITMAP>(
        LoadImage(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bmp) return false;
    BITMAP info{};
    GetObject(bmp, sizeof info, &info);
    icons_ = MakeSceneSurface(info.bmWidth, info.bmHeight);
    if (icons_) {
        HDC dc = nullptr;
        if (SUCCEEDED(icons_->GetDC(&dc))) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bmp);
            BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
            // The bitmap must be out of the DC before DeleteObject can free it.
            SelectObject(mem, old);
            DeleteDC(mem);
            icons_->ReleaseDC(dc);
        }
        DDCOLORKEY key;
        key.dwColorSpaceLowValue = key.dwColorSpaceHighValue = 0xFF00FF;
        icons_->SetColorKey(DDCKEY_SRCBLT, &key);
        // Only whole cells count: a strip 100 pixels wide has 5.
        iconCells_ = info.bmWidth / kIcon;
    }
    DeleteObject(bmp);
    return icons_ != nullptr;
}

void CAvatarLayer::DrawUser(StructUser* user) {
    if (!user) return;
    // Poses beyond the last sheet wrap, so 45 uses sheet 5. A negative remainder is rejected
    // below.
    const int sheet = user->pose % kFigureSheets;
    if (sheet < 0 || !sheets_[sheet]) return;
    if (user->state == 5 || user->state == 6 || user->state == 7) return;  // the table layer's
    SceneDevice& d = TheSceneDevice();
    if (!d.backBuffer) return;
    const RECT& view = g_viewRect;
    // The position is a point near the feet, not a corner: the 52 by 86 cell reaches 26 to either
    // side, 65 up and 21 down.
    const int left = user->posX - 26, top = user->posY - 65, right = user->posX + 26,
              bottom = user->posY + 21;
    auto inView = [&](int x, int y) {
        return x >= view.left && x < view.right && y >= view.top && y < view.bottom;
    };
    if (!inView(left, top) && !inView(right, bottom)) return;
    const int sL = left - view.left, sT = top - view.top, sR = right - view.left, sB = bottom - view.top;
    const int icons = std::clamp(user->iconCount, 0, kMaxUserIcons);
    // Texts first (the surface is busy for blits while its DC is out).
    int nameX = 0;
    HDC dc = nullptr;
    // If no DC is available, nameX stays 0 and the icons, placed left of it, fall at negative x
    // and are skipped.
    if (SUCCEEDED(d.backBuffer->GetDC(&dc))) {
        HGDIOBJ old = SelectObject(dc, SceneTextFont());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, kWhite);
        SIZE size{};
        GetTextExtentPoint32(dc, user->nickName.GetString(), user->nickName.GetLength(), &size);
        nameX = sL + 25 - size.cx / 2;
        // Makes room for the icons: three shift the name by 39, and the leftmost then starts 17
        // pixels left of where the unshifted name would begin.
        if (icons > 0) nameX += 18 * icons - 15;
        Text(dc, nameX, sT - 14, user->nickName);
        if (!user->title.IsEmpty() && user->title != "0") {
            // Centres the title in 16 characters by leading spaces: four bytes get six spaces, and
            // longer titles get none.
            const int pad = (16 - user->title.GetLength()) / 2;
            SetTextColor(dc, TitleColour(user->titleColour));
            Text(dc, sL - 20, sT - 24, CString(' ', std::max(pad, 0)) + user->title);
            SetTextColor(dc, kWhite);
        }
        if (user->chatText.GetLength() < 41) DrawOverheadChat(dc, user, sL, sT, 5);
        SelectObject(dc, old);
        d.backBuffer->ReleaseDC(dc);
    }
    // The figure, cut to the scene.
    const RECT& scene = d.sceneRect;
    const int frame = std::clamp(user->frame, 0, 8), facing = std::clamp(user->direction, 0, 7);
    const int cell = facing * kFrames + frame;
    RECT src{0, cell * kCellH, kCellW, cell * kCellH + kCellH};
    int dX = sL, dY = sT;
    // Each edge cut off the target is cut off the source as well, so the visible part keeps its
    // place: with scene.left 0 and dX = -10, copying starts at source column 10.
    if (dX < scene.left) {
        src.left += scene.left - dX;
        dX = scene.left;
    }
    if (dY < scene.top) {
        src.top += scene.top - dY;
        dY = scene.top;
    }
    if (sR > scene.right) src.right -= sR - scene.right;
    if (sB > scene.bottom) src.bottom -= sB - scene.bottom;
    if (src.right > src.left && src.bottom > src.top) {
        const POINT c = cursor;
        // The hit area is smaller than the cell, which has wide empty margins to ignore: an
        // unclipped figure reacts from x 10 to 36 and y 25 to 75.
        const bool under = c.x >= dX + 10 && c.x < sR - 15 && c.y >= dY + 25 && c.y < sB - 10;
        if (!under || !BlitBrightened(sheets_[sheet], src, dX, dY))
            if (!under || d.formatCode == kFormatNone)
                d.backBuffer->BltFast(static_cast<DWORD>(dX), static_cast<DWORD>(dY), sheets_[sheet], &src,
                                      DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
    }
    // Icons, leftwards from the name.
    for (int i = 0; i < icons && icons_; ++i) {
        // Icon values count from 1: value 3 is the cell from x 36 to 54. A skipped value leaves a
        // gap, as the position depends on i.
        const int v = user->icons[i];
        if (v < 1 || v > iconCells_) continue;
        RECT cell{(v - 1) * kIcon, 0, v * kIcon, kIcon};
        const int x = nameX - 20 - 18 * i, y = dY - 16;
        if (x < 0 || y < 0) continue;  // a keyed copy may not start off the buffer
        d.backBuffer->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), icons_, &cell,
                              DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
    }
    // Drawn after the figure so that the tag lies on top of it.
    if (user->dropped == 1 && SUCCEEDED(d.backBuffer->GetDC(&dc))) {
        HGDIOBJ old = SelectObject(dc, SceneTextFont());
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, kMagenta);
        SetTextColor(dc, kWhite);
        Text(dc, sL + 12, sT + 30, CString("\xB6\xCF\xCF\xDF"));  // "断线"
        SelectObject(dc, old);
        d.backBuffer->ReleaseDC(dc);
    }
}
