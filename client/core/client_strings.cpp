/*
 * Registers the client's start-up and load-failure texts and its art folder with the platform's
 * resources, under the null module. Texts with fixed ids come from a local table, those of the
 * game and map modules from kModuleFamilies, so a family added there gets its text without a
 * change here.
 */
#include "client/core/client_strings.h"

#include <filesystem>
#include <mutex>
#include <string>

#include "client/windows/game_module_table.h"
#include "platform/base/path.h"
#include "platform/gfx/resources.h"

void RegisterClientStrings() {
    static std::once_flag once;
    // A second caller on another thread waits here until the first has finished registering.
    std::call_once(once, [] {
        struct Entry {
            UINT id;
            const char* text;
        };
        static const Entry entries[] = {
            {IDS_SOCKET_INIT_FAILED, "Windows 通信端口初始化失败。"},
            {104, "加载CoreTables.dll失败，程序退出！"},
            {105, "加载SignOnPane.dll失败，程序退出！"},
            {106, "加载HallHost.dll失败，程序退出！"},
            {112, "加载FigureReel.dll失败，程序退出！"},
            {118, "加载PixPainter.dll失败，程序退出！"},
            {119, "加载ChatDeck.dll失败，程序退出！"},
            {120, "加载PosePicker.dll失败，程序退出！"},
            {121, "加载SeatSeeker.dll失败，程序退出！"},
            {124, "加载Plankwise.dll失败，程序退出！"},
        };
        for (const Entry& e : entries) platform::RegisterStringResource(nullptr, e.id, e.text);
        // The game and map modules' texts (107-111, 113-117, 123, 125-127)
        // name the file of each family in the game module table.
        for (const ModuleFamily& f : kModuleFamilies)
            platform::RegisterStringResource(nullptr, f.stringId, f.failureText);
    });
}

void RegisterClientPictures() {
    const std::string folder = platform::ProgramDir() + "/packs/Quelmo";
    std::error_code ec;
    // The error_code form gives false for a folder that is absent or cannot be examined, where the
    // other form could throw.
    if (std::filesystem::is_directory(folder, ec)) platform::RegisterResourceFolder(nullptr, folder);
}
