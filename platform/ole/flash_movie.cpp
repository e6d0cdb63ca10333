/*
 * Implements a window class whose windows each hold one movie, and the CFlashMovie methods that
 * act on it. Load takes the movie from a factory registered under its file name or, failing that,
 * from a module with create and destroy exports. MovieProc makes the state at WM_NCCREATE, frees
 * it at WM_NCDESTROY and offers the movie the messages it does not handle itself. Events a movie
 * raises are queued and reach the parent through a posted message, after the raising call has
 * returned. CFlashMovie keeps no state here: each method finds it again from the window handle.
 */
#include "platform/ole/flash_movie.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/base/module.h"
#include "platform/base/path.h"
#include "platform/ui/controls/controls_internal.h"

namespace platform::ole {
namespace {

inline constexpr UINT kWakeEvents = WM_USER + 0x3F0;

// The mutex and the map are built on first use, so a factory can be registered during static
// initialisation whatever the order of the files.
std::mutex& FactoryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, MovieFactory>& Factories() {
    static std::map<std::string, MovieFactory> f;
    return f;
}

// "movies/intro.swf" gives "intro.swf"; "movies/" gives an empty name, which Load refuses.
std::string LastPathElement(const std::string& url) {
    const size_t cut = url.find_last_of("/\\");
    return cut == std::string::npos ? url : url.substr(cut + 1);
}

// The control's state: the movie, the module it came from, and the events
// waiting to be delivered after the call that raised them.
struct MovieState : IMovieHost {
    HWND hwnd = nullptr;
    std::unique_ptr<IMovie> movie;
    HMODULE module = nullptr;
    // Set only for a movie made by a module; null means that the movie is simply deleted.
    DestroyMovieFn destroy = nullptr;
    std::string url;
    std::string error;
    long scaleMode = 0;
    std::deque<MovieEvent> events;
    // True while a wake message is on its way, so three events raised in a row share one message.
    bool wakePosted = false;

    ~MovieState() override { Unload(); }

    void RaiseFSCommand(const std::string& command, const std::string& args) override {
        events.push_back(MovieEvent{command, args});
        // If the post fails, the flag stays false and the next event tries again.
        if (!wakePosted && hwnd) wakePosted = PostMessage(hwnd, kWakeEvents, 0, 0) != FALSE;
    }
    HWND Window() const override { return hwnd; }

    // The movie must go before its module, because its code lives there. A module's movie is
    // handed back to that module's destroy function, while a factory's movie is deleted here.
    // Events not yet delivered are dropped with the movie that raised them.
    void Unload() {
        events.clear();
        if (movie && destroy) {
            destroy(movie.release());
        } else {
            movie.reset();
        }
        destroy = nullptr;
        if (module) FreeLibrary(module);
        module = nullptr;
    }

    bool Load(const std::string& movieUrl) {
        // The old movie goes first, so a failed load leaves the control empty, with url naming the
        // movie that was asked for.
        Unload();
        url = movieUrl;
        error.clear();
        const std::string name = LastPathElement(movieUrl);
        if (name.empty() || name == "." || name == "..") {
            error = "no movie named";
            return false;
        }
        MovieFactory factory;
        {
            // The factory is copied under the lock and called after it, so it can itself register
            // factories without a deadlock.
            std::lock_guard<std::mutex> g(FactoryMutex());
            auto it = Factories().find(name);
            if (it != Factories().end()) factory = it->second;
        }
        if (factory) {
            movie = factory(*this);
            if (!movie) error = "the movie " + name + " could not be made";
            return movie != nullptr;
        }
        // Movie modules come from the program folder and nowhere else.
        const std::string path = MakeAppPath(name);
        module = LoadLibrary(path.c_str());
        if (!module) {
            error = "cannot load the movie " + path + ": " + LastModuleError();
            return false;
        }
        auto create = reinterpret_cast<CreateMovieFn>(GetProcAddress(module, kCreateMovieExport));
        destroy = reinterpret_cast<DestroyMovieFn>(GetProcAddress(module, kDestroyMovieExport));
        // A module without a destroy export is refused before anything is made, since its movie
        // could not be given back.
        IMovie* made = (create && destroy) ? create(this) : nullptr;
        if (!made) {
            error = "the module " + path + " is not a movie";
            destroy = nullptr;
            FreeLibrary(module);
            module = nullptr;
            return false;
        }
        movie.reset(made);
        return true;
    }

    // Delivers the queued events one by one; the parent may destroy the
    // control from a handler, so the window is checked after each one.
    void Deliver() {
        // Cleared before the loop so that an event raised by a handler posts a new wake. The loop
        // may deliver that event first; the wake then finds an empty queue.
        wakePosted = false;
        // A handler may destroy the window and this state with it, so the handle is copied and
        // IsWindow is tested before events is touched.
        const HWND self = hwnd;
        while (IsWindow(self) && !events.empty()) {
            // Taken off the queue before the send, because a handler that loads another movie
            // clears the queue. Without a parent the event is dropped.
            MovieEvent e = std::move(events.front());
            events.pop_front();
            HWND parent = GetParent(self);
            if (parent)
                SendMessage(parent, WM_MOVIE_FSCOMMAND, GetDlgCtrlID(self), reinterpret_cast<LPARAM>(&e));
        }
    }
};

void PaintMovie(HWND h, MovieState* s, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    // Covers the whole client area, which is why WM_ERASEBKGND can report the background as done.
    FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
    if (s->movie) s->movie->Paint(dc, rc);
}

LRESULT MovieProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE) {
        auto* s = ui::controls::MakeState<MovieState>(h);
        s->hwnd = h;
        return DefWindowProc(h, m, w, l);
    }
    auto* s = ui::controls::StateOf<MovieState>(h);
    if (m == WM_NCDESTROY) {
        // The pointer s must not be used after this.
        ui::controls::FreeState<MovieState>(h);
        return DefWindowProc(h, m, w, l);
    }
    // A window can get messages before WM_NCCREATE, when it has no state yet.
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case kWakeEvents:
            s->Deliver();
            return 0;
        case WM_CREATE: {
            // A control whose text names a movie plays it from the start; one
            // that cannot be loaded is not made (a dialog with it then fails).
            const auto* cs = reinterpret_cast<const CREATESTRUCT*>(l);
            if (cs && cs->lpszName && cs->lpszName[0] && !s->Load(cs->lpszName)) return -1;
            return DefWindowProc(h, m, w, l);
        }
        case WM_PAINT:
            return ui::controls::PaintControl(h, s, PaintMovie);
        case WM_ERASEBKGND:
            return 1;
        default:
            break;
    }
    LRESULT r = 0;
    if (s->movie && s->movie->HandleMessage(m, w, l, &r)) return r;
    return DefWindowProc(h, m, w, l);
}

// The class is checked before the state is read, because a window of another class would hold
// something other than a MovieState.
MovieState* StateOfControl(HWND h) {
    if (!h || !IsWindow(h)) return nullptr;
    char cls[64] = {};
    GetClassName(h, cls, sizeof cls);
    if (std::string(cls) != kMovieControlClass) return nullptr;
    return ui::controls::StateOf<MovieState>(h);
}

// Registers the class while the program's statics are initialised, so a dialog template can name
// it without a call beforehand.
const bool registered = (RegisterMovieControlClass(), true);

}  // namespace

// An empty factory removes the entry. The name must equal the last path element exactly, and a
// registered factory wins over a module of the same name.
void RegisterMovieFactory(const std::string& movieFile, MovieFactory factory) {
    std::lock_guard<std::mutex> g(FactoryMutex());
    if (factory)
        Factories()[movieFile] = std::move(factory);
    else
        Factories().erase(movieFile);
}

void RegisterMovieControlClass() {
    ui::controls::RegisterControlClass(kMovieControlClass, MovieProc);
}

}  // namespace platform::ole

using platform::ole::StateOfControl;

BOOL CFlashMovie::LoadMovie(int, LPCSTR url) {
    auto* s = StateOfControl(m_hWnd);
    if (!s) return FALSE;
    // A null url becomes an empty name: the current movie is unloaded and the load fails.
    const bool ok = s->Load(url ? url : "");
    // Repaints after a failure as well, since the old movie is gone by then.
    InvalidateRect(nullptr, TRUE);
    return ok ? TRUE : FALSE;
}

CString CFlashMovie::GetMovie() const {
    auto* s = StateOfControl(m_hWnd);
    return s ? CString(s->url.c_str()) : CString();
}

void CFlashMovie::SetVariable(LPCSTR name, LPCSTR value) {
    auto* s = StateOfControl(m_hWnd);
    if (s && s->movie) s->movie->SetVariable(name ? name : "", value ? value : "");
}

CString CFlashMovie::GetVariable(LPCSTR name) {
    auto* s = StateOfControl(m_hWnd);
    if (!s || !s->movie) return CString();
    return CString(s->movie->GetVariable(name ? name : "").c_str());
}

void CFlashMovie::Play() {
    auto* s = StateOfControl(m_hWnd);
    if (s && s->movie) s->movie->Play();
}

void CFlashMovie::Stop() {
    auto* s = StateOfControl(m_hWnd);
    if (s && s->movie) s->movie->Stop();
}

void CFlashMovie::SetScaleMode(long mode) {
    // Kept with the control rather than the movie, so it survives a later load.
    if (auto* s = StateOfControl(m_hWnd)) s->scaleMode = mode;
}

long CFlashMovie::GetScaleMode() const {
    auto* s = StateOfControl(m_hWnd);
    return s ? s->scaleMode : 0;
}

BOOL CFlashMovie::IsLoaded() const {
    auto* s = StateOfControl(m_hWnd);
    return s && s->movie ? TRUE : FALSE;
}

std::string CFlashMovie::LastError() const {
    auto* s = StateOfControl(m_hWnd);
    // Each load empties the text first, so an empty result means that the last load succeeded or
    // none was tried.
    return s ? s->error : std::string("no movie control");
}

// The control still owns the movie; the pointer ends with the next load or with the window.
platform::ole::IMovie* CFlashMovie::Movie() const {
    auto* s = StateOfControl(m_hWnd);
    return s ? s->movie.get() : nullptr;
}
