// The hook chain: newest hook first, unhooking the newest or a middle one,
// and every hook letting go before the window sees WM_NCDESTROY.
#include "client/windows/subclass_wnd.h"

#include <gtest/gtest.h>

#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::MakeTop;
using platform::ui::testing::Recorder;

// The hooks below catch just this message; the others travel on to the base class and the window.
constexpr UINT kProbe = WM_USER + 40;

class CTraceHook : public CSubclassWnd {
public:
    // The trace is borrowed, so it must outlive the hook. Here it belongs to the fixture, while
    // the hooks are locals of the test bodies.
    CTraceHook(const char* name, std::vector<std::string>* trace) : name_(name), trace_(trace) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kProbe) {
            // The name is noted before the message is passed on, so the trace lists the chain from
            // front to back.
            trace_->push_back(name_);
            // The current message is the one being dispatched.
            EXPECT_EQ(AfxGetCurrentMessage()->message, kProbe);
            // Adding one to the answer of the rest of the chain makes the result count the hooks
            // passed: the window's 100 becomes 103 behind three of them.
            return Default() + 1;
        }
        return CSubclassWnd::WindowProc(message, wParam, lParam);
    }

private:
    std::string name_;
    std::vector<std::string>* trace_;
};

class SubclassWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        hwnd = MakeTop(0, 0, 50, 50);
        // The lambda captures the fixture, so TearDown has to clear it before the fixture goes
        // away.
        Recorder::Get().Override(hwnd, kProbe, [this](HWND, WPARAM, LPARAM) {
            trace.push_back("window");
            return LRESULT{100};
        });
        // Read before a hook is installed, so the tests can tell whether unhooking put this same
        // procedure back.
        own = reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC));
    }
    void TearDown() override {
        // One test destroys the window itself, hence the check.
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        Recorder::Get().ClearOverrides();
    }
    HWND hwnd = nullptr;
    WNDPROC own = nullptr;
    std::vector<std::string> trace;
};

TEST_F(SubclassWndTest, NewestHookSeesMessagesFirstAndUnhookingRelinksTheChain) {
    CTraceHook older("older", &trace), middle("middle", &trace), newer("newer", &trace);
    older.HookWindow(hwnd);
    middle.HookWindow(hwnd);
    newer.HookWindow(hwnd);
    const auto hookProc = reinterpret_cast<LONG_PTR>(&CSubclassWnd::HookWndProc);
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), hookProc);
    EXPECT_EQ(SendMessage(hwnd, kProbe, 0, 0), 103);
    EXPECT_EQ(trace, (std::vector<std::string>{"newer", "middle", "older", "window"}));

    trace.clear();
    // The cast picks the HWND overload; a bare nullptr would fit CWnd* just as well and not
    // compile.
    middle.HookWindow(static_cast<HWND>(nullptr));  // a hook in the middle: the procedure stays
    EXPECT_FALSE(middle.IsHooked());
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), hookProc);
    EXPECT_EQ(SendMessage(hwnd, kProbe, 0, 0), 102);
    EXPECT_EQ(trace, (std::vector<std::string>{"newer", "older", "window"}));

    trace.clear();
    newer.HookWindow(static_cast<HWND>(nullptr));  // the newest: the older one works on
    EXPECT_EQ(SendMessage(hwnd, kProbe, 0, 0), 101);
    EXPECT_EQ(trace, (std::vector<std::string>{"older", "window"}));

    older.HookWindow(static_cast<HWND>(nullptr));  // the last: the window's own procedure is back
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC)), own);
    EXPECT_EQ(SendMessage(hwnd, kProbe, 0, 0), 100);
}

TEST_F(SubclassWndTest, DestroyingTheWindowUnhooksEveryHookBeforeItsNcDestroy) {
    CTraceHook a("a", &trace), b("b", &trace);
    a.HookWindow(hwnd);
    b.HookWindow(hwnd);
    // Starts as true so that the test also fails if the handler below never runs.
    bool hookedAtEnd = true;
    // The locals are captured by reference, which holds because the window is destroyed inside
    // this test body.
    Recorder::Get().Override(hwnd, WM_NCDESTROY, [&](HWND h, WPARAM w, LPARAM l) {
        hookedAtEnd = a.IsHooked() || b.IsHooked();
        return DefWindowProc(h, WM_NCDESTROY, w, l);
    });
    DestroyWindow(hwnd);
    EXPECT_FALSE(hookedAtEnd);
    EXPECT_EQ(Recorder::Get().Count(hwnd, WM_NCDESTROY), 1);
}

TEST_F(SubclassWndTest, DestructorUnhooks) {
    {
        CTraceHook scoped("scoped", &trace);
        scoped.HookWindow(hwnd);
    }
    // The closing brace above ran the hook's destructor while the window was still alive.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC)), own);
    EXPECT_EQ(SendMessage(hwnd, kProbe, 0, 0), 100);
    EXPECT_TRUE(RUNTIME_CLASS(CSubclassWnd)->IsDerivedFrom(RUNTIME_CLASS(CObject)));
}

}  // namespace
