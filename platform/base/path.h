// Paths of the program and of the files beside it. Paths are product text
// (CP936) with '/' between components; the backslashes of the product's
// Windows-shaped relative names are turned into slashes here.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace platform {

// '\' becomes '/', except where the byte is the trail byte of a double-byte
// CP936 character (many characters end in 0x5C).
std::string ToSlashes(std::string_view path);

// Full path of the running program (from /proc/self/exe), and its folder
// without a trailing slash ("" when it cannot be read).
std::string ProgramPath();
std::string ProgramDir();
// Tests use a temporary program folder; an empty text restores the real one.
void OverrideProgramDir(const std::string& dir);

// The program folder + |relative|: one leading separator of |relative| is
// optional, so "\\Update.exe", "/Update.exe" and "Update.exe" give one path.
std::string MakeAppPath(std::string_view relative);

// Joins |relative|, which came from outside (a server line, a list file, an
// agent request), to |base| when it cannot lead out of |base|: it must not be
// empty, absolute (a leading separator or a drive letter), hold a ".."
// component or a NUL, and the part of it that exists must resolve (following
// symbolic links) to a place inside |base|. "." and empty components are
// dropped. On success *out (when given) is base + "/" + the cleaned path.
bool ConfinedPath(const std::string& base, std::string_view relative, std::string* out);

// The user's private folder for locks and other run-time objects:
// $XDG_RUNTIME_DIR when it is set, else /tmp/gamehall-<uid>, created 0700
// and refused (EACCES in *err) when it is not a folder of our own with that
// mode. Returns "" on failure.
std::string UserRuntimeDir(int* err = nullptr);

// A Windows kernel-object name ("Global\\name", "Local\\name" or "name") as a
// single file-name component: the namespace prefix is dropped and every byte
// outside [A-Za-z0-9._-] is written as %XX, so no name can leave the folder.
std::string ObjectFileName(std::string_view name);

}  // namespace platform

// Current folder of the process (product text); the Windows shape returns the
// length written, or the size needed (with the NUL) when the buffer is short.
DWORD GetCurrentDirectory(DWORD size, char* buffer);
BOOL SetCurrentDirectory(const char* path);
