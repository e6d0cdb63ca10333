// An update manager that records what it is given, for the tests of the
// client core's handlers and the main dialog.
#pragma once

#include <vector>

#include "client/core/update_manager_iface.h"

class FakeUpdateManager : public IUpdateManager {
public:
    void WriteUpdateList(const CString& list) override { updateLists.push_back(list); }
    void WriteUpdateServerList(const CString& list) override { serverLists.push_back(list); }
    int CheckUpdates(int gameNumber) override {
        checkedGames.push_back(gameNumber);
        return checkResult;
    }
    int GetPendingCount() const override { return pendingCount; }
    bool StartUpdateProgram() override {
        ++programStarts;
        return true;
    }

    std::vector<CString> updateLists;
    std::vector<CString> serverLists;
    std::vector<int> checkedGames;
    int checkResult = 0;
    int pendingCount = 0;
    int programStarts = 0;
};
