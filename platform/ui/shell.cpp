/*
 * Refuses everything but a web address opened with no verb or "open", and casts a plain number to
 * the handle the caller compares with 32.
 */
#include "platform/ui/shell.h"

#include <cstdint>
#include <cstring>

#include "platform/maker/webpane.h"

HINSTANCE ShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int) {
    const auto code = [](intptr_t c) { return reinterpret_cast<HINSTANCE>(c); };
    if (verb && *verb && std::strcmp(verb, "open") != 0) return code(SE_ERR_NOASSOC);
    if (!file || !platform::maker::IsWebAddress(file)) return code(SE_ERR_NOASSOC);
    return platform::maker::OpenInBrowser(file) ? code(42) : code(SE_ERR_NOASSOC);
}
