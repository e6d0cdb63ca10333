// The avatar picker: a dialog drawn inside the room scene in which the
// player pages through the 20 large heads of his avatar's parity, four at a
// time, marks one and confirms it. Variant 0 offers the first set (avatars
// 0-39), variant 2 the second (40-79). The picker only reports the chosen
// number of the set; the room view checks the price and sends the change.
//
// Where this differs from the plain reading:
// - An avatar outside 0..79 (a negative one from the server) opens with no
//   head marked, on the first page, with the parity taken as pose & 1.
// - OK while no head of the set is marked closes like cancel: nothing is
//   chosen (an avatar of the second set opens with none marked).
// - Dragging keeps 20 columns and rows of the dialog on the scene at the
//   left and top as well as at the right and bottom.
// - The pictures are cut at the scene's edges (the back buffer's real
//   size), and the position limits are those of the scene.
// - A missing PosePicker or a surface that cannot be made is noted in the
//   build report (shown after the state lock is left).
//
// Threads: Create, Draw and the destructor on the scene thread, the mouse
// calls on the UI thread; every call holds the state lock of StructGlobal.
// Close only posts to the scene thread, which deletes the picker.
#pragma once

#include "client/room/ddraw_device.h"
#include "platform/base/types.h"

class CBuildReport;
struct StructGlobal;

inline constexpr int kPosePickerCode = 116;

// The first state of a picker opened for avatar |pose|: the marked head of
// the set (-1 for none; 20-39 for an avatar of the second set, which marks
// none), the first head shown (0, 4, ... 16) and the parity of the numbers.
struct PosePickerStart {
    int selected;
    int pageStart;
    int parity;
};
PosePickerStart PosePickerStartFor(int pose);

class CPosePickerLayer {
public:
    static constexpr int kWidth = 508, kHeight = 359;
    static constexpr int kHeads = 20;
    enum Button { kOk, kCancel, kPrevious, kNext, kClose, kButtons };

    explicit CPosePickerLayer(StructGlobal& global) : global_(global) {}
    virtual ~CPosePickerLayer();
    CPosePickerLayer(const CPosePickerLayer&) = delete;
    CPosePickerLayer& operator=(const CPosePickerLayer&) = delete;

    // Loads the pictures of the first set (Create) or the second (CreateNew).
    // False when PosePicker is missing or a surface cannot be made; the
    // picker then opens with what it has.
    bool Create(CBuildReport* report);
    bool CreateNew(CBuildReport* report);
    void Open();
    void Draw();
    // True when (x, y), client pixels, is inside the open dialog.
    bool OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    // True when OK was released over OK with a head marked: *number is then
    // the chosen avatar of the set (0-39).
    bool OnLButtonUp(int x, int y, int* number);
    // Closes the dialog and asks the scene thread to delete it.
    void Close();

    // The cursor in client coordinates, set by the room view every frame.
    POINT cursor{-1, -1};

    int Variant() const { return variant_; }
    bool IsOpen() const { return open_; }
    POINT Position() const { return POINT{x_, y_}; }
    int Selected() const { return selected_; }
    int PageStart() const { return pageStart_; }
    // The file number of head |i| (0-19) of this picker.
    int HeadFile(int i) const { return (variant_ == 2 ? 40 : 0) + parity_ + 2 * i; }

private:
    bool Load(CBuildReport* report);
    // The button or head slot under client point (x, y): a Button, kButtons
    // + k for head slot k, -1 for none.
    int HitTest(int x, int y) const;
    bool PressedUnderCursor(Button b) const;
    int MyPose() const;

    StructGlobal& global_;
    int variant_ = 0;
    int x_ = 200, y_ = 50;
    bool open_ = false;
    bool dragging_ = false;
    POINT dragFrom_{0, 0};
    bool pressed_[kButtons] = {};
    int selected_ = -1;
    int pageStart_ = 0;
    int parity_ = 0;
    IDirectDrawSurface* background_ = nullptr;
    IDirectDrawSurface* closeImage_ = nullptr;
    IDirectDrawSurface* arrows_ = nullptr;
    IDirectDrawSurface* okCancel_ = nullptr;
    IDirectDrawSurface* marker_ = nullptr;
    IDirectDrawSurface* frame_ = nullptr;
    IDirectDrawSurface* heads_[kHeads] = {};
};
