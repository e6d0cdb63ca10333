// The maker's web-pane library, as the product calls it: a child pane for
// the login dialog, pop-up pages, the notice pane and the remembered-user
// list of the launcher.
//
// Pages open in the user's browser (xdg-open, given the address as one
// argument, no shell) and only for http and https addresses; anything else
// is refused with a zero result. The notice pane is a window of our own
// that shows the notice text.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/winuser.h"

struct WebPaneNoticeRecord {
    int ifInstallPending = 0;
    int userId = 0;
    int noticeFlag = 0;
    char noticeText[260] = {};
};

HWND CreateHtmlChildWnd(HWND parent, int installCompleted, int reserved);
long OpenWebPaneYeYou(HWND owner, int width, int height, int userId, LPCSTR title, LPCSTR url);
long OpenWebPaneYeYouNew(HWND owner, int width, int height, LPCSTR url);
long OpenWebPane(HWND parent, int mode, int width, int height, WebPaneNoticeRecord* record);
// Adds |userName| to the user list file (one name a line, the newest
// first, no repeats). The password is not written: the list holds names.
void SaveUser(LPCSTR userListFile, LPCSTR userName, LPCSTR password);

namespace platform::maker {

// True for an http:// or https:// address with a host and no spaces or
// control characters.
bool IsWebAddress(const std::string& url);
// Opens a checked address in the user's browser; false when refused or
// when the browser could not be started.
bool OpenInBrowser(const std::string& url);
// Tests replace the browser; null restores xdg-open.
void SetBrowserForTesting(std::function<bool(const std::string& url)> browser);

}  // namespace platform::maker
