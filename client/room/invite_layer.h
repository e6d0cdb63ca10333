// The invitation prompts at the bottom left of the scene: up to five lines
// of "<nickname> 邀请您过去，是否同意" with a yes and a no button, sliding in
// from the right, resting at x = 21 and gone after 300 frames. The room
// view offers left clicks to them (yes walks the own figure to the
// inviter's point, no drops the prompt).
//
// Where this differs from the plain reading: a slot index outside 0..4
// hits nothing, removes nothing and has no target; the buttons are cut to
// the scene while a prompt slides in over the right edge.
//
// Threads: Add and Draw on the scene thread, the hit tests, GetTarget and
// Remove on the UI thread's click; every call under the state lock of
// StructGlobal.
#pragma once

#include "client/room/ddraw_device.h"
#include "platform/base/cstring.h"
#include "platform/base/types.h"

class CBuildReport;

class CInviteLayer {
public:
    static constexpr int kSlots = 5;
    static constexpr int kFrames = 300;
    static constexpr int kButtonW = 20;
    static constexpr int kButtonH = 15;
    static constexpr int kYesX = 230;  // button offsets from the prompt's left end
    static constexpr int kNoX = 255;
    static constexpr int kTextX = 98;

    CInviteLayer() = default;
    virtual ~CInviteLayer();
    CInviteLayer(const CInviteLayer&) = delete;
    CInviteLayer& operator=(const CInviteLayer&) = delete;

    // Makes the button strip (PixPainter 1500); false (with the box noted
    // in |report|) when the surface cannot be made.
    bool Create(CBuildReport* report);
    // Takes the first free slot (slot 0 when all five are shown).
    void Add(const CString& nickname, int targetX, int targetY);
    // Whether |slot| is shown and the cursor of the last frame is on its
    // yes (no) button.
    [[nodiscard]] bool HitYes(int slot) const;
    [[nodiscard]] bool HitNo(int slot) const;
    void Remove(int slot);
    POINT GetTarget(int slot) const;
    void Draw();

    // The cursor in client coordinates, set by the room view every frame.
    POINT cursor{-1, -1};

    struct Slot {
        bool active = false;
        int frame = 0;
        int step = 0;  // pixels a frame to the left; -1 back right; 0 resting
        int x = 0;     // client pixels of the prompt's left end
        int y = 0;
        CString nickname;
        POINT target{0, 0};  // map pixels
    };
    Slot slots[kSlots];

private:
    bool OnButton(int slot, int offset) const;
    void Blit(int cell, int x, int y);

    IDirectDrawSurface* strip_ = nullptr;
};

// The nickname as the prompt shows it: centred in 16 bytes with leading
// spaces (a CP936 byte count).
CString InviteNickname(const CString& nickname);
