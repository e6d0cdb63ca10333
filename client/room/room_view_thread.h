// The room scene thread: builds the scene of the current game family, tells
// the room window it is ready, renders while the window is active and
// carries out the requests other threads post to it; WM_QUIT ends it, the
// scene is deleted and the close goes back to the room window.
//
// Where this differs from the plain reading:
// - Frames keep deadlines: a frame is due 35 ms after the previous one
//   started (or at once when late), so the scene runs at its rate.
// - Paused, it waits for a message with a 100 ms time-out: a request is
//   carried out at once.
// - Failures of the build (boxes, load failures) are reported after the
//   state lock is left.
// - Map settings are checked: 1..8 seats per table, 1..1000 tables, grid
//   and seat files relative and inside the program folder; a game without
//   a map row clears the settings, reports kLoadErrorNoRoomMap and builds an
//   empty scene.
// - The map module's strings are read with its own handle; no resource
//   handle is switched.
// - The destructor stops and joins the thread before anything is freed;
//   texts still queued at the end are freed; g_sceneThreadId is 0 before
//   WM_CLOSE_ROOM is posted, the thread's last touch of the controller.
//
// Threads: Start and the destructor on the UI thread; everything else on
// the scene thread. The scene is replaced only under the state lock.
#pragma once

#include "client/room/build_report.h"
#include "client/room/room_map_table.h"
#include "client/room/room_view.h"
#include "platform/thread/message.h"

struct StructGlobal;
class CUpdateManager;

inline constexpr DWORD kFrameMs = 35;
inline constexpr DWORD kPausedWaitMs = 100;

class CRoomViewThread {
public:
    CRoomViewThread(StructGlobal& global, CUpdateManager* updates);
    virtual ~CRoomViewThread();
    CRoomViewThread(const CRoomViewThread&) = delete;
    CRoomViewThread& operator=(const CRoomViewThread&) = delete;

    // Starts the thread; returns its id (also stored in g_sceneThreadId).
    DWORD Start();
    // Asks the thread to end with |code| and waits for it.
    void Stop(int code);

    CRoomView* scene = nullptr;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    MSG current;

protected:
    // One frame under the state lock (a seam for the pacing tests).
    virtual void RenderFrame();

private:
    static unsigned Body(void* self);
    int Run();
    void Build(bool initial, CBuildReport* report);
    void DispatchCommand(const MSG& msg);
    void Dispatch(const MSG& msg, const CString& text, CBuildReport* report);
    bool LoadRoomMap(HWND window, CBuildReport* report);
    bool ReadMapSettings(HMODULE module, const RoomMapRow& row);
    void DrainQueue();

    StructGlobal& global_;
    CUpdateManager* updates_;
    HWND roomWindow_ = nullptr;
};
