/*
 * Wraps GDI objects and device contexts and keeps the module that resources are loaded from.
 * Wrappers that own their handle delete it when destroyed, while FromHandle hands out shared
 * wrappers from process-wide maps for handles that belong to someone else. One mutex guards both
 * maps, and entries whose handle has died are purged when a map grows large or on request. The
 * paint, client and window contexts take their handle in the constructor and give it back in the
 * destructor.
 */
#include "platform/ui/afx_gdi.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ui/afx_wnd.h"

namespace {

// The process default, and each thread's own choice once it made one (so a
// scene thread switching to its map module never redirects the UI thread).
std::atomic<HINSTANCE> g_defaultResources{nullptr};
// A flag of its own, because null is a valid choice: a thread that set null gets null and not the
// process default.
thread_local bool t_hasResources = false;
thread_local HINSTANCE t_resources = nullptr;

// Wrappers of handles the wrapper does not own, keyed by handle.
struct TempMaps {
    std::mutex mutex;
    std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> objects;
    std::unordered_map<HDC, std::unique_ptr<CDC>> dcs;
};

TempMaps& Temps() {
    // Never freed, so no wrapper's destructor runs at exit and deletes a handle that the maps do
    // not own.
    static TempMaps* t = new TempMaps;
    return *t;
}

// The caller must hold the mutex. A type of 0 means that the handle no longer names a live object.
void PurgeLocked(TempMaps& t) {
    for (auto it = t.objects.begin(); it != t.objects.end();) {
        if (GetObjectType(it->first) == 0) {
            // Without this, erasing the entry would run the destructor, which calls DeleteObject
            // on the handle.
            it->second->Detach();
            it = t.objects.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = t.dcs.begin(); it != t.dcs.end();) {
        if (GetObjectType(it->first) == 0) {
            it->second->Detach();
            it = t.dcs.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

HINSTANCE AfxGetResourceHandle() {
    return t_hasResources ? t_resources : g_defaultResources.load();
}
void AfxSetResourceHandle(HINSTANCE module) {
    t_resources = module;
    t_hasResources = true;
}

namespace platform {

void SetDefaultResourceHandle(HINSTANCE module) {
    g_defaultResources = module;
}
// The thread follows the process default again, including later changes to it.
void ClearThreadResourceHandle() {
    t_hasResources = false;
    t_resources = nullptr;
}

}  // namespace platform
HINSTANCE AfxGetInstanceHandle() {
    return nullptr;
}

// Destroys the wrappers of dead handles, so pointers that FromHandle gave out for those are no
// longer valid afterwards.
void AfxPurgeTempMaps() {
    auto& t = Temps();
    std::lock_guard<std::mutex> g(t.mutex);
    PurgeLocked(t);
}

CGdiObject::~CGdiObject() {
    DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ h) {
    // Refusing null lets the Create and Load methods pass a failed call's result straight in and
    // return FALSE.
    if (!h) return FALSE;
    m_hObject = h;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    // Detach clears the member first, so a second call or the destructor finds nothing left to
    // delete.
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int index) {
    return Attach(GetStockObject(index));
}

// Returns the same wrapper for a handle as long as it is in the map, which keeps ownership;
// callers must not delete it. A call that finds more than 512 entries first drops those of dead
// handles.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) {
    if (!h) return nullptr;
    auto& t = Temps();
    std::lock_guard<std::mutex> g(t.mutex);
    auto it = t.objects.find(h);
    if (it != t.objects.end()) return it->second.get();
    if (t.objects.size() > 512) PurgeLocked(t);
    std::unique_ptr<CGdiObject> wrapper;
    // The wrapper gets the class that fits the handle, so callers can cast the result, for example
    // to CFont.
    switch (GetObjectType(h)) {
        case OBJ_BITMAP:
            wrapper = std::make_unique<CBitmap>();
            break;
        case OBJ_BRUSH:
            wrapper = std::make_unique<CBrush>();
            break;
        case OBJ_PEN:
            wrapper = std::make_unique<CPen>();
            break;
        case OBJ_FONT:
            wrapper = std::make_unique<CFont>();
            break;
        case OBJ_REGION:
            wrapper = std::make_unique<CRgn>();
            break;
        default:
            wrapper = std::make_unique<CGdiObject>();
            break;
    }
    wrapper->m_hObject = h;
    CGdiObject* raw = wrapper.get();
    t.objects.emplace(h, std::move(wrapper));
    return raw;
}

BOOL CBitmap::LoadBitmap(UINT id) {
    return LoadBitmap(MAKEINTRESOURCE(id));
}

BOOL CBitmap::LoadBitmap(LPCSTR name) {
    return Attach(::LoadBitmap(AfxGetResourceHandle(), name));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}

BOOL CBrush::CreateSysColorBrush(int index) {
    // Creates a brush of its own instead of taking the shared system one, since the destructor
    // will delete it.
    return Attach(::CreateSolidBrush(GetSysColor(index)));
}

BOOL CFont::CreatePointFont(int pointSize, LPCSTR face, CDC*) {
    LOGFONTA lf;
    // The size is in tenths of a point, at 96 dots per inch: 90, which is 9 points, gives 90 * 96
    // / 720 = 12. The minus sign asks for character height, not cell height.
    lf.lfHeight = -MulDiv(pointSize, 96, 720);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face ? face : "");
    return CreateFontIndirect(&lf);
}

CDC::~CDC() {
    if (owned_) DeleteDC();
}

CDC* CDC::FromHandle(HDC h) {
    if (!h) return nullptr;
    auto& t = Temps();
    std::lock_guard<std::mutex> g(t.mutex);
    auto it = t.dcs.find(h);
    if (it != t.dcs.end()) return it->second.get();
    if (t.dcs.size() > 256) PurgeLocked(t);
    auto wrapper = std::make_unique<CDC>();
    wrapper->m_hDC = h;
    CDC* raw = wrapper.get();
    t.dcs.emplace(h, std::move(wrapper));
    return raw;
}

BOOL CDC::Attach(HDC h) {
    if (!h) return FALSE;
    m_hDC = h;
    // An attached context belongs to someone else, so the destructor must not delete it.
    // CreateCompatibleDC sets the flag to true for its own.
    owned_ = false;
    return TRUE;
}

HDC CDC::Detach() {
    HDC h = m_hDC;
    m_hDC = nullptr;
    owned_ = false;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    HDC h = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    if (!h) return FALSE;
    m_hDC = h;
    owned_ = true;
    return TRUE;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    HDC h = Detach();
    return ::DeleteDC(h);
}

CGdiObject* CDC::SelectStockObject(int index) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, GetStockObject(index)));
}

CGdiObject* CDC::SelectObject(CGdiObject* obj) {
    if (!obj) return nullptr;
    HGDIOBJ old = ::SelectObject(m_hDC, obj->m_hObject);
    // The previous object is returned so that the caller can select it back. Both failure values,
    // null and HGDI_ERROR, become null.
    return old && old != HGDI_ERROR ? CGdiObject::FromHandle(old) : nullptr;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    // EndPaint has already given the context back, so the handle is only forgotten here.
    Detach();
}

// With no window the handle is null, and GetDC then gives the context of the whole screen. It has
// to go back through ReleaseDC, not DeleteDC.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::GetDC(m_hWnd));
}

CClientDC::~CClientDC() {
    ::ReleaseDC(m_hWnd, Detach());
}

// Unlike the client context, this one also covers the title bar and borders.
CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC() {
    ::ReleaseDC(m_hWnd, Detach());
}
