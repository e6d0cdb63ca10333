// Cursors and icons. A cursor carries the system shape the display backend
// shows for it; an icon is a picture with magenta (255, 0, 255) as its
// transparent colour, from a bitmap resource of the same id.
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/gfx/rect.h"
#include "platform/ui/input.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {

using platform::PixelFormat;
using platform::Surface;

namespace {

// Hands out cursor and icon handles that are pointers to IconRec, and implements loading, drawing,
// copying and destroying on top of them. Make enters each new record in the live set, and Get
// looks a handle up there before its record is used. LoadShared caches loaded records, so the same
// request returns the same handle, while CopyImage makes private ones that DestroyIcon can free.
// The current cursor and the show count live in the window system's state under a separate lock.
struct IconRec {
    int shape = 32512;  // system cursor id shown for it
    std::shared_ptr<Surface> picture;
    bool shared = false;  // system and resource handles are never freed
};

// One mutex guards both containers. Records in loaded are also in live and have shared set, which
// keeps DestroyIcon from deleting them.
struct Icons {
    std::mutex mutex;
    std::unordered_set<IconRec*> live;
    std::unordered_map<uint64_t, IconRec*> loaded;  // (module, id, kind) -> shared handle
};

// Allocated once and never deleted, so handles still work while static objects are being destroyed
// at exit.
Icons& I() {
    static Icons* icons = new Icons;
    return *icons;
}

// Compares the pointer value without reading through it, so null, stale or foreign handles give
// nullptr. The lock is released on return; the record itself is used outside it.
IconRec* Get(HICON h) {
    auto* r = reinterpret_cast<IconRec*>(h);
    std::lock_guard<std::mutex> g(I().mutex);
    return I().live.count(r) ? r : nullptr;
}

// Ownership passes from the unique_ptr to the handle; from here on, DestroyIcon is what deletes an
// unshared record.
HICON Make(std::unique_ptr<IconRec> rec) {
    IconRec* r = rec.release();
    std::lock_guard<std::mutex> g(I().mutex);
    I().live.insert(r);
    return reinterpret_cast<HICON>(r);
}

// The default application icon: a framed square.
std::shared_ptr<Surface> DefaultIconPicture(int size) {
    auto s = Surface::Create(size, size, PixelFormat::Xrgb8888());
    s->FillRaw(s->Bounds(), 0xFF00FF);
    // For size 32 this leaves a margin of 2 transparent pixels, a frame 3 pixels wide and, after
    // the next fill, a centre of 22 by 22.
    s->FillRaw(RECT{2, 2, size - 2, size - 2}, 0x204080);
    s->FillRaw(RECT{5, 5, size - 5, size - 5}, 0xF0C040);
    return s;
}

// Looks in the cache first and builds a record only on a miss. The mutex is not held while the
// picture is looked up, and Make takes it itself, so it must be free at that point.
HICON LoadShared(HINSTANCE instance, LPCSTR name, bool cursor) {
    const bool system =
        instance == nullptr && IS_INTRESOURCE(name) && reinterpret_cast<uintptr_t>(name) >= 32512;
    // A numeric id fits in 16 bits, below the shifted module handle. The top bit separates a
    // cursor from an icon with the same module and id.
    const uint64_t key =
        (reinterpret_cast<uint64_t>(instance) << 20) ^
        (IS_INTRESOURCE(name) ? reinterpret_cast<uintptr_t>(name) : std::hash<std::string>()(name)) ^
        (cursor ? 1ull << 63 : 0);
    {
        std::lock_guard<std::mutex> g(I().mutex);
        auto it = I().loaded.find(key);
        if (it != I().loaded.end()) return reinterpret_cast<HICON>(it->second);
    }
    auto rec = std::make_unique<IconRec>();
    rec->shared = true;
    if (system) {
        rec->shape = static_cast<int>(reinterpret_cast<uintptr_t>(name));
        if (!cursor) rec->picture = DefaultIconPicture(32);
    } else {
        rec->picture = platform::FindBitmapResource(instance, name);
        // An icon is nothing without its picture, so the load fails. The failure is not cached,
        // and a later call looks for the resource again.
        if (!rec->picture && !cursor) return nullptr;
        // A cursor resource without a picture still works; it shows the shape
        // registered for it, the arrow by default.
    }
    // Keeps the plain pointer for the cache, since rec is empty after the move into Make.
    IconRec* raw = rec.get();
    HICON h = Make(std::move(rec));
    std::lock_guard<std::mutex> g(I().mutex);
    auto [it, added] = I().loaded.emplace(key, raw);
    if (!added) return reinterpret_cast<HICON>(it->second);
    return h;
}

}  // namespace

// Changes the record behind the handle, so it affects everyone who loaded the same shared cursor.
// An unknown handle is ignored.
void SetCursorShape(HCURSOR cursor, int systemShape) {
    if (IconRec* r = Get(cursor)) r->shape = systemShape;
}

// Copies the handle under the window-state lock and releases that lock before Get takes the icon
// mutex, so the two are not held together. A null or destroyed cursor yields the arrow, 32512.
int CurrentCursorShape() {
    HCURSOR c;
    {
        detail::Lock g(detail::S().mutex);
        c = detail::S().currentCursor;
    }
    IconRec* r = Get(c);
    return r ? r->shape : 32512;
}

bool CursorVisible() {
    detail::Lock g(detail::S().mutex);
    return detail::S().cursorShowCount >= 0;
}

}  // namespace platform::ui

using namespace platform::ui;
using platform::Surface;

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    return LoadShared(instance, name, true);
}

// Stores the handle unchecked; CurrentCursorShape validates it when the shape is needed.
HCURSOR SetCursor(HCURSOR cursor) {
    platform::ui::detail::Lock g(platform::ui::detail::S().mutex);
    HCURSOR old = platform::ui::detail::S().currentCursor;
    platform::ui::detail::S().currentCursor = cursor;
    return old;
}

HCURSOR GetCursor() {
    platform::ui::detail::Lock g(platform::ui::detail::S().mutex);
    return platform::ui::detail::S().currentCursor;
}

// Calls nest: from a count of 0, two hides give -2, and it takes two shows before CursorVisible
// returns true again.
int ShowCursor(BOOL show) {
    platform::ui::detail::Lock g(platform::ui::detail::S().mutex);
    return show ? ++platform::ui::detail::S().cursorShowCount : --platform::ui::detail::S().cursorShowCount;
}

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    return LoadShared(instance, name, false);
}

BOOL DestroyIcon(HICON icon) {
    IconRec* r = Get(icon);
    if (!r) return FALSE;
    // Reports success but keeps the record, because the cache and other callers still hold this
    // handle.
    if (r->shared) return TRUE;
    {
        std::lock_guard<std::mutex> g(I().mutex);
        // The handle leaves the live set before the delete, so a later Get on it fails instead of
        // returning freed memory.
        I().live.erase(r);
    }
    delete r;
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
    return DestroyIcon(cursor);
}

// A size of zero or less means the picture's own size. A cursor that has just a shape and no
// picture cannot be drawn and returns FALSE.
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH background, UINT) {
    IconRec* r = Get(icon);
    if (!r || !r->picture) return FALSE;
    const int w = cx > 0 ? cx : r->picture->Width();
    const int h = cy > 0 ? cy : r->picture->Height();
    if (background) {
        RECT box{x, y, x + w, y + h};
        // Filled first, so the brush shows through wherever the picture is transparent.
        FillRect(hdc, &box, background);
    }
    HBITMAP bmp = platform::CreateBitmapFromSurface(r->picture);
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, bmp);
    // Scales the whole picture to w by h and skips the pixels in the magenta key colour.
    BOOL ok = TransparentBlt(hdc, x, y, w, h, mem, 0, 0, r->picture->Width(), r->picture->Height(),
                             RGB(255, 0, 255));
    // The bitmap has to be deselected before DeleteObject, which fails on a bitmap still selected
    // into a device context.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
    return ok;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

// Bitmaps are copied through their surfaces; any other type is treated as an icon or cursor
// handle. Sizes of zero or less keep the source's size, others scale it.
HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags) {
    if (type == IMAGE_BITMAP) {
        auto src = platform::SurfaceOfBitmap(static_cast<HBITMAP>(image));
        if (!src) return nullptr;
        const int w = cx > 0 ? cx : src->Width(), h = cy > 0 ? cy : src->Height();
        auto dst = Surface::Create(w, h, src->Format());
        if (!dst) return nullptr;
        platform::BlitSurface(*dst, dst->Bounds(), *src, src->Bounds(), dst->Bounds(), nullptr);
        // The original goes only after its pixels have been copied and the new surface is known to
        // exist.
        if (flags & LR_COPYDELETEORG) DeleteObject(image);
        return platform::CreateBitmapFromSurface(dst);
    }
    IconRec* r = Get(static_cast<HICON>(image));
    if (!r) return nullptr;
    // The new record has shared left false, so a copy of a system or resource icon can be freed
    // with DestroyIcon.
    auto rec = std::make_unique<IconRec>();
    rec->shape = r->shape;
    if (r->picture) {
        const int w = cx > 0 ? cx : r->picture->Width(), h = cy > 0 ? cy : r->picture->Height();
        rec->picture = Surface::Create(w, h, r->picture->Format());
        if (rec->picture)
            platform::BlitSurface(*rec->picture, rec->picture->Bounds(), *r->picture, r->picture->Bounds(),
                                  rec->picture->Bounds(), nullptr);
    }
    HICON copy = Make(std::move(rec));
    // For a shared original this call changes nothing, and its handle stays valid.
    if (flags & LR_COPYDELETEORG) DestroyIcon(static_cast<HICON>(image));
    return copy;
}
