/*
 * Moves and paints the sliding notices, and steps and blits the blinking seat marker. Add and
 * Start set up a notice or marker, and the Draw methods advance it and retire it when its run
 * ends. Notices move by a fixed amount per draw, in scene coordinates, while the marker follows
 * the tick count and is stored in map pixels, so it scrolls with g_viewRect. Create must succeed
 * before the marker can show.
 */
#include "client/room/notice_layer.h"

#include <algorithm>

#include "client/core/scene_link.h"
#include "client/room/build_report.h"
#include "client/room/map_layer.h"
#include "client/room/room_map_settings.h"
#include "platform/base/clock.h"
#include "platform/gfx/gdi.h"

namespace {

// Made on the first call and reused for the life of the process, so callers must not delete it.
HFONT NoticeFont() {
    static HFONT font = CreateFont(18, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0,
                                   FIXED_PITCH | FF_MODERN, "\xCB\xCE\xCC\xE5");  // "宋体"
    return font;
}

}  // namespace

void CNoticeLayer::Add(const CString& text) {
    int i = 0;
    while (i < kSlots && slots[i].active) ++i;
    // With all five shown, slot 0 is restarted whatever its age, so a seventh notice would replace
    // the sixth.
    if (i == kSlots) i = 0;
    Slot& s = slots[i];
    s.active = true;
    s.text = text;
    s.frame = 0;
    s.x = TheSceneDevice().sceneRect.right - 200;
    s.y = 120 + 25 * i;
    s.step = 60;
}

void CNoticeLayer::Draw() {
    SceneDevice& d = TheSceneDevice();
    const int right = d.sceneRect.right;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
    for (Slot& s : slots) {
        if (!s.active) continue;
        s.x -= s.step;
        const int rest = right / 2 - 200;
        // The step is subtracted, so -1 drifts right. At width 1024 a notice goes from 824 to 344
        // in eight draws; the ninth would give 284 and is held at 312. It then drifts until it
        // passes 332 and stops at 333.
        if (s.x < rest) {
            s.x = rest;
            s.step = -1;
        }
        if (s.step == -1 && s.x > right / 2 - 180) s.step = 0;
        // The DC is fetched at the first active slot and shared by the later ones, so an idle
        // layer never locks the back buffer. Movement and ageing go on even without a DC.
        if (!dc && d.backBuffer && SUCCEEDED(d.backBuffer->GetDC(&dc))) {
            old = SelectObject(dc, NoticeFont());
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, 0xFFFFFF);
        }
        if (dc) TextOut(dc, s.x, s.y, s.text.GetString(), s.text.GetLength());
        // Counted after painting, so a notice is still painted on its 201st draw and then frees
        // its slot.
        if (++s.frame > kFrames) s.active = false;
    }
    if (dc) {
        SelectObject(dc, old);
        d.backBuffer->ReleaseDC(dc);
    }
}

CEffectLayer::~CEffectLayer() {
    if (strip_) strip_->Release();
}

bool CEffectLayer::Create(CBuildReport* report) {
    strip_ = MakeSceneSurface(kCells * kSize, kSize);
    if (!strip_) {
        if (report) report->NoteBox("创建找座位表层失败", "");
        return false;
    }
    CopyBitmapOnto(strip_, RoomMapSettings.pixPainter, 1505, kCells * kSize, kSize);
    DDCOLORKEY key;  // black, in the surface's own format
    strip_->SetColorKey(DDCKEY_SRCBLT, &key);
    return true;
}

// Seats outside 0 to 3 get the plain centre. Taking the tick here gives cell 0 its full time on
// screen.
void CEffectLayer::Start(const RECT& r, int seat) {
    lastTick_ = GetTickCount();
    x = r.left + (r.right - r.left) / 2 - kSize / 2;
    y = r.top + (r.bottom - r.top) / 2 - kSize / 2;
    static constexpr int kShift[4][2] = {{8, 8}, {-9, 10}, {-8, 8}, {14, 9}};
    if (seat >= 0 && seat < 4) {
        x += kShift[seat][0];
        y += kShift[seat][1];
    }
    step = 0;
    cycles = 0;
    active = true;
}

void CEffectLayer::Draw() {
    if (!active) return;
    const DWORD now = GetTickCount();
    // One step at most per draw, however long the gap, so a stall slows the blinking instead of
    // skipping cells.
    if (static_cast<DWORD>(now - lastTick_) > 31) {
        lastTick_ = now;
        // The wrap to 0 is followed by the increment below, so cell 0 shows just after Start and
        // later cycles run through steps 1 to 13.
        if (step == kSteps - 1) {
            step = 0;
            if (++cycles >= kCycles) {
                cycles = 0;
                active = false;
                return;
            }
        }
        const bool blank = step > kCells - 1;
        ++step;
        if (blank) return;
    }
    if (step >= kCells || !strip_) return;
    KeyedSceneBlit(strip_, RECT{step * kSize, 0, step * kSize + kSize, kSize}, x - g_viewRect.left,
                   y - g_viewRect.top);
}
