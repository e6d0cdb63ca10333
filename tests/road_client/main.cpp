// One headless client for the end-to-end tests: the client's main dialog with
// its real network thread, login dialog, lobby host module and lobby movie,
// driven as a player drives them (typing into the login dialog, clicking a
// room in the lobby and its enter button) against a hall server on loopback.
// It writes what it saw to a report file, one "key value" a line; once it
// has met the users it waits for, it stays in the room until a file named as
// the report plus ".leave" appears (30 s at most).
//
//   road_client <program folder> <name> <password> <room row> <users to wait for>
//               <report file> <picture file> [<seat>]
//
// With a seat, once the users have met the player clicks that seat of table
// 1 in the room's scene, walks there, sits down and gets the game window.
//
// The program folder holds list.dll and the modules (the test links them in).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/client_strings.h"
#include "client/core/game_client_dlg.h"
#include "client/core/scene_link.h"
#include "client/core/update_manager_iface.h"
#include "client/room/room_map_settings.h"
#include "client/room/room_view.h"
#include "client/updater/update_manager.h"
#include "client/windows/login_dlg.h"
#include "client/windows/room_dlg.h"
#include "hallhost/lobby_dlg.h"
#include "movies/lobby/lobby_movie.h"
#include "platform/base/codepage.h"
#include "platform/base/path.h"
#include "platform/maker/nubrakit.h"
#include "platform/ui/afx_wnd.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the user-interface loop until |done| or |ms| pass.
bool PumpUntil(const std::function<bool()>& done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        AfxPumpPending();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int Fail(std::ofstream& report, const char* what) {
    report << "failed " << what << "\n";
    std::fprintf(stderr, "road_client: %s\n", what);
    return 1;
}

constexpr int kTable = 1;

// The player right-clicks the first other user's figure in the scene and
// the user card opens; it is closed again after the picture.
bool OpenUserCard(CGameClientDlg& dlg, StructGlobal& global, const std::string& picture) {
    auto* room = dynamic_cast<CRoomDlg*>(dlg.RoomWindow());
    if (!room) return false;
    POINT at{-1, -1};
    {
        CSectionLock lock(global.csState);
        for (int i = 0; i < global.roomState.users.GetSize(); ++i) {
            const auto* user = static_cast<const StructUser*>(global.roomState.users.GetAt(i));
            if (user == global.roomState.me) continue;
            at = POINT{user->posX - g_viewRect.left, user->posY - 20 - g_viewRect.top};
            break;
        }
    }
    if (at.x < 0 || at.y < 0) return false;
    POINT screen = at;  // the mouse is over the figure
    ClientToScreen(room->GetSafeHwnd(), &screen);
    SetCursorPos(screen.x, screen.y);
    SendMessage(room->GetSafeHwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
    if (!PumpUntil([&] { return room->UserCard().GetSafeHwnd() != nullptr; }, 5000)) return false;
    platform::ui::FlushPaint();
    platform::ui::SaveDesktopPng(picture);
    room->UserCard().SendMessage(WM_CLOSE);
    return true;
}

// The seat's rectangle on the map; empty without a scene.
RECT SeatRect(StructGlobal& global, int seat) {
    CSectionLock lock(global.csState);
    auto* view = static_cast<CRoomView*>(g_roomView.load());
    return view ? view->tableLayer.GetSeatRect(kTable, seat) : RECT{};
}

// The player clicks |seat| of the table in the scene, as a player does once
// the table is in view, and waits for the game window its seat brings.
bool SitDown(CGameClientDlg& dlg, StructGlobal& global, int seat) {
    const RECT r = SeatRect(global, seat);
    if (r.right <= r.left) return false;
    const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    {
        // The player scrolls the scene to the table.
        CSectionLock lock(global.csState);
        auto* view = static_cast<CRoomView*>(g_roomView.load());
        if (!view) return false;
        view->followMe = false;
        view->camera = centre;
    }
    POINT at{};
    const bool inView = PumpUntil(
        [&] {
            CSectionLock lock(global.csState);
            at = POINT{centre.x - g_viewRect.left, centre.y - g_viewRect.top};
            const RECT& scene = TheSceneDevice().sceneRect;
            return at.x >= 0 && at.y >= 0 && at.x < scene.right && at.y < scene.bottom;
        },
        5000);
    HWND room = dlg.RoomWindow() ? dlg.RoomWindow()->GetSafeHwnd() : nullptr;
    if (!inView || !room) return false;
    SendMessage(room, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    SendMessage(room, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    return PumpUntil([&] { return global.hGameWnd.load() != nullptr; }, 30000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8 && argc != 9) {
        std::fprintf(stderr,
                     "usage: road_client <folder> <name> <password> <room row> <users> <report> <picture> "
                     "[<seat>]\n");
        return 2;
    }
    const int seat = argc == 9 ? std::atoi(argv[8]) : -1;
    // Arguments come from the OS as UTF-8; the client's text is CP936.
    const std::string name = platform::Utf8ToCp936(argv[2]), password = platform::Utf8ToCp936(argv[3]);
    const int roomRow = std::atoi(argv[4]);
    const int wantUsers = std::atoi(argv[5]);
    std::ofstream report(argv[6]);
    const std::string picture = argv[7];

    platform::OverrideProgramDir(argv[1]);
    platform::maker::SetNubraKitDryRun(true);
    // GH_SCREEN and the display decide, as for the client itself.
    platform::ui::StartScreen(1024, platform::ui::ChooseScreenBackend());
    // Boxes are answered "no" and written to the report.
    platform::ui::SetMessageBoxAnswerer([&report](const platform::ui::MessageBoxRequest& r) {
        report << "box " << r.text << "\n";
        return IDNO;
    });
    SetClientLogSink([&report](const std::string& line) { report << "log " << line << "\n"; });
    report << "screen "
           << (platform::ui::CurrentScreenBackend() == platform::ui::ScreenBackend::kSdl ? "sdl" : "headless")
           << "\n";
    RegisterClientStrings();
    RegisterClientPictures();
    SetRoomDialogFactory(&NewRoomDialog);
    StructGlobal global;
    global.PrepareForStart();
    global.gameKinds.LoadListFile();
    int result = 0;
    {
        CGameClientDlg dlg(global, TheUpdateManager());
        AfxSetMainWnd(&dlg);
        if (!dlg.Create(IDD_GAMECLIENT_DIALOG)) return Fail(report, "main dialog");

        // The login dialog shows after its delay; the player types and logs in.
        if (!PumpUntil([&] { return dlg.LoginDialog() && dlg.LoginDialog()->IsWindowVisible(); }, 10000))
            return Fail(report, "login dialog");
        CLoginDlg* login = dlg.LoginDialog();
        login->SetDlgItemText(IDC_LOGIN_NAME, name.c_str());
        login->SetDlgItemText(IDC_LOGIN_PASSWORD, password.c_str());
        login->SendDlgItemMessage(IDC_LOGIN_GO, BM_CLICK);
        report << "login sent\n";

        // The lobby comes with its movie; a room is picked once the rooms are listed.
        HWND movie = nullptr;
        HWND enter = nullptr;
        const RECT row = lobby_movie::LobbyLayout::RoomRow(roomRow + 1);
        const bool picked = PumpUntil(
            [&] {
                CFlashMovie* flash = global.lobbyFlash.load();
                if (!dlg.LobbyWindow() || !flash) return false;
                movie = flash->GetSafeHwnd();
                enter = GetDlgItem(movie, lobby_movie::kEnterButton);
                SendMessage(movie, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(row.left + 20, row.top + 10));
                return enter && IsWindowEnabled(enter);
            },
            20000);
        if (!picked) {
            report << "state lobby=" << (dlg.LobbyWindow() != nullptr) << " movie=" << (movie != nullptr)
                   << " enter=" << (enter != nullptr) << " client=" << global.clientState.load()
                   << " login=" << (dlg.LoginDialog() != nullptr) << " coins=" << global.account.coins
                   << "\n";
            return Fail(report, "lobby rooms");
        }
        report << "lobby shown\n";
        platform::ui::FlushPaint();
        platform::ui::SaveDesktopPng(picture);
        SendMessage(enter, BM_CLICK, 0, 0);

        // The room entry hands the player over: the lobby goes, the room record fills.
        auto inRoom = [&](int users) {
            EnterCriticalSection(&global.csState);
            const bool ok = global.roomState.me != nullptr && global.roomState.users.GetSize() >= users;
            LeaveCriticalSection(&global.csState);
            return ok && dlg.LobbyWindow() == nullptr;
        };
        if (!PumpUntil([&] { return inRoom(1); }, 20000)) return Fail(report, "room entry");
        EnterCriticalSection(&global.csState);
        report << "room " << global.roomState.roomId << "\n";
        LeaveCriticalSection(&global.csState);
        if (!PumpUntil([&] { return inRoom(wantUsers); }, 30000)) result = Fail(report, "other users");
        EnterCriticalSection(&global.csState);
        for (int i = 0; i < global.roomState.users.GetSize(); ++i) {
            const auto* user = static_cast<const StructUser*>(global.roomState.users.GetAt(i));
            report << "user " << user->nickName.GetString() << "\n";
        }
        LeaveCriticalSection(&global.csState);
        // The room window shows once its scene is built; a few frames later
        // the scene and the room panel are on the screen.
        const bool shown = PumpUntil(
            [&] {
                CDialog* room = dlg.RoomWindow();
                return room && room->IsWindowVisible() && g_sceneActive.load() == 1;
            },
            20000);
        PumpUntil([] { return false; }, 500);
        platform::ui::FlushPaint();
        std::string roomPicture = picture;
        roomPicture.insert(roomPicture.size() - 4, "_room");
        platform::ui::SaveDesktopPng(roomPicture);
        report << "room window " << shown << "\n";
        if (shown) {
            std::string cardPicture = picture;
            cardPicture.insert(cardPicture.size() - 4, "_card");
            report << "user card " << OpenUserCard(dlg, global, cardPicture) << "\n";
        }
        report << "met\n";
        report.flush();
        if (seat >= 0 && shown) {
            const bool seated = SitDown(dlg, global, seat);
            platform::ui::FlushPaint();
            std::string gamePicture = picture;
            gamePicture.insert(gamePicture.size() - 4, "_game");
            platform::ui::SaveDesktopPng(gamePicture);
            report << "game window " << seated << "\n";
            report.flush();
        }
        // The others may still be looking for this player: it stays in the
        // room until the test lets it go (bounded).
        const std::string leave = std::string(argv[6]) + ".leave";
        PumpUntil([&] { return std::ifstream(leave).good(); }, 30000);
        report << "done\n";
        report.flush();
        dlg.Shutdown();
        AfxSetMainWnd(nullptr);
    }
    SetClientLogSink(nullptr);
    platform::ui::SetMessageBoxAnswerer(nullptr);
    platform::ui::StopScreen();
    return result;
}
