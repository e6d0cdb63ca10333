// The movie player in place of the vector-movie control: a movie is a
// plug-in module named by the movie file, loaded from the program folder only,
// that draws into the control's window and talks back through FSCommand
// events. Tests and built-in movies register a factory under the movie's
// file name instead of a module.
//
// Where this differs from the control it replaces:
// - No movie file is played: the "movie" is native code behind IMovie.
// - FSCommand events never re-enter: one raised inside SetVariable or Play is
//   queued and delivered after the call has returned, in order.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/winuser.h"

namespace platform::ole {

// What the player gives a movie to talk back through. Owner thread only (the
// thread of the control's window).
class IMovieHost {
public:
    virtual ~IMovieHost() = default;
    // Queues an FSCommand event for the control's parent.
    virtual void RaiseFSCommand(const std::string& command, const std::string& args) = 0;
    // The control's window: the movie draws into it and may put child
    // windows in it.
    virtual HWND Window() const = 0;
};

// A loaded movie. Every call comes on the control's thread.
class IMovie {
public:
    virtual ~IMovie() = default;
    virtual void SetVariable(const std::string& name, const std::string& value) = 0;
    virtual std::string GetVariable(const std::string& name) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    // Draws the movie into |rect| of the control; the control has cleared it.
    virtual void Paint(HDC dc, const RECT& rect) {
        (void)dc;
        (void)rect;
    }
    // A window message of the control (mouse, keys, timers, size); true when
    // the movie took it.
    virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        (void)message;
        (void)wParam;
        (void)lParam;
        (void)result;
        return false;
    }
};

using MovieFactory = std::function<std::unique_ptr<IMovie>(IMovieHost& host)>;

// A movie known by its file name (the last path element, compared exactly)
// without a module; a null factory removes it. Any thread.
void RegisterMovieFactory(const std::string& movieFile, MovieFactory factory);

// The exports of a movie module: GH_CreateMovie makes the movie, GH_DestroyMovie
// frees it inside the module that made it.
inline constexpr const char* kCreateMovieExport = "GH_CreateMovie";
inline constexpr const char* kDestroyMovieExport = "GH_DestroyMovie";
using CreateMovieFn = IMovie* (*)(IMovieHost* host);
using DestroyMovieFn = void (*)(IMovie* movie);

}  // namespace platform::ole
