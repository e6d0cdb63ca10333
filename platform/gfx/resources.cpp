/*
 * Finds bitmaps and strings by module handle and hands them out as surfaces, GDI handles or copied
 * text. The Register functions and the lookups share one map guarded by g_mutex, and Lookup must
 * be called with that mutex held. A bitmap is taken from registered bytes, then a registered file,
 * then the module's folder, and is decoded after the lock is released. Folder strings are parsed
 * on the first string lookup into the same map as registered ones. LoadImage and LoadString build
 * on these lookups and convert, scale or cut the result.
 */
#include "platform/gfx/resources.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/base/codepage.h"
#include "platform/base/file.h"
#include "platform/base/module.h"
#include "platform/gfx/bmp.h"

namespace platform {

namespace {

// What one module handle holds. Lookup drops or rebuilds an entry only when packFolder is set;
// other entries stay until UnregisterResources.
struct ModuleResources {
    std::map<UINT, std::string> bitmapBytes;
    std::map<UINT, std::string> bitmapFiles;
    std::map<UINT, std::string> strings;
    std::string folder;
    bool folderStringsRead = false;
    bool packFolder = false;  // made for a pack module, not registered
    uint64_t loadId = 0;      // the pack's load it was made for
};

std::mutex g_mutex;
std::map<HINSTANCE, ModuleResources>& Modules() {
    // Allocated once and never deleted, so the map is not torn down with the static objects at
    // exit.
    static auto* m = new std::map<HINSTANCE, ModuleResources>;
    return *m;
}

// The entry of |module|: a registered one, or for a resource pack that
// LoadLibrary loaded, one made on first use and dropped with the pack.
ModuleResources* Lookup(HINSTANCE module) {
    auto it = Modules().find(module);
    uint64_t loadId = 0;
    std::string folder = module ? PackFolderOf(module, &loadId) : std::string();
    if (it != Modules().end() && it->second.packFolder && folder.empty()) {
        Modules().erase(it);  // the pack was freed
        return nullptr;
    }
    if (it != Modules().end()) {
        // A pack loaded afresh: what was read of the last load is read again.
        if (!folder.empty() && it->second.packFolder && it->second.loadId != loadId) {
            it->second = ModuleResources{};
            it->second.folder = folder;
            it->second.packFolder = true;
            it->second.loadId = loadId;
        }
        // An entry without packFolder is returned as it stands, even when the handle also has a
        // pack folder.
        return &it->second;
    }
    if (folder.empty()) return nullptr;
    ModuleResources& m = Modules()[module];
    m.folder = folder;
    m.packFolder = true;
    m.loadId = loadId;
    // Map nodes do not move, so the pointer survives later insertions, but another Lookup may
    // erase the entry: use it only while g_mutex is held.
    return &m;
}

std::string FilePath(std::string_view productPath) {
    std::string p(productPath);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// A backslash before n, t or r gives the control character; before any other character it is
// dropped and that character kept, so a doubled backslash yields one. A single backslash at the
// very end stays.
std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n);
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

void ReadFolderStrings(ModuleResources& m) {
    if (m.folderStringsRead || m.folder.empty()) return;
    // Set before the read, so a folder without strings.txt is not tried again at each lookup.
    m.folderStringsRead = true;
    std::string content;
    if (!ReadWholeFile(m.folder + "/strings.txt", content)) return;
    // The sink is a plain function pointer, so the lambda captures nothing and receives the module
    // entry through ctx.
    ParseStringTable(
        content,
        [](void* ctx, UINT id, std::string text) {
            auto* mod = static_cast<ModuleResources*>(ctx);
            // For the same reason the first of several lines with one id counts.
            mod->strings.emplace(id, std::move(text));  // strings registered one by one win
        },
        &m);
}

}  // namespace

// Skipped lines do not change the result, which is true for any content.
bool ParseStringTable(std::string_view content, void (*sink)(void*, UINT, std::string), void* ctx) {
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        // For a last line without a newline this lands past the end and stops the loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        // An id has one to ten characters, so the sum below cannot overflow 64 bits. In
        // "101<TAB>Open" the tab is at 3 and the id becomes 101.
        if (tab == 0 || tab == std::string_view::npos || tab > 10) continue;
        uint64_t id = 0;
        bool ok = true;
        for (char c : line.substr(0, tab)) {
            if (c < '0' || c > '9') ok = false;
            id = id * 10 + static_cast<uint64_t>(c - '0');
        }
        if (!ok || id > 0xFFFF) continue;
        sink(ctx, static_cast<UINT>(id), Unescape(line.substr(tab + 1)));
    }
    return true;
}

void RegisterBitmapResource(HINSTANCE module, UINT id, std::string bytes) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Modules()[module].bitmapBytes[id] = std::move(bytes);
}

void RegisterBitmapResourceFile(HINSTANCE module, UINT id, std::string path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Modules()[module].bitmapFiles[id] = std::move(path);
}

void RegisterStringResource(HINSTANCE module, UINT id, std::string text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Modules()[module].strings[id] = std::move(text);
}

void RegisterResourceFolder(HINSTANCE module, std::string folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ModuleResources& m = Modules()[module];
    m.folder = std::move(folder);
    // Makes the next string lookup read the new folder. Bitmaps need no such flag, as their path
    // is built at each lookup.
    m.folderStringsRead = false;
}

// If the handle belongs to a pack that is still loaded, the next lookup makes a fresh entry.
void UnregisterResources(HINSTANCE module) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Modules().erase(module);
}

bool FindStringResource(HINSTANCE module, UINT id, std::string* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ModuleResources* m = Lookup(module);
    if (!m) return false;
    ReadFolderStrings(*m);
    auto s = m->strings.find(id);
    if (s == m->strings.end()) return false;
    // A null text only asks whether the string exists.
    if (text) *text = s->second;
    return true;
}

std::shared_ptr<Surface> FindBitmapResource(HINSTANCE module, LPCSTR name, std::string* error) {
    // Copied out under the lock, so that file reading and decoding below do not hold up other
    // threads.
    std::string bytes, path;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ModuleResources* found = Lookup(module);
        if (!found) {
            if (error) *error = "module has no resources";
            return nullptr;
        }
        ModuleResources& m = *found;
        std::string key;
        // The pointer value itself is the id here and must not be dereferenced.
        if (IS_INTRESOURCE(name)) {
            UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
            if (auto b = m.bitmapBytes.find(id); b != m.bitmapBytes.end()) bytes = b->second;
            else if (auto f = m.bitmapFiles.find(id); f != m.bitmapFiles.end()) path = f->second;
            // Set even when the id was registered, since the folder is the fallback.
            key = std::to_string(id);
        } else if (name) {
            key = name;
            // Names become file names: keep them to one plain path component.
            if (key.empty() || key.find('/') != std::string::npos || key.find('\\') != std::string::npos ||
                key.find("..") != std::string::npos)
                key.clear();
        }
        // Registered bytes that are empty count as absent and also lead here. Id 101 in folder
        // "res" gives "res/101.bmp".
        if (bytes.empty() && path.empty() && !m.folder.empty() && !key.empty()) path = m.folder + "/" + key + ".bmp";
    }
    if (bytes.empty()) {
        if (path.empty() || !ReadWholeFile(path, bytes)) {
            if (error) *error = "no such bitmap";
            return nullptr;
        }
    }
    return DecodeBmp(bytes, error);
}

}  // namespace platform

using namespace platform;

HANDLE LoadImage(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    if (type != IMAGE_BITMAP || !name) return nullptr;
    std::shared_ptr<Surface> s;
    if (flags & LR_LOADFROMFILE) {
        // With this flag the name must be a real string, because it is read as a path.
        if (IS_INTRESOURCE(name)) return nullptr;
        std::string bytes;
        if (!ReadWholeFile(OsPath(FilePath(name)), bytes)) return nullptr;
        s = DecodeBmp(bytes, nullptr);
    } else {
        s = FindBitmapResource(module, name);
    }
    if (!s) return nullptr;
    if (flags & LR_MONOCHROME) {
        // The size was already accepted for s, so Create does not return null here, unlike for the
        // requested size below.
        auto mono = Surface::Create(s->Width(), s->Height(), PixelFormat::Mono());
        BlitSurface(*mono, mono->Bounds(), *s, s->Bounds(), mono->Bounds(), nullptr);
        s = mono;
    }
    // A side given as zero or less keeps its own length: a 32x16 picture with cx 64 and cy 0
    // becomes 64x16, without keeping the proportions.
    if ((cx > 0 && cx != s->Width()) || (cy > 0 && cy != s->Height())) {
        auto scaled = Surface::Create(cx > 0 ? cx : s->Width(), cy > 0 ? cy : s->Height(), s->Format());
        if (!scaled) return nullptr;
        BlitSurface(*scaled, scaled->Bounds(), *s, s->Bounds(), scaled->Bounds(), nullptr);
        s = scaled;
    }
    return CreateBitmapFromSurface(std::move(s), (flags & LR_CREATEDIBSECTION) != 0);
}

HBITMAP LoadBitmap(HINSTANCE module, LPCSTR name) {
    return static_cast<HBITMAP>(LoadImage(module, name, IMAGE_BITMAP, 0, 0, 0));
}

int LoadString(HINSTANCE module, UINT id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::string text;
    if (!FindStringResource(module, id, &text)) {
        // Leaves the caller a terminated empty string even on failure.
        buffer[0] = 0;
        return 0;
    }
    size_t n = 0, limit = static_cast<size_t>(size - 1);
    while (n < text.size()) {
        // Steps over whole characters. With size 4 and two double-byte characters the limit is 3:
        // the first fits, the second would reach 4, so 2 is returned. A lead byte at the end of
        // the text counts as one byte.
        size_t step = (IsCp936LeadByte(static_cast<unsigned char>(text[n])) && n + 1 < text.size()) ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}
