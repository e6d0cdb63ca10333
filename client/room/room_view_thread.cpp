/*
 * Runs the room scene on a thread of its own, from first build to teardown. Start launches Body,
 * which enters Run; Run builds the scene, tells the room window, then takes posted messages ahead
 * of frames until WM_QUIT arrives. Building, drawing and carrying out requests happen under
 * global_.csState, while failures are gathered in a CBuildReport and flushed once the lock is
 * left. Build serves both the first build and a frame that finds the primary surface lost; through
 * LoadRoomMap it fills RoomMapSettings before the scene is initialised.
 */
#include "client/room/room_view_thread.h"

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/global.h"
#include "client/core/handler_support.h"
#include "client/core/messages.h"
#include "client/core/msg_processor.h"
#include "client/room/room_map_table.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/base/path.h"
#include "platform/gfx/resources.h"
#include "platform/thread/handle.h"
#include "platform/thread/thread.h"
#include "shared/protocol/field_splitter.h"

namespace {

// Reported together with the last error when PixPainter.dll does not load.
constexpr int kPixPainterCode = 114;

// A file of the map settings: relative, inside the program folder.
bool MapFilePath(const CString& field, CString* out) {
    std::string path;
    // Separators are normalised before the confinement check. On failure *out keeps its old value.
    if (!platform::ConfinedPath(platform::ProgramDir(), platform::ToSlashes(field.str()), &path))
        return false;
    *out = CString(path);
    return true;
}

}  // namespace

CRoomViewThread::CRoomViewThread(StructGlobal& global, CUpdateManager* updates)
    : global_(global), updates_(updates) {
    g_sceneActive = 0;
    g_roomView = nullptr;
}

CRoomViewThread::~CRoomViewThread() {
    // After this join Run has already deleted the scene and set it to null. A subclass that
    // overrides RenderFrame must call Stop in its own destructor, because its members are gone by
    // the time this one runs.
    Stop(2);
    g_sceneActive = 0;
    g_roomView = nullptr;
    delete scene;  // only when the thread never ran
    scene = nullptr;
}

DWORD CRoomViewThread::Start() {
    // Read once, so hRoomDlg must be set before Start; later posts and the first build use this
    // copy.
    roomWindow_ = global_.hRoomDlg.load();
    unsigned id = 0;
    thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CRoomViewThread::Body, this, 0, &id));
    threadId = id;
    g_sceneThreadId = threadId;
    return threadId;
}

void CRoomViewThread::Stop(int code) {
    if (!thread) return;
    PostThreadMessage(threadId, WM_QUIT, static_cast<WPARAM>(code), 0);
    // The caller must not hold csState here: Run takes that lock to delete the scene, so the wait
    // would never end.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // A null handle turns a second Stop, such as the one in the destructor, into a no-op.
    thread = nullptr;
}

unsigned CRoomViewThread::Body(void* self) {
    return static_cast<unsigned>(static_cast<CRoomViewThread*>(self)->Run());
}

void CRoomViewThread::RenderFrame() {
    CBuildReport report;
    {
        CSectionLock lock(global_.csState);
        // Returns at once unless the primary surface is lost; in that case the replacement is
        // drawn in this same frame, under the same lock.
        Build(false, &report);
        if (scene) scene->Render();
    }
    report.Flush(updates_);
}

int CRoomViewThread::Run() {
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here on
    CBuildReport report;
    int roomType = 0;
    {
        CSectionLock lock(global_.csState);
        g_sceneActive = 0;
        g_roomPanelHeight = kRoomPanelReserve;
        Build(true, &report);
        // Copied under the lock because it is needed after the lock is left.
        roomType = global_.roomState.roomType;
    }
    report.Flush(updates_);
    PostMessage(roomWindow_, WM_ROOM_READY, 1, 0);
    // Goes through this thread's own queue, so the loop handles it like a request from outside,
    // even while paused.
    if (roomType == 2 || roomType == 4) PostThreadMessage(threadId, WM_SCENE_NOTICE_CODE, 228, 0);

    int quitCode = 0;
    uint64_t due = GetTickCount64();
    for (;;) {
        // Each handled message loops back here, so the queue is emptied before a frame is
        // considered.
        if (PeekMessage(&current, nullptr, 0, 0, PM_REMOVE)) {
            if (current.message == WM_QUIT) {
                quitCode = static_cast<int>(current.wParam);
                break;
            }
            if (current.message == WM_SCENE_ACTIVATE) {
                g_sceneActive = current.wParam == 1 ? 1 : 0;
                continue;
            }
            DispatchCommand(current);
            continue;
        }
        if (g_sceneActive != 1) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kPausedWaitMs, QS_ALLINPUT);
            due = 0;  // the first frame after a pause is due at once
            continue;
        }
        // A frame starting at 1000 sets due to 1035. If rendering ends at 1010, the thread sleeps
        // 25 ms and the next due is 1070; taking now from due keeps an oversleep from shifting the
        // schedule. If rendering ends at 1050, the next frame starts at once and due becomes 1085,
        // so lost time is not made up by a burst.
        uint64_t now = GetTickCount64();
        if (now < due) {
            Sleep(static_cast<DWORD>(due - now));
            now = due;
        }
        due = now + kFrameMs;
        RenderFrame();
    }

    {
        CSectionLock lock(global_.csState);
        // Cleared before the delete and under the lock, so code that reads it under the lock
        // cannot meet a freed scene.
        g_roomView = nullptr;
        delete scene;
        scene = nullptr;
    }
    DrainQueue();
    g_sceneThreadId = 0;
    PostMessage(roomWindow_, WM_CLOSE_ROOM, static_cast<WPARAM>(quitCode), 0);
    return quitCode;
}

void CRoomViewThread::DrainQueue() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_SCENE_NOTICE_TEXT || msg.message == WM_SCENE_CHAT_TEXT)
            TakePostedText(msg.wParam);
}

void CRoomViewThread::DispatchCommand(const MSG& msg) {
    // Heap texts are taken whatever happens to them.
    CString text;
    if (msg.message == WM_SCENE_NOTICE_TEXT || msg.message == WM_SCENE_CHAT_TEXT)
        text = TakePostedText(msg.wParam);
    CBuildReport report;  // shown after the lock is left
    {
        CSectionLock lock(global_.csState);
        if (scene) Dispatch(msg, text, &report);
    }
    if (!report.Empty()) report.Flush(updates_);
}

// Runs with the state lock held and a non-null scene, both ensured by DispatchCommand. Requests
// that open overlays put their failures in the report.
void CRoomViewThread::Dispatch(const MSG& msg, const CString& text, CBuildReport* report) {
    switch (msg.message) {
        case WM_SCENE_NOTICE_CODE:
            scene->ShowRoomNotice(static_cast<int>(msg.wParam));
            break;
        case WM_SCENE_NOTICE_TEXT:
            scene->AddNoticeText(text);
            break;
        case WM_SCENE_EFFECT:
            scene->StartEffect(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
            break;
        case WM_SCENE_CHAT_TEXT:
            // The target point is packed into lParam: MAKELPARAM(1200, 900) arrives as x 1200, y
            // 900. Both halves are unsigned, so neither coordinate can be negative.
            scene->AddInvitation(text, static_cast<int>(LOWORD(msg.lParam)),
                                 static_cast<int>(HIWORD(msg.lParam)));
            break;
        case WM_SCENE_POSE_PICKER:
            scene->ShowPosePicker(static_cast<int>(msg.wParam), report);
            break;
        case WM_SCENE_POSE_PICKER2:
            scene->ShowPosePicker2(static_cast<int>(msg.wParam), report);
            break;
        case WM_SCENE_SEAT_SEEKER:
            scene->ShowSeatSeeker(static_cast<int>(msg.wParam), report);
            break;
        case WM_SCENE_CHAT_LAYER:
            scene->ShowChatLayer(static_cast<int>(msg.wParam), report);
            break;
        default:
            break;  // other messages are taken and ignored
    }
}

void CRoomViewThread::Build(bool initial, CBuildReport* report) {
    if (!initial && (!scene || !scene->PrimaryLost())) return;
    g_roomView = nullptr;
    delete scene;
    scene = new CRoomView(global_);
    // Published before the map is loaded; the caller's lock hides the half-built scene.
    g_roomView = scene;
    LoadRoomMap(initial ? roomWindow_ : nullptr, report);
}

// Splits the settings string at "|", counting fields from 0.
// "Chess|40|0|4|Room\Chess\Walk.dat|Room\Chess\Seat.dat|0|1|1" gives 40 tables of 4 seats, the two
// files from fields 4 and 5, and npcX and npcY both 1. RoomMapSettings is written only after the
// checks pass, so a rejected string leaves the cleared values.
bool CRoomViewThread::ReadMapSettings(HMODULE module, const RoomMapRow& row) {
    char text[1024];
    if (!LoadString(module, row.settingsStringId, text, sizeof text)) {
        ClientLog("room map: no settings string %u", row.settingsStringId);
        return false;
    }
    const CString settings(text);
    const int tables = atoi(GetField(settings, 1, "|"));
    const int seats = atoi(GetField(settings, 3, "|"));
    // atoi yields 0 for text that is not a number, which the lower bounds reject.
    if (seats < 1 || seats > kMaxSeatsPerTable || tables < 1 || tables > kMaxMapTables) {
        ClientLog("room map: %d tables of %d seats is outside 1..%d tables of 1..%d seats", tables, seats,
                  kMaxMapTables, kMaxSeatsPerTable);
        return false;
    }
    CString grid, seatFile;
    if (!MapFilePath(GetField(settings, 4, "|"), &grid) ||
        !MapFilePath(GetField(settings, 5, "|"), &seatFile)) {
        ClientLog("room map: grid or seat file is not a path inside the program folder");
        return false;
    }
    RoomMapSettings.tableCount = tables;
    RoomMapSettings.seatsPerTable = seats;
    RoomMapSettings.gridFile = grid;
    RoomMapSettings.seatFile = seatFile;
    RoomMapSettings.npcX = atoi(GetField(settings, 7, "|"));
    RoomMapSettings.npcY = atoi(GetField(settings, 8, "|"));
    // The level string is optional: without it the settings still count as valid.
    if (LoadString(module, row.levelStringId, text, sizeof text))
        global_.roomState.ParsePairList(CString(text));
    return true;
}

// Returns true even when the scene ends up empty; failures travel in the report and the log.
bool CRoomViewThread::LoadRoomMap(HWND window, CBuildReport* report) {
    const RoomMapRow* row = FindRoomMapRow(global_.roomState.gameId);
    // Cleared first, so a failed step cannot leave values of an earlier map behind.
    RoomMapSettings = RoomMapSettingsRecord{};
    // A rebuild passes null and keeps the window set by the first build.
    if (window) TheSceneDevice().window = window;
    if (!row) {
        ClientLog("room map: game %d has no map", global_.roomState.gameId);
        report->NoteLoadError(ERROR_INVALID_DATA, kLoadErrorNoRoomMap);
    } else {
        RoomMapSettings.mapBitmapId = row->mapBitmapId;
        RoomMapSettings.minimapBitmapId = row->minimapBitmapId;
        RoomMapSettings.chairBitmapId = row->chairBitmapId;
        RoomMapSettings.npcBitmapId = row->npcBitmapId;
        RoomMapSettings.settingsStringId = row->settingsStringId;
        RoomMapSettings.levelStringId = row->levelStringId;
        RoomMapSettings.modulePath = row->modulePath;
        RoomMapSettings.loadFailureCode = row->loadFailureCode;
    }
    // Loaded before the map module, so its failure is noted first; it does not stop the build.
    RoomMapSettings.pixPainter = LoadGameDll("PixPainter.dll");
    if (!RoomMapSettings.pixPainter) report->NoteLoadError(GetLastError(), kPixPainterCode);
    bool settingsOk = false;
    if (row) {
        RoomMapSettings.mapModule = LoadGameDll(row->modulePath);
        if (!RoomMapSettings.mapModule)
            report->NoteLoadError(GetLastError(), row->loadFailureCode);
        else
            settingsOk = ReadMapSettings(RoomMapSettings.mapModule, *row);
    }
    // Without valid settings the scene stays empty (no tables, no grid).
    if (settingsOk)
        scene->Init(report);
    else
        scene->device.Create(report);
    // The module handles are valid only during the build, so whatever the scene needs from them
    // must be loaded before this point.
    if (RoomMapSettings.mapModule) FreeLibrary(RoomMapSettings.mapModule);
    if (RoomMapSettings.pixPainter) FreeLibrary(RoomMapSettings.pixPainter);
    RoomMapSettings.mapModule = nullptr;
    RoomMapSettings.pixPainter = nullptr;
    return true;
}
