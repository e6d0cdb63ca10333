/*
 * Answers shell and scroll-bar calls without the system's shell: a web address goes to the
 * browser, and the flat-scroll-bar calls only report success.
 */
#include "platform/ui/shell_api.h"

#include <cstring>
#include <string>

#include "platform/maker/webpane.h"

namespace {

HINSTANCE ShellResult(intptr_t code) {
    return reinterpret_cast<HINSTANCE>(code);
}

}  // namespace

HINSTANCE ShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR, int) {
    if (!file) return ShellResult(SE_ERR_FNF);
    const bool open = !verb || std::strcmp(verb, "open") == 0;
    // A non-empty parameter string is refused too; null and the empty string pass.
    if (!open || (parameters && *parameters) || !platform::maker::IsWebAddress(file))
        return ShellResult(SE_ERR_ACCESSDENIED);
    return ShellResult(platform::maker::OpenInBrowser(file) ? 42 : SE_ERR_FNF);
}

int lstrcmpA(LPCSTR a, LPCSTR b) {
    const int r = std::strcmp(a ? a : "", b ? b : "");
    // strcmp promises only the sign of its result, so it is folded to one exact value.
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

BOOL InitializeFlatSB(HWND) {
    return TRUE;
}

HRESULT UninitializeFlatSB(HWND) {
    return 0;
}

BOOL FlatSB_EnableScrollBar(HWND, int, UINT) {
    return TRUE;
}
