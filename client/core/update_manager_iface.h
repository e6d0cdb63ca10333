// What the client core uses of the in-process update manager: the writers of
// the two update lists that the UpdateGame and UpdateFtp replies carry, and
// the version check and the start of the update program that the main dialog
// runs. The update manager of the in-process updater implements it.
#pragma once

#include "platform/base/cstring.h"

class IUpdateManager {
public:
    virtual ~IUpdateManager() = default;

    // The file list of an update (records at "*", fields at "/"): written to
    // Update.data beside the program and kept as the files to fetch. Reports
    // a file it cannot write to the player itself.
    virtual void WriteUpdateList(const CString& list) = 0;
    // The update server list: written to UpdateServer.data and kept.
    virtual void WriteUpdateServerList(const CString& list) = 0;
    // 0 when nothing of game |gameNumber| (0: the client itself) needs
    // updating; otherwise a non-zero value for the lobby movie.
    virtual int CheckUpdates(int gameNumber) = 0;
    // Entries of the list of files to fetch after CheckUpdates.
    virtual int GetPendingCount() const = 0;
    // Starts the update program; shows a message box when it cannot.
    virtual bool StartUpdateProgram() = 0;
};
