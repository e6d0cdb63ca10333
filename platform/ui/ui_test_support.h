// Helpers for the window tests: a window class whose procedure records the
// messages it gets (and can be told how to answer some), and message pumping.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/afxwin.h"
#include "platform/ui/input.h"

namespace platform::ui::testing {

struct Logged {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class Recorder {
public:
    static Recorder& Get() {
        static Recorder* r = new Recorder;
        return *r;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(mutex_);
        log_.clear();
    }
    std::vector<Logged> Log() {
        std::lock_guard<std::mutex> g(mutex_);
        return log_;
    }
    // Messages of |message| in order, with their windows.
    std::vector<HWND> WindowsOf(UINT message) {
        std::vector<HWND> out;
        for (auto& l : Log())
            if (l.message == message) out.push_back(l.hwnd);
        return out;
    }
    int Count(HWND h, UINT message) {
        int n = 0;
        for (auto& l : Log()) n += l.hwnd == h && l.message == message;
        return n;
    }
    // Answer |message| for |hwnd| with |fn| instead of the default.
    void Override(HWND hwnd, UINT message, std::function<LRESULT(HWND, WPARAM, LPARAM)> fn) {
        std::lock_guard<std::mutex> g(mutex_);
        overrides_[{hwnd, message}] = std::move(fn);
    }
    void ClearOverrides() {
        std::lock_guard<std::mutex> g(mutex_);
        overrides_.clear();
    }

    static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto& r = Get();
        std::function<LRESULT(HWND, WPARAM, LPARAM)> fn;
        {
            std::lock_guard<std::mutex> g(r.mutex_);
            r.log_.push_back({h, m, w, l});
            auto it = r.overrides_.find({h, m});
            if (it != r.overrides_.end()) fn = it->second;
        }
        if (fn) return fn(h, w, l);
        return DefWindowProc(h, m, w, l);
    }

private:
    std::mutex mutex_;
    std::vector<Logged> log_;
    std::map<std::pair<HWND, UINT>, std::function<LRESULT(HWND, WPARAM, LPARAM)>> overrides_;
};

inline const char* TestClass() {
    static bool once = [] {
        WNDCLASS wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &Recorder::Proc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = "UiTestWnd";
        RegisterClass(&wc);
        return true;
    }();
    (void)once;
    return "UiTestWnd";
}

// A control stand-in for dialog tests: keeps text (default handling) and a
// check state, and asks for every key when its style has WS_GROUP unset.
inline LRESULT ControlProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == BM_SETCHECK) {
        SetWindowLongPtr(h, 0, static_cast<LONG_PTR>(w));
        return 0;
    }
    if (m == BM_GETCHECK) return GetWindowLongPtr(h, 0);
    return Recorder::Proc(h, m, w, l);
}

inline const char* ControlClass() {
    static bool once = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &ControlProc;
        wc.cbWndExtra = 8;
        wc.lpszClassName = "UiTestControl";
        RegisterClass(&wc);
        return true;
    }();
    (void)once;
    return "UiTestControl";
}

inline HWND MakeTop(int x, int y, int w, int h, DWORD style = WS_POPUP | WS_VISIBLE, HWND owner = nullptr) {
    return CreateWindowEx(0, TestClass(), "top", style, x, y, w, h, owner, nullptr, nullptr, nullptr);
}

inline HWND MakeChild(HWND parent, int id, int x, int y, int w, int h, DWORD style = WS_CHILD | WS_VISIBLE) {
    return CreateWindowEx(0, TestClass(), "child", style, x, y, w, h, parent,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

inline int Pump() {
    return AfxPumpPending();
}

}  // namespace platform::ui::testing
