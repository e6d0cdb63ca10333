// Dynamic modules (shared objects) with the Windows calling shape. A failed
// load sets the last error: ERROR_MOD_NOT_FOUND (126) when the file or one of
// the libraries it needs is missing, ERROR_BAD_EXE_FORMAT (193) when the file
// is not a loadable module for this machine, ERROR_PROC_NOT_FOUND (127) when
// a symbol it needs is missing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"

// A symbol's address; cast it to the function type it has.
using FARPROC = void*;

// |path| is product text; backslashes are taken as separators. A path
// without a separator is looked up in the library search path, never in the
// current folder. A path that names a folder holding a strings.txt loads a resource pack (the
// stand-in for a resource-only module: <id>.bmp files and a strings.txt):
// its handle resolves through LoadImage and LoadString, exports nothing, and
// loading the same folder again gives the same handle with one more
// reference. A missing path fails with ERROR_MOD_NOT_FOUND either way.
HMODULE LoadLibrary(const char* path);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
// The file of |module| (null: the running program), cut to |size| - 1 bytes;
// returns the length written, |size| with ERROR_INSUFFICIENT_BUFFER when cut.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);

namespace platform {

// The loader's own text for the last failed LoadLibrary of this thread.
std::string LastModuleError();

// The folder of a resource pack loaded with LoadLibrary, "" for any other
// handle or a pack freed by its last FreeLibrary. *loadId (when given) tells
// loads apart: it changes each time the pack is loaded afresh, so what was
// read of an earlier load is read again.
std::string PackFolderOf(HMODULE module, uint64_t* loadId = nullptr);

}  // namespace platform
