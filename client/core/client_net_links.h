// The client's own answers to what the network thread asks (net_links.h):
// the room chosen in the lobby and the game kind list's server entries from
// the shared state record, the login dialog's server choice from the
// application object, the player's own room record through the room model,
// the login result text and the main dialog's window.
#pragma once

#include <atomic>

#include "client/core/global.h"
#include "client/core/net_links.h"

class CClientNetLinks : public INetLinks {
public:
    // |selectedServerIndex| is the login dialog's choice (null: none).
    CClientNetLinks(StructGlobal& global, const std::atomic<int>* selectedServerIndex);

    // The questions about the state record take the state lock themselves;
    // the network thread asks them with it held already, which is allowed.
    int RoomId() override;
    CString ChosenServerAddress(int roomId) override;
    int ServerListCount() override;
    CString ServerListAddress(int index) override;
    int SelectedServerIndex() override;
    void SetOwnDropped(bool dropped) override;
    // Into LoginResultText (login_result.h), where the login dialog reads it.
    void SetLoginResultText(const CString& text) override;
    HWND MainWindow() override { return mainWnd_.load(); }

    // The main dialog gives its window when it initialises and 0 when it ends.
    void SetMainWindow(HWND hwnd) { mainWnd_ = hwnd; }

    bool IsFor(const StructGlobal& global) const { return &global == &global_; }

private:
    StructGlobal& global_;
    const std::atomic<int>* selected_;
    std::atomic<HWND> mainWnd_{nullptr};
};

// Makes the client's links the ones in force, for |global| and the
// application's server choice. A second call replaces the first. Both this
// and RemoveClientNetLinks run while no network thread is asking: at the
// application's start and end.
void InstallClientNetLinks(StructGlobal& global, const std::atomic<int>* selectedServerIndex);
// Ends the client links of |global|; the empty answers are in force again
// when those links were.
void RemoveClientNetLinks(StructGlobal& global);
// The installed client links (null when none): the main dialog gives them
// its window.
CClientNetLinks* InstalledClientNetLinks();
