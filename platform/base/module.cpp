#include "platform/base/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/codepage.h"
#include "platform/base/error.h"
#include "platform/base/path.h"

namespace {

thread_local std::string t_moduleError;

// Resource packs loaded as modules. The handle is the address of the record,
// so it can never collide with a dlopen handle. Records are kept after the
// last FreeLibrary (with no references), so a stale handle is recognised and
// refused instead of reaching dlclose.
struct PackModule {
    std::string folder;
    int refs = 0;
    uint64_t loadId = 0;
};
uint64_t g_nextLoadId = 1;
std::mutex g_packMutex;
std::map<std::string, std::unique_ptr<PackModule>>& Packs() {
    static auto* packs = new std::map<std::string, std::unique_ptr<PackModule>>;
    return *packs;
}

PackModule* FindPack(HMODULE module) {
    for (auto& [folder, pack] : Packs())
        if (pack.get() == module) return pack.get();
    return nullptr;
}

HMODULE LoadPack(const std::string& osPath) {
    std::string folder = osPath;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::lock_guard<std::mutex> lock(g_packMutex);
    auto& slot = Packs()[folder];
    if (!slot) {
        slot = std::make_unique<PackModule>();
        slot->folder = folder;
    }
    if (slot->refs++ == 0) slot->loadId = g_nextLoadId++;
    SetLastError(ERROR_SUCCESS);
    return slot.get();
}

// For a pack handle: true, with *released saying whether a reference was
// dropped (false for a pack already freed).
bool ReleasePack(HMODULE module, bool* released) {
    std::lock_guard<std::mutex> lock(g_packMutex);
    PackModule* pack = FindPack(module);
    if (!pack) return false;
    *released = pack->refs > 0;
    if (pack->refs > 0) --pack->refs;
    return true;
}

bool IsPackFolder(const std::string& osPath) {
    struct stat st;
    return ::stat((osPath + "/strings.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the file starts with an ELF header for this machine's class,
// byte order and architecture.
bool IsLoadableElf(const std::string& osPath) {
    int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ElfW(Ehdr) h;
    ssize_t n = ::pread(fd, &h, sizeof h, 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof h)) return false;
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return false;
#if defined(__LP64__)
    if (h.e_ident[EI_CLASS] != ELFCLASS64) return false;
#else
    if (h.e_ident[EI_CLASS] != ELFCLASS32) return false;
#endif
#if defined(__x86_64__)
    if (h.e_machine != EM_X86_64) return false;
#elif defined(__aarch64__)
    if (h.e_machine != EM_AARCH64) return false;
#elif defined(__i386__)
    if (h.e_machine != EM_386) return false;
#endif
    return h.e_type == ET_DYN;
}

}  // namespace

HMODULE LoadLibrary(const char* path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string os = platform::OsPath(platform::ToSlashes(path));
    const bool hasSeparator = os.find('/') != std::string::npos;
    if (hasSeparator) {
        struct stat st;
        if (::stat(os.c_str(), &st) != 0) {
            t_moduleError = os + ": " + std::strerror(errno);
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        if (S_ISDIR(st.st_mode) && IsPackFolder(os)) return LoadPack(os);
        if (!S_ISREG(st.st_mode) || !IsLoadableElf(os)) {
            t_moduleError = os + ": not a module";
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
    }
    void* h = ::dlopen(os.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        t_moduleError = e ? e : "load failed";
        if (t_moduleError.find("undefined symbol") != std::string::npos) {
            SetLastError(ERROR_PROC_NOT_FOUND);
        } else if (hasSeparator && (t_moduleError.find("wrong ELF class") != std::string::npos ||
                                    t_moduleError.find("invalid ELF header") != std::string::npos ||
                                    t_moduleError.find("cannot dynamically load") != std::string::npos)) {
            SetLastError(ERROR_BAD_EXE_FORMAT);
        } else {
            SetLastError(ERROR_MOD_NOT_FOUND);
        }
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return h;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) {
        SetLastError(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_packMutex);
        if (FindPack(module)) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
    }
    ::dlerror();
    void* p = ::dlsym(module, name);
    if (!p) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return p;
}

BOOL FreeLibrary(HMODULE module) {
    bool released = false;
    if (module && ReleasePack(module, &released)) {
        if (!released) SetLastError(ERROR_INVALID_HANDLE);
        return released ? TRUE : FALSE;
    }
    if (!module || ::dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size) {
    std::string path;
    if (!module) {
        path = platform::ProgramPath();
    } else if (std::string folder = platform::PackFolderOf(module); !folder.empty()) {
        path = platform::Utf8ToCp936(folder);
    } else {
        link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        char* real = ::realpath(map->l_name, nullptr);
        path = platform::Utf8ToCp936(real ? real : map->l_name);
        ::free(real);
    }
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

namespace platform {

std::string LastModuleError() {
    return t_moduleError;
}

std::string PackFolderOf(HMODULE module, uint64_t* loadId) {
    std::lock_guard<std::mutex> lock(g_packMutex);
    PackModule* pack = FindPack(module);
    if (!pack || pack->refs == 0) return std::string();
    if (loadId) *loadId = pack->loadId;
    return pack->folder;
}

}  // namespace platform
