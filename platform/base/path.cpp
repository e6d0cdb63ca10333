/*
 * Turns product text into file-system paths: separators are normalised, the name is joined to the
 * program folder or to a given base, and the text is converted for the operating system where a
 * call needs it. The program's path is read once and cached, while the folder override is shared
 * between threads behind a mutex and looked up on each ProgramDir() call. The rest builds the
 * per-user run-time folder and file names for named objects, and gives the process's current
 * folder the Windows return values and last errors.
 */
#include "platform/base/path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/error.h"

namespace platform {
namespace {

// Guards g_dirOverride, whose empty value means that there is no override.
std::mutex g_dirMutex;
std::string g_dirOverride;

std::string ReadSelfExe() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink() neither adds a NUL nor reports a cut result. A length equal to the buffer
        // size may therefore be incomplete, and the link is read again with twice the space.
        if (static_cast<size_t>(n) < buf.size()) return Utf8ToCp936(std::string_view(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
}

// realpath() of an OS path, "" on failure (errno set).
std::string RealPath(const std::string& os) {
    char* r = ::realpath(os.c_str(), nullptr);
    if (!r) return {};
    std::string s(r);
    ::free(r);
    return s;
}

// Compares text only, so both paths must be resolved first. The byte after the prefix must be a
// slash: /opt/hall2 begins with /opt/hall but is not inside it.
bool IsInside(const std::string& path, const std::string& base) {
    if (path == base) return true;
    if (base == "/") return true;
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

}  // namespace

std::string ToSlashes(std::string_view path) {
    std::string out(path);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        // A lead byte at the very end has no trail byte to skip and is copied as it is.
        if (IsCp936LeadByte(c) && i + 1 < out.size()) {
            ++i;  // the trail byte stays as it is
        } else if (c == '\\') {
            out[i] = '/';
        }
    }
    return out;
}

std::string ProgramPath() {
    // Initialised once, even when several threads make the first call. A failed read is kept too,
    // as "".
    static const std::string path = ReadSelfExe();
    return path;
}

std::string ProgramDir() {
    {
        std::lock_guard<std::mutex> lock(g_dirMutex);
        if (!g_dirOverride.empty()) return g_dirOverride;
    }
    std::string exe = ProgramPath();
    // Searching bytewise for the slash works in CP936, because trail bytes start at 0x40 and '/'
    // is 0x2F.
    size_t slash = exe.find_last_of('/');
    if (slash == std::string::npos) return {};
    return exe.substr(0, slash);
}

// Trailing slashes are trimmed so that joined paths get one separator: "/opt/hall/" is stored as
// "/opt/hall". A lone "/" is kept.
void OverrideProgramDir(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_dirMutex);
    g_dirOverride = dir;
    while (g_dirOverride.size() > 1 && g_dirOverride.back() == '/') g_dirOverride.pop_back();
}

std::string MakeAppPath(std::string_view relative) {
    std::string rel = ToSlashes(relative);
    std::string dir = ProgramDir();
    if (!rel.empty() && rel[0] == '/') return dir + rel;
    return dir + "/" + rel;
}

// Works in two passes: the first rebuilds |relative| from its components as text, the second
// resolves the existing part on disk. *out is written after both have passed, so a refusal leaves
// the caller's value alone.
bool ConfinedPath(const std::string& base, std::string_view relative, std::string* out) {
    if (base.empty() || relative.empty()) return false;
    // The C file calls stop at a NUL, so the text checked here and the path used later would
    // differ.
    if (relative.find('\0') != std::string_view::npos) return false;
    const std::string rel = ToSlashes(relative);
    if (rel[0] == '/') return false;
    // "C:..." names a drive on the system these lists were written for.
    if (rel.size() >= 2 && rel[1] == ':' && ((rel[0] | 0x20) >= 'a' && (rel[0] | 0x20) <= 'z')) return false;

    std::string clean;
    size_t pos = 0;
    // For "./sub//f" the parts are ".", "sub", "" and "f", which leaves "sub/f". After a trailing
    // slash, pos equals the size and the last part is empty.
    while (pos <= rel.size()) {
        size_t end = rel.find('/', pos);
        if (end == std::string::npos) end = rel.size();
        std::string_view part(rel.data() + pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        if (!clean.empty()) clean += '/';
        clean.append(part);
    }
    if (clean.empty()) return false;

    std::string baseClean = base;
    while (baseClean.size() > 1 && baseClean.back() == '/') baseClean.pop_back();
    // The base may itself be reached through a link, so it is resolved before the comparison
    // below. realpath() needs an existing path, hence a missing base refuses the name.
    const std::string baseReal = RealPath(OsPath(baseClean));
    if (baseReal.empty()) return false;

    // Find the longest part of the path that exists (as any entry, links
    // included) and check where it really leads. What does not exist yet
    // cannot be a link.
    const std::string osBase = OsPath(baseClean);
    const std::string osClean = OsPath(clean);
    std::string existing;
    size_t cut = 0;
    // Grows the candidate by one component per round. For sub/new/x with only sub present,
    // base/sub is kept and base/sub/new ends the loop. lstat() also succeeds on a dangling link,
    // which realpath() then fails to resolve.
    for (;;) {
        size_t next = osClean.find('/', cut);
        std::string candidate = osBase + "/" + osClean.substr(0, next);
        struct stat st;
        if (::lstat(candidate.c_str(), &st) != 0) break;
        existing = candidate;
        if (next == std::string::npos) break;
        cut = next + 1;
    }
    if (!existing.empty()) {
        const std::string real = RealPath(existing);
        if (real.empty() || !IsInside(real, baseReal)) return false;  // dangling or leading out
    }
    if (out) *out = baseClean + "/" + clean;
    return true;
}

std::string UserRuntimeDir(int* err) {
    auto fail = [err](int e) {
        if (err) *err = e;
        return std::string();
    };
    const char* xdg = ::getenv("XDG_RUNTIME_DIR");
    std::string dir;
    // A relative value is treated like an unset one and falls through to the folder under /tmp.
    if (xdg && xdg[0] == '/') {
        dir = xdg;
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0) return fail(errno);
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return fail(EACCES);
        return Utf8ToCp936(dir);
    }
    dir = "/tmp/gamehall-" + std::to_string(::geteuid());
    // EEXIST is the normal result once the folder has been made; the checks below decide whether
    // it is accepted.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);
    // Another user may have made the folder first: only our own private
    // folder (not a link) will do.
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) return fail(errno);
    // The mask 077 covers the group and other bits: 0700 passes, 0750 leaves 050 and is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return fail(EACCES);
    return dir;
}

std::string ObjectFileName(std::string_view name) {
    for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
        // One prefix at most is dropped, so "Global\Local\x" becomes "Local%5Cx".
        if (name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        // A leading dot is escaped although later dots are plain, so "." and ".." cannot come out
        // as folder names: ".." gives "%2E.".
        if (plain && !(out.empty() && c == '.')) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // An escaped byte takes three characters, so a lone "%" cannot be the result of a non-empty
    // name.
    if (out.empty()) out = "%";
    return out;
}

}  // namespace platform

DWORD GetCurrentDirectory(DWORD size, char* buffer) {
    std::vector<char> buf(PATH_MAX);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) {
            platform::SetLastErrorFromErrno(errno);
            return 0;
        }
        buf.resize(buf.size() * 2);
    }
    std::string cwd = platform::Utf8ToCp936(buf.data());
    // The size must also cover the NUL: a path of 4 characters needs 5. The size returned here
    // counts the NUL, the length returned on success does not.
    if (!buffer || size <= cwd.size()) return static_cast<DWORD>(cwd.size() + 1);
    std::memcpy(buffer, cwd.c_str(), cwd.size() + 1);
    return static_cast<DWORD>(cwd.size());
}

BOOL SetCurrentDirectory(const char* path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The current folder belongs to the whole process, so the change affects its other threads and
    // later relative paths.
    if (::chdir(platform::OsPath(platform::ToSlashes(path)).c_str()) != 0) {
        platform::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
