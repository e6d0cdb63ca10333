/*
 * Keeps the invitation prompts in five slots, and moves, paints and expires them. Add fills a
 * slot, and Draw then advances its position and age by one step per call, so speed and lifetime
 * count in draws, not in time. The hit tests compare the cursor with the position the last Draw
 * left, so the cursor has to be set before Draw for the lit button and a later click to agree.
 */
#include "client/room/invite_layer.h"

#include "client/room/avatar_layer.h"
#include "client/room/build_report.h"
#include "client/room/map_layer.h"
#include "client/room/room_map_settings.h"
#include "platform/gfx/gdi.h"

namespace {

constexpr int kStripCells = 4;  // yes, yes under the cursor, no, no under the cursor
constexpr UINT kStripId = 1500;
constexpr COLORREF kGreen = RGB(0, 255, 0), kYellow = RGB(255, 255, 0);

bool ValidSlot(int slot) {
    return slot >= 0 && slot < CInviteLayer::kSlots;
}

}  // namespace

// "Bob" gets (16 - 3) / 2 = 6 spaces. Fifteen bytes get none, as the half is cut to 0, and a
// longer name is shown whole, not shortened.
CString InviteNickname(const CString& nickname) {
    const int pad = (16 - nickname.GetLength()) / 2;
    return pad > 0 ? CString(' ', pad) + nickname : nickname;
}

CInviteLayer::~CInviteLayer() {
    if (strip_) strip_->Release();
}

bool CInviteLayer::Create(CBuildReport* report) {
    strip_ = MakeSceneSurface(kStripCells * kButtonW, kButtonH);
    if (!strip_) {
        if (report) report->NoteBox("创建NPC表层失败", "");
        return false;
    }
    CopyBitmapOnto(strip_, RoomMapSettings.pixPainter, kStripId, kStripCells * kButtonW, kButtonH);
    DDCOLORKEY key;  // black, in the surface's own format
    strip_->SetColorKey(DDCKEY_SRCBLT, &key);
    return true;
}

void CInviteLayer::Add(const CString& nickname, int targetX, int targetY) {
    int i = 0;
    while (i < kSlots && slots[i].active) ++i;
    if (i == kSlots) i = 0;
    Slot& s = slots[i];
    s.active = true;
    s.frame = 0;
    s.step = 60;
    // Starts at the right edge of the current scene rectangle; the first Draw already moves it,
    // from 1018 to 958.
    s.x = TheSceneDevice().sceneRect.right;
    s.y = 0;
    s.nickname = nickname;
    s.target = POINT{targetX, targetY};
}

// The ranges exclude their far end. At rest at x = 21 the yes button covers columns 251 to 270 and
// the no button 276 to 295.
bool CInviteLayer::OnButton(int slot, int offset) const {
    if (!ValidSlot(slot) || !slots[slot].active) return false;
    const Slot& s = slots[slot];
    const int left = s.x + offset;
    return cursor.x >= left && cursor.x < left + kButtonW && cursor.y >= s.y && cursor.y < s.y + kButtonH;
}

bool CInviteLayer::HitYes(int slot) const {
    return OnButton(slot, kYesX);
}

bool CInviteLayer::HitNo(int slot) const {
    return OnButton(slot, kNoX);
}

// Clears the target too, so a caller that needs it must call GetTarget first.
void CInviteLayer::Remove(int slot) {
    if (ValidSlot(slot)) slots[slot] = Slot{};
}

POINT CInviteLayer::GetTarget(int slot) const {
    return ValidSlot(slot) ? slots[slot].target : POINT{0, 0};
}

void CInviteLayer::Blit(int cell, int x, int y) {
    KeyedSceneBlit(strip_, RECT{cell * kButtonW, 0, cell * kButtonW + kButtonW, kButtonH}, x, y);
}

void CInviteLayer::Draw() {
    SceneDevice& d = TheSceneDevice();
    const int bottom = d.sceneRect.bottom;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots[i];
        if (!s.active) continue;
        // Worked out anew in each draw, so the rows follow a change of the panel height: slot 0
        // sits at 530 in a 560-row scene.
        s.y = bottom - 30 * (i + 1);
        // From 1018 the 16th draw reaches 58, and the 17th would give -2, which becomes 0 with
        // step -1. Subtracting -1 then moves right one pixel a draw until 21, the first value
        // above 20, stops it on the 38th.
        s.x -= s.step;
        if (s.x < 0) {
            s.x = 0;
            s.step = -1;
        }
        if (s.step == -1 && s.x > 20) s.step = 0;
        if (d.backBuffer) {
            // Buttons first: the surface is busy for blits while its DC is out.
            if (strip_) {
                Blit(HitYes(i) ? 1 : 0, s.x + kYesX, s.y);
                Blit(HitNo(i) ? 3 : 2, s.x + kNoX, s.y);
            }
            HDC dc = nullptr;
            if (SUCCEEDED(d.backBuffer->GetDC(&dc))) {
                HGDIOBJ old = SelectObject(dc, SceneTextFont());
                SetBkMode(dc, TRANSPARENT);
                const CString name = InviteNickname(s.nickname);
                SetTextColor(dc, kGreen);
                TextOut(dc, s.x, s.y, name.GetString(), name.GetLength());
                const CString ask = "邀请您过去，是否同意";
                SetTextColor(dc, kYellow);
                TextOut(dc, s.x + kTextX, s.y, ask.GetString(), ask.GetLength());
                // The font is deselected before the DC goes back to the surface.
                SelectObject(dc, old);
                d.backBuffer->ReleaseDC(dc);
            }
        }
        // Counted after painting, so the 301st draw still shows the prompt and then frees the
        // slot. This runs without a back buffer too.
        if (++s.frame > kFrames) s.active = false;
    }
}
