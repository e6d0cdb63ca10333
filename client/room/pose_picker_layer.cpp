/*
 * Draws and runs the dialog in which the player picks one of a set of heads, four to a page, and
 * turns the pick into a pose number. Loading makes the surfaces; Open then takes the mark and the
 * page from the player's present pose, and Draw does nothing until that is done. A press marks a
 * head at once, arms a button or starts a drag, while buttons act on the release. A pose number
 * packs the head and a parity bit, and only OK with a head marked hands one to the caller.
 */
#include "client/room/pose_picker_layer.h"

#include <algorithm>

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/global.h"
#include "client/core/messages.h"
#include "client/core/scene_link.h"
#include "client/room/build_report.h"
#include "client/room/overlay_internal.h"
#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/gfx/gdi.h"

namespace {

using overlay_internal::Box;

constexpr int kHeadW = 114, kHeadH = 187, kHeadFileW = 119, kHeadFileH = 197;
constexpr int kLastPage = 16;
constexpr int kArrow = 17, kMarkerH = 11;

// Indexed by CPosePickerLayer::Button, then the four head slots.
constexpr Box kButtonBoxes[] = {
    {361, 325, 46, 20}, {420, 325, 46, 20}, {438, 291, 17, 17}, {471, 291, 17, 17}, {489, 0, 19, 19},
};
// The slots start at 12, 135, 258 and 381, which leaves 9 pixels between heads.
constexpr Box SlotBox(int k) {
    return Box{12 + 123 * k, 41, kHeadW, kHeadH};
}

// A head file's picture area onto a keyed surface; a missing file leaves it
// black, so the head is blank.
void CopyHeadOnto(IDirectDrawSurface* surface, const CString& path) {
    HBITMAP bmp = static_cast<HBITMAP>(LoadImage(nullptr, path.GetString(), IMAGE_BITMAP, kHeadFileW,
                                                 kHeadFileH, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bmp) {
        ClientLog("room scene: no head picture %s", path.GetString());
        return;
    }
    HDC dc = nullptr;
    if (SUCCEEDED(surface->GetDC(&dc))) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bmp);
        // Takes columns 3 to 116 and rows 6 to 192 of the picture, leaving out its edges.
        BitBlt(dc, 0, 0, kHeadW, kHeadH, mem, 3, 6, SRCCOPY);
        // The bitmap has to leave the DC before DeleteObject can free it.
        SelectObject(mem, old);
        DeleteDC(mem);
        surface->ReleaseDC(dc);
    }
    DeleteObject(bmp);
}

}  // namespace

// Pose 13 is head 6 with parity 1, on the page that starts at 4. Pose 50 is head 25, whose page 24
// is cut to 16. Outside 0 to 79 no head is marked; & 1 is used there because -1 % 2 would give -1.
PosePickerStart PosePickerStartFor(int pose) {
    if (pose < 0 || pose > 79) return PosePickerStart{-1, 0, pose & 1};
    const int selected = pose / 2;
    return PosePickerStart{selected, std::min(selected / 4 * 4, kLastPage), pose % 2};
}

CPosePickerLayer::~CPosePickerLayer() {
    using overlay_internal::Release;
    Release(background_);
    Release(closeImage_);
    Release(arrows_);
    Release(okCancel_);
    Release(marker_);
    Release(frame_);
    for (IDirectDrawSurface*& head : heads_) Release(head);
}

int CPosePickerLayer::MyPose() const {
    const StructUser* me = global_.roomState.me;
    return me ? me->pose : -1;
}

bool CPosePickerLayer::Create(CBuildReport* report) {
    variant_ = 0;
    return Load(report);
}

bool CPosePickerLayer::CreateNew(CBuildReport* report) {
    variant_ = 2;
    return Load(report);
}

bool CPosePickerLayer::Load(CBuildReport* report) {
    // Open does not set the parity again, so it stays as it was at loading.
    parity_ = PosePickerStartFor(MyPose()).parity;
    HMODULE module = LoadGameDll("PosePicker.dll");
    if (!module) {
        if (report) report->NoteLoadError(GetLastError(), kPosePickerCode);
        return false;
    }
    using overlay_internal::MakeKeyedPicture;
    const UINT backgroundId = variant_ == 2 ? 1630 : 1600;
    // The chain stops at the first surface that cannot be made. Those already made stay in their
    // members for the destructor to release, and the module is freed either way.
    bool ok = (background_ = MakeKeyedPicture(module, backgroundId, kWidth, kHeight)) &&
              (closeImage_ = MakeKeyedPicture(module, 1605, 19, 19)) &&
              (arrows_ = MakeKeyedPicture(module, 1602, 2 * kArrow, 2 * kArrow)) &&
              (okCancel_ = MakeKeyedPicture(module, 1603, 92, 20)) &&
              (marker_ = MakeKeyedPicture(module, 1604, kHeadW, kMarkerH)) &&
              (frame_ = MakeKeyedPicture(module, 1601, kHeadW, kHeadH));
    FreeLibrary(module);
    if (!ok) {
        if (report) report->NoteBox("创建对话框表层失败", "");
        return false;
    }
    for (int i = 0; i < kHeads; ++i) {
        heads_[i] = MakeSceneSurface(kHeadW, kHeadH);
        if (!heads_[i]) {
            if (report) report->NoteBox("创建人物表层失败", "");
            return false;
        }
        CString path;
        path.Format("MenFace\\LabelHeadMax%d.bmp", HeadFile(i));  // a number 0..79 of our own
        CopyHeadOnto(heads_[i], MakeAppPath(path.GetString()));
        DDCOLORKEY black;
        heads_[i]->SetColorKey(DDCKEY_SRCBLT, &black);
    }
    return true;
}

void CPosePickerLayer::Open() {
    // A second call while open keeps the place, the page and the mark.
    if (open_) return;
    open_ = true;
    const PosePickerStart start = PosePickerStartFor(MyPose());
    selected_ = start.selected;
    pageStart_ = start.pageStart;
    x_ = 200;
    y_ = 50;
}

// A pressed button looks pressed only while the cursor is on it, as a release elsewhere does
// nothing.
bool CPosePickerLayer::PressedUnderCursor(Button b) const {
    return pressed_[b] && kButtonBoxes[b].Holds(cursor.x - x_, cursor.y - y_);
}

void CPosePickerLayer::Draw() {
    if (!open_) return;
    // The scene rectangle may change without a drag, so the place is checked again in each frame.
    overlay_internal::KeepOnScene(&x_, &y_, kWidth, kHeight);
    KeyedSceneBlit(background_, RECT{0, 0, kWidth, kHeight}, x_, y_);
    // These offsets repeat kButtonBoxes; change both together or the picture leaves its hit area.
    if (PressedUnderCursor(kClose)) KeyedSceneBlit(closeImage_, RECT{0, 0, 19, 19}, x_ + 489, y_);
    if (PressedUnderCursor(kOk)) KeyedSceneBlit(okCancel_, RECT{0, 0, 46, 20}, x_ + 361, y_ + 325);
    if (PressedUnderCursor(kCancel)) KeyedSceneBlit(okCancel_, RECT{46, 0, 92, 20}, x_ + 420, y_ + 325);
    // Arrow cells: row 0 pressed, row 1 disabled; column 0 previous, 1 next.
    auto arrow = [&](int column, int row, const Box& at) {
        KeyedSceneBlit(arrows_,
                       RECT{column * kArrow, row * kArrow, (column + 1) * kArrow, (row + 1) * kArrow},
                       x_ + at.x, y_ + at.y);
    };
    if (pageStart_ == 0)
        arrow(0, 1, kButtonBoxes[kPrevious]);
    else if (PressedUnderCursor(kPrevious))
        arrow(0, 0, kButtonBoxes[kPrevious]);
    if (pageStart_ == kLastPage)
        arrow(1, 1, kButtonBoxes[kNext]);
    else if (PressedUnderCursor(kNext))
        arrow(1, 0, kButtonBoxes[kNext]);
    for (int k = 0; k < 4; ++k) {
        int h = pageStart_ + k;
        // Wraps past the last head to the first; OnLButtonDown does the same sum, so that a click
        // marks the head shown.
        if (h > kHeads - 1) h -= kHeads;
        const Box slot = SlotBox(k);
        if (h >= 0 && h < kHeads)
            KeyedSceneBlit(heads_[h], RECT{0, 0, kHeadW, kHeadH}, x_ + slot.x, y_ + slot.y);
        if (h == selected_) {
            KeyedSceneBlit(frame_, RECT{0, 0, kHeadW, kHeadH}, x_ + slot.x, y_ + slot.y);
            KeyedSceneBlit(marker_, RECT{0, 0, kHeadW, kMarkerH}, x_ + slot.x, y_ + slot.y - kMarkerH);
        }
    }
}

// Gives the button's number, kButtons + 0 to 3 for a head slot, or -1.
int CPosePickerLayer::HitTest(int x, int y) const {
    const int rx = x - x_, ry = y - y_;
    for (int b = 0; b < kButtons; ++b)
        if (kButtonBoxes[b].Holds(rx, ry)) return b;
    for (int k = 0; k < 4; ++k)
        if (SlotBox(k).Holds(rx, ry)) return kButtons + k;
    return -1;
}

bool CPosePickerLayer::OnLButtonDown(int x, int y) {
    if (!open_ || !Box{x_, y_, kWidth, kHeight}.Holds(x, y)) return false;
    const int hit = HitTest(x, y);
    if (hit >= kButtons) {
        int h = pageStart_ + hit - kButtons;
        if (h > kHeads - 1) h -= kHeads;
        selected_ = h;
    } else if (hit >= 0) {
        pressed_[hit] = true;
    } else {
        dragFrom_ = POINT{x, y};
        dragging_ = true;
    }
    return true;
}

void CPosePickerLayer::OnMouseMove(int x, int y) {
    if (!open_ || !dragging_) return;
    x_ += x - dragFrom_.x;
    y_ += y - dragFrom_.y;
    // The next move is measured from here, also when KeepOnScene holds the dialog back.
    dragFrom_ = POINT{x, y};
    overlay_internal::KeepOnScene(&x_, &y_, kWidth, kHeight);
}

bool CPosePickerLayer::OnLButtonUp(int x, int y, int* number) {
    if (!open_) return false;
    int pressed = -1;
    for (int b = 0; b < kButtons; ++b)
        if (pressed_[b]) pressed = b;
    dragging_ = false;
    std::fill(std::begin(pressed_), std::end(pressed_), false);
    const int hit = HitTest(x, y);
    // A press on no button leaves pressed at -1, which would equal a miss, so hit < 0 is tested
    // first.
    if (hit < 0 || hit != pressed || hit >= kButtons) return false;
    switch (hit) {
        case kOk:
            Close();
            // Close leaves selected_ alone, so it can be read here. Head 6 with parity 1 gives 13.
            if (selected_ < 0 || selected_ >= kHeads) return false;  // nothing of this set marked
            if (number) *number = selected_ * 2 + parity_;
            return true;
        case kCancel:
        case kClose:
            Close();
            return false;
        case kPrevious:
            // Clamping makes a click on a disabled arrow do nothing.
            pageStart_ = std::max(pageStart_ - 4, 0);
            return false;
        case kNext:
            pageStart_ = std::min(pageStart_ + 4, kLastPage);
            return false;
        default:
            return false;
    }
}

// The message is posted for OK, cancel and the close button alike, and again on a call when
// already closed.
void CPosePickerLayer::Close() {
    open_ = false;
    dragging_ = false;
    std::fill(std::begin(pressed_), std::end(pressed_), false);
    PostThreadMessage(g_sceneThreadId.load(), WM_SCENE_POSE_PICKER, 0, 0);
}
