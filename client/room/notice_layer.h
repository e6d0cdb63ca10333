// The notice and effect layers of the room scene. Notices (room rules,
// refusals, broadcasts) slide in from the right in bold white letters, rest
// left of the centre and go after 200 frames; the effect is the blinking
// marker over the seat the seat finder found, for 21 cycles of 14 steps.
//
// Where this differs from the plain reading: the room view starts the marker
// only on a table and seat that have a rectangle; tick differences are taken
// unsigned, so the marker keeps stepping when the tick count wraps.
//
// Threads: the scene thread, under the state lock.
#pragma once

#include "client/room/ddraw_device.h"
#include "platform/base/cstring.h"

class CBuildReport;

class CNoticeLayer {
public:
    static constexpr int kSlots = 5;
    static constexpr int kFrames = 200;

    CNoticeLayer() = default;
    virtual ~CNoticeLayer() = default;

    // Takes the first free slot (slot 0 when all are shown).
    void Add(const CString& text);
    void Draw();

    struct Slot {
        bool active = false;
        CString text;
        int frame = 0;
        int x = 0;
        int y = 0;
        int step = 0;
    };
    Slot slots[kSlots];
};

class CEffectLayer {
public:
    static constexpr int kCells = 8;
    static constexpr int kSize = 60;
    static constexpr int kSteps = 14;
    static constexpr int kCycles = 21;

    CEffectLayer() = default;
    virtual ~CEffectLayer();
    CEffectLayer(const CEffectLayer&) = delete;
    CEffectLayer& operator=(const CEffectLayer&) = delete;

    bool Create(CBuildReport* report);
    // Centres the marker on |seatRect| (map pixels) with the seat's shift.
    void Start(const RECT& seatRect, int seat);
    void Draw();

    bool active = false;
    int step = 0;
    int cycles = 0;
    int x = 0;  // top-left corner, map pixels
    int y = 0;

private:
    IDirectDrawSurface* strip_ = nullptr;
    DWORD lastTick_ = 0;
};
