// The movie control ("ShockwaveFlash"): a child window that plays one movie
// (platform/ole/movie.h) and delivers its FSCommand events to its parent as
// WM_MOVIE_FSCOMMAND, sent with the control id in wParam and a MovieEvent in
// lParam that lives for the call. Dialog templates name the class like any
// control; an item text names the movie to load when the control is made,
// and a movie that cannot be loaded fails the control (and so the dialog).
// CFlashMovie wraps it with the control's methods.
//
// Threads: owner thread only (the thread that made the window).
#pragma once

#include <string>

#include "platform/ole/movie.h"
#include "platform/ui/afx_wnd.h"

inline constexpr const char* kMovieControlClass = "ShockwaveFlash";
// Parent notification of an FSCommand event.
inline constexpr UINT WM_MOVIE_FSCOMMAND = 0x7F10;

struct MovieEvent {
    std::string command;
    std::string args;
};

// Map entry: void fn(LPCSTR command, LPCSTR args) for the control |id|.
#define ON_FSCOMMAND(id, fn)                                                                   \
    AFX_ENTRY(WM_MOVIE_FSCOMMAND, 0, 0, 0, if (static_cast<int>(wParam) != (id)) return FALSE; \
              const auto* e_ = reinterpret_cast<const MovieEvent*>(lParam);                    \
              self_->fn(e_->command.c_str(), e_->args.c_str()))

namespace platform::ole {
void RegisterMovieControlClass();
}  // namespace platform::ole

class CFlashMovie : public CWnd {
public:
    // The movie in the control: |url| names the movie file; only its last
    // path element counts, and a module is looked for in the program folder.
    // False (the control stays empty) when no such movie exists or it cannot
    // be loaded; the reason is in LastError().
    BOOL LoadMovie(int layer, LPCSTR url);
    void SetMovie(LPCSTR url) { LoadMovie(0, url); }
    CString GetMovie() const;
    void SetVariable(LPCSTR name, LPCSTR value);
    CString GetVariable(LPCSTR name);
    void Play();
    void Stop();
    void StopPlay() { Stop(); }
    void SetScaleMode(long mode);
    long GetScaleMode() const;
    BOOL IsLoaded() const;
    std::string LastError() const;

    // The movie object itself (null when none is loaded): tests look through it.
    platform::ole::IMovie* Movie() const;
};
