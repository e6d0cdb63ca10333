// What the stand-in lobby module of the main dialog's tests keeps of its
// calls; the test reads it through the module's TestLobbyRecordOf export.
#pragma once

#include <string>
#include <vector>

#include "hallhost/lobby_dlg.h"

struct TestLobbyRecord {
    int created = 0;
    int deleted = 0;
    int testFlag = -1;
    HWND parent = nullptr;
    StructGlobal* global = nullptr;
    StartLobbyParam param;
    std::vector<std::string> events;
};
