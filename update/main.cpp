// Entry of the update program: replaces the client's outdated files and
// starts the client again. Any command line runs the same flow.
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "update/update_app.h"

int main(int, char**) {
    platform::ui::SetAppTitle("Update");
    platform::ui::StartScreen(1024, platform::ui::ChooseScreenBackend());
    CUpdateApp app;
    app.InitInstance();
    platform::ui::StopScreen();
    return 0;
}
