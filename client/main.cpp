// Entry of the game-hall client Quelmo.
#include <string>
#include <vector>

#include "client/core/app.h"
#include "client/core/game_client_dlg.h"
#include "client/core/global.h"
#include "client/windows/crash_upload.h"
#include "client/windows/room_dlg.h"
#include "platform/crash/uploader.h"

namespace {

// The client's one shared state record, handed by address to RoomPanes,
// HallHost and the game modules for the whole run.
StructGlobal g_global;

}  // namespace

int main(int argc, char** argv) {
    // The crash report uploader is this program started again; it must not
    // reach the start-up (which could hand over to the launcher).
    if (platform::crash::IsUploaderCall(argc, argv)) return RunCrashUploader(argc, argv);
    SetRoomDialogFactory(&NewRoomDialog);
    CGameClientApp app(g_global);
    app.SetCommandLine(std::vector<std::string>(argv, argv + argc));
    app.InitInstance();
    // The main dialog has ended and joined its threads; the process ends in
    // order from here.
    return app.ExitInstance();
}
