// The game module table: for every game of the hall its module (folder and
// file of its family), export stem, load-failure code, GameReady word and
// the stand-up mark; and the families of game and map modules with the
// failure text that names their file. Generated at build time from
// data/module_families.tsv and data/game_modules.tsv, which the generator
// checks (cmake/game_modules_gen.cpp).
//
// One module file serves a whole family, so the failure text of a family's
// code names the file every game of that family loads.
//
// Threads: constant data, read from any thread.
#pragma once

#include "platform/base/types.h"

struct ModuleFamily {
    int code;                 // load-failure code
    UINT stringId;            // string id of |failureText|
    bool isGame;              // false: a map module of the room scene
    const char* folder;       // sub-folder of the program folder
    const char* file;         // file name inside |folder|
    const char* failureText;  // "加载<file>失败，程序退出！"
};

struct GameModuleRow {
    int gameId;
    int loadErrorCode;  // the family's code
    const char* folder;
    const char* file;
    const char* stem;       // exports "Create<stem>Dlg" and "Delete<stem>Dlg"
    const char* code;       // routing row's game code; empty for the game without one
    const char* prefix;     // the row's word prefix (empty with |code|)
    const char* readyWord;  // empty: the game sends no GameReady line
    bool standUpAfterCreate;
};

inline constexpr int kGameModuleCount = 70;
inline constexpr int kModuleFamilyCount = 14;

extern const GameModuleRow kGameModuleRows[kGameModuleCount];
extern const ModuleFamily kModuleFamilies[kModuleFamilyCount];

// The row of |gameId|; null for an id that is not a hall game.
inline const GameModuleRow* FindGameModuleRow(int gameId) {
    for (const GameModuleRow& row : kGameModuleRows)
        if (row.gameId == gameId) return &row;
    return nullptr;
}
