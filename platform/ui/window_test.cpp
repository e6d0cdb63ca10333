// Windows: creation and destruction order, sends and posts, geometry,
// painting, focus, capture, mouse input and tracking, the move and size
// loop, timers and window procedure replacement.
#include <atomic>

#include "platform/base/clock.h"
#include "platform/thread/test_support.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace platform::ui {
namespace {

using testing::MakeChild;
using testing::MakeTop;
using testing::Pump;
using testing::Recorder;

// Drives the window layer through its public calls and checks it by recorded messages, by window
// queries and by pixels read from the display surface. Most cases follow one path: build windows,
// Pump to settle them, clear the Recorder, then inject input, invalidate or advance a clock, Pump
// again and look at what arrived. The Recorder is shared by the tests, so the fixture empties it
// before each WindowTest and destroys the thread's windows after it. Cases about time install a
// FakeClock before they create windows and take it out again at the end. The ScreenTest cases do
// without the fixture, so they clean up windows, screen and environment themselves.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::Get().Clear();
        // Overrides are kept apart from the log, so clearing the log alone would leave an earlier
        // test's handlers in place.
        Recorder::Get().ClearOverrides();
    }
    void TearDown() override {
        EnumWindows(
            [](HWND h, LPARAM) {
                // Only the creating thread may destroy a window, so windows of other threads are
                // left alone. Children need no visit of their own, as they go with their top-level
                // window.
                if (GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) DestroyWindow(h);
                return TRUE;
            },
            0);
        // Takes what is still queued for this thread, so that the next test's first Pump does not
        // meet it.
        Pump();
        Recorder::Get().ClearOverrides();
    }
};

TEST_F(WindowTest, DestroySendsDestroyParentFirstAndNcDestroyChildrenFirst) {
    HWND top = MakeTop(10, 10, 200, 100);
    HWND a = MakeChild(top, 1, 0, 0, 50, 50);
    HWND b = MakeChild(a, 2, 0, 0, 10, 10);
    // For a pop-up the last argument names the owner: this window is tied to the lifetime of top
    // but is not in its child tree.
    HWND owned = MakeTop(20, 20, 50, 50, WS_POPUP | WS_VISIBLE, top);
    ASSERT_TRUE(top && a && b && owned);
    EXPECT_EQ(GetParent(b), a);
    EXPECT_EQ(GetParent(owned), top);  // a pop-up's parent is its owner
    Recorder::Get().Clear();
    ASSERT_TRUE(DestroyWindow(top));
    // The owned pop-up goes first and completely. Then WM_DESTROY runs down the tree (top, a, b),
    // so a parent handling it still has its children, while WM_NCDESTROY runs back up (b, a, top),
    // so a window's last message comes after those of its children.
    EXPECT_EQ(Recorder::Get().WindowsOf(WM_DESTROY), (std::vector<HWND>{owned, top, a, b}));
    EXPECT_EQ(Recorder::Get().WindowsOf(WM_NCDESTROY), (std::vector<HWND>{owned, b, a, top}));
    EXPECT_FALSE(IsWindow(top) || IsWindow(a) || IsWindow(b) || IsWindow(owned));
    EXPECT_FALSE(PostMessage(a, WM_USER, 0, 0));  // posts to a dead window fail quietly
    EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 0);
}

TEST_F(WindowTest, CreationFailsForUnknownClassAndChildWithoutParent) {
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // The class is a registered one here, so the null parent is the only thing that can make this
    // fail.
    EXPECT_EQ(
        CreateWindowEx(0, testing::TestClass(), "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
}

TEST_F(WindowTest, SendIsDirectOnTheOwnerThreadAndHandedOverAcrossThreads) {
    // Written by the worker and polled by the test thread, hence atomic; null means the window is
    // not ready yet.
    std::atomic<HWND> worker{nullptr};
    std::atomic<bool> stop{false};
    auto t = platform::testing::Start([&]() -> DWORD {
        HWND h = MakeTop(0, 0, 10, 10, WS_POPUP);
        Recorder::Get().Override(h, WM_USER + 1,
                                 [](HWND, WPARAM w, LPARAM) { return static_cast<LRESULT>(w * 2); });
        // Published last, after the override is in place, so that the test thread cannot send
        // WM_USER + 1 before there is a handler for it.
        worker = h;
        // The worker has to keep calling GetMessage, since that is where a thread serves messages
        // sent to its windows from other threads. Without the loop the SendMessage below would
        // wait for an answer that never comes.
        MSG msg;
        while (!stop && GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
        return 0;
    });
    ASSERT_TRUE(platform::testing::WaitFor([&] { return worker.load() != nullptr; }));
    EXPECT_EQ(SendMessage(worker, WM_USER + 1, 21, 0), 42);
    EXPECT_NE(GetWindowThreadProcessId(worker, nullptr), GetCurrentThreadId());
    EXPECT_FALSE(DestroyWindow(worker));  // only the owner may destroy it
    // The flag goes first and the message second. The worker looks at stop only between messages,
    // so WM_NULL is what gets it out of GetMessage; posted before the flag, it could be used up
    // while stop was still false and the worker would block again.
    stop = true;
    PostMessage(worker, WM_NULL, 0, 0);
    ASSERT_TRUE(platform::testing::Ended(t.handle));
    CloseHandle(t.handle);
    // The thread took its windows with it.
    EXPECT_FALSE(IsWindow(worker));
    // The override would have answered 42; 0 shows that the send found no window.
    EXPECT_EQ(SendMessage(worker, WM_USER + 1, 21, 0), 0);
}

TEST_F(WindowTest, GeometryOfFramesChildrenAndScreenPoints) {
    HWND top = MakeTop(100, 50, 300, 200, WS_POPUP | WS_CAPTION | WS_VISIBLE);  // 3-px frame, 19-px caption
    HWND child = MakeChild(top, 7, 10, 20, 50, 40);
    RECT r;
    GetClientRect(top, &r);
    EXPECT_EQ(r.right, 294);
    // The height loses the frame at top and bottom and the caption: 200 - 6 - 19 = 175. The width
    // loses only the frame: 300 - 6 = 294.
    EXPECT_EQ(r.bottom, 200 - 6 - 19);
    POINT p{0, 0};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 100 + 3 + 10);
    // The child's client origin is the top window's corner plus frame, caption and the child's own
    // offset: x is 113 and y is 92.
    EXPECT_EQ(p.y, 50 + 3 + 19 + 20);
    // p still holds the screen point (113, 92). The client area of top starts at (103, 72), so the
    // conversion gives back the child's offset (10, 20).
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 10);
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 113);
    EXPECT_EQ(r.bottom, 92 + 40);
    EXPECT_EQ(GetDlgItem(top, 7), child);
    // On the screen the child spans x 113 to 162 and y 92 to 131, so (120, 100) is in it, while
    // (200, 150) is only in top.
    EXPECT_EQ(WindowFromPoint(POINT{120, 100}), child);
    EXPECT_EQ(WindowFromPoint(POINT{200, 150}), top);
    EnableWindow(child, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{120, 100}), top);  // disabled children are passed over
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), nullptr);

    Recorder::Get().Clear();
    MoveWindow(child, 30, 30, 60, 10, TRUE);
    auto log = Recorder::Get().Log();
    // Each matching message overwrites its flag, so the last WM_SIZE and the last WM_MOVE decide.
    // WM_SIZE packs the client width and height, WM_MOVE the new client origin in the parent's
    // coordinates.
    bool size = false, move = false;
    for (auto& l : log) {
        if (l.hwnd == child && l.message == WM_SIZE) size = l.lParam == MAKELPARAM(60, 10);
        if (l.hwnd == child && l.message == WM_MOVE) move = l.lParam == MAKELPARAM(30, 30);
    }
    EXPECT_TRUE(size);
    EXPECT_TRUE(move);
}

TEST_F(WindowTest, CenterWindowCentresOverTheScreenAndTheOwner) {
    HWND top = MakeTop(0, 0, 200, 100);
    CWnd w(top);
    w.CenterWindow();
    RECT r;
    GetWindowRect(top, &r);
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(r.left, (sw - 200) / 2);
    EXPECT_EQ(r.top, (sh - 100) / 2);
    HWND popup = MakeTop(0, 0, 50, 20, WS_POPUP | WS_VISIBLE, top);
    CWnd p(popup);
    p.CenterWindow();
    GetWindowRect(popup, &r);
    // A pop-up is centred over its owner, not over the screen: (200 - 50) / 2 = 75 to the right of
    // the owner's left edge and (100 - 20) / 2 = 40 below its top.
    EXPECT_EQ(r.left, (sw - 200) / 2 + 75);
    EXPECT_EQ(r.top, (sh - 100) / 2 + 40);
    // Parts the wrappers from the handles before they go out of scope, so that their destructors
    // do not act on the windows; TearDown destroys those.
    w.Detach();
    p.Detach();
}

TEST_F(WindowTest, PaintComesOnceWithTheUpdateRegionAsClipAndErasesWhenAsked) {
    HWND top = MakeTop(0, 0, 100, 100);
    Pump();
    RECT clip{};
    int paints = 0;
    Recorder::Get().Override(top, WM_PAINT, [&](HWND h, WPARAM, LPARAM) {
        PAINTSTRUCT ps;
        // BeginPaint takes the update region as the clip of the DC, empties it and has the
        // background erased if that was asked for. A handler that skipped it would be sent
        // WM_PAINT again and again.
        HDC dc = BeginPaint(h, &ps);
        GetClipBox(dc, &clip);
        EndPaint(h, &ps);
        ++paints;
        return LRESULT{0};
    });
    Recorder::Get().Clear();
    RECT part{10, 20, 30, 40};
    InvalidateRect(top, &part, TRUE);
    // The second call adds the same rectangle to a region that is still pending, so the two merge
    // into one paint and one erase.
    InvalidateRect(top, &part, TRUE);
    Pump();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(clip.left, 10);
    EXPECT_EQ(clip.bottom, 40);
    EXPECT_EQ(Recorder::Get().Count(top, WM_ERASEBKGND), 1);
    // Hidden windows wait until shown.
    ShowWindow(top, SW_HIDE);
    // The request is not lost while the window is hidden: the count stays at 1 here and reaches 2
    // only after SW_SHOW.
    InvalidateRect(top, nullptr, FALSE);
    Pump();
    EXPECT_EQ(paints, 1);
    ShowWindow(top, SW_SHOW);
    Pump();
    EXPECT_EQ(paints, 2);
}

TEST_F(WindowTest, WindowDrawingIsClippedToWhatIsVisible) {
    HWND low = MakeTop(0, 0, 100, 100);
    HWND high = MakeTop(50, 0, 100, 100);
    // Carries out the pending paints first, so that the pixels read below come from the FillRect
    // and not from a late repaint.
    platform::ui::FlushPaint();
    HDC dc = GetDC(low);
    // Covers the whole window, also the half from x = 50 on that lies under high; the clip of the
    // DC has to keep the fill out of there.
    RECT all{0, 0, 100, 100};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    ReleaseDC(low, dc);
    DeleteObject(red);
    auto display = platform::GetDisplaySurface();
    // GetRgb has red in the high byte, the reverse of a COLORREF, so RGB(255, 0, 0) reads back as
    // 0xFF0000.
    EXPECT_EQ(display->GetRgb(10, 10), 0xFF0000u);
    EXPECT_NE(display->GetRgb(60, 10), 0xFF0000u);  // covered by the higher window
    DestroyWindow(high);
    DestroyWindow(low);
}

// Siblings run in creation order, as a dialog template lists its controls;
// where they overlap, the later one is drawn on top and takes the mouse.
TEST_F(WindowTest, SiblingsRunInCreationOrderAndTheLaterIsDrawnOnTop) {
    HWND top = MakeTop(0, 0, 200, 100);
    HWND a = MakeChild(top, 1, 0, 0, 60, 60);
    // a spans x 0 to 59 and b 40 to 99, so they share 40 to 59; c stands clear of both.
    HWND b = MakeChild(top, 2, 40, 0, 60, 60);
    HWND c = MakeChild(top, 2, 120, 0, 60, 60);  // the same id as b
    HWND inner = MakeChild(b, 3, 0, 0, 10, 10);
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);
    EXPECT_EQ(GetTopWindow(top), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), c);
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(c, GW_HWNDPREV), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDFIRST), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDLAST), c);
    EXPECT_EQ(GetDlgItem(top, 2), b);  // the first of two with one id
    std::vector<HWND> walked;
    EnumChildWindows(
        top,
        [](HWND h, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walked));
    // The walk goes depth first: inner follows its parent b at once and comes before b's next
    // sibling c.
    EXPECT_EQ(walked, (std::vector<HWND>{a, b, inner, c}));

    for (HWND h : {a, b})
        Recorder::Get().Override(h, WM_ERASEBKGND, [a](HWND self, WPARAM w, LPARAM) {
            RECT r;
            GetClientRect(self, &r);
            HBRUSH brush = CreateSolidBrush(self == a ? RGB(255, 0, 0) : RGB(0, 0, 255));
            FillRect(reinterpret_cast<HDC>(w), &r, brush);
            DeleteObject(brush);
            // A nonzero result says that the background is done, so no default erasing follows
            // over the colour.
            return LRESULT{1};
        });
    InvalidateRect(top, nullptr, TRUE);
    FlushPaint();
    auto display = platform::GetDisplaySurface();
    EXPECT_EQ(display->GetRgb(20, 30), 0xFF0000u);
    EXPECT_EQ(display->GetRgb(50, 30), 0x0000FFu) << "the later sibling covers the earlier";
    // The point is in the overlap but below inner, which ends at y = 9, so the answer is b itself.
    // Hit testing and drawing must agree on which sibling is on top.
    EXPECT_EQ(WindowFromPoint(POINT{50, 30}), b);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{50, 30}), b);
    EXPECT_EQ(WindowFromPoint(POINT{20, 30}), a);
}

TEST_F(WindowTest, FocusAndCaptureTellTheWindowsWhoComesAndGoes) {
    HWND top = MakeTop(0, 0, 100, 100);
    HWND a = MakeChild(top, 1, 0, 0, 10, 10);
    HWND b = MakeChild(top, 2, 20, 0, 10, 10);
    SetFocus(a);
    Recorder::Get().Clear();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    auto log = Recorder::Get().Log();
    ASSERT_GE(log.size(), 2u);
    // The loser hears first and the winner second, and wParam names the other window in both
    // messages. The size check above guards these two indexes.
    EXPECT_EQ(log[0].hwnd, a);
    EXPECT_EQ(log[0].message, WM_KILLFOCUS);
    EXPECT_EQ(reinterpret_cast<HWND>(log[0].wParam), b);
    EXPECT_EQ(log[1].hwnd, b);
    EXPECT_EQ(log[1].message, WM_SETFOCUS);
    EXPECT_EQ(reinterpret_cast<HWND>(log[1].wParam), a);

    SetCapture(a);
    Recorder::Get().Clear();
    EXPECT_EQ(SetCapture(b), a);
    // The window that loses the capture is told, whether another one takes it or, as with b below,
    // it is simply released.
    EXPECT_EQ(Recorder::Get().Count(a, WM_CAPTURECHANGED), 1);
    ReleaseCapture();
    EXPECT_EQ(Recorder::Get().Count(b, WM_CAPTURECHANGED), 1);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowTest, MouseInputGoesToTheWindowUnderThePointOrTheCapture) {
    HWND top = MakeTop(100, 100, 200, 200);
    HWND child = MakeChild(top, 1, 10, 10, 50, 50);
    HWND label = MakeChild(top, 2, 100, 100, 50, 50);
    Recorder::Get().Override(label, WM_NCHITTEST, [](HWND, WPARAM, LPARAM) { return HTTRANSPARENT; });
    Pump();
    Recorder::Get().Clear();
    // The child starts at (110, 110) on the screen, so the click reaches it as (5, 10) in its own
    // client coordinates.
    InjectClick(115, 120);
    Pump();
    auto downs = Recorder::Get().WindowsOf(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0], child);
    for (auto& l : Recorder::Get().Log()) {
        if (l.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(l.lParam, MAKELPARAM(5, 10));
        }
    }
    // The click lands on the child, but the foreground window is the top-level one that contains
    // it.
    EXPECT_EQ(GetForegroundWindow(), top);

    Recorder::Get().Clear();
    InjectClick(210, 210);  // over the transparent label: the parent gets it
    Pump();
    EXPECT_EQ(Recorder::Get().WindowsOf(WM_LBUTTONDOWN), std::vector<HWND>{top});

    SetCapture(child);
    Recorder::Get().Clear();
    InjectMouseMove(5, 5);  // outside every window
    Pump();
    auto moves = Recorder::Get().Log();
    // The captured child gets the move in its own coordinates, here 5 - 110 = -105. GET_X_LPARAM
    // keeps the sign; the plain low word would read 65431.
    bool seen = false;
    for (auto& l : moves)
        if (l.message == WM_MOUSEMOVE && l.hwnd == child) seen = GET_X_LPARAM(l.lParam) == 5 - 110;
    EXPECT_TRUE(seen);
    // With the capture gone, the next click is placed by position again.
    ReleaseCapture();

    // A disabled top-level window (the owner of a modal dialog) gets nothing.
    EnableWindow(top, FALSE);
    Recorder::Get().Clear();
    InjectClick(115, 120);
    Pump();
    EXPECT_TRUE(Recorder::Get().WindowsOf(WM_LBUTTONDOWN).empty());
}

TEST_F(WindowTest, DoubleClicksNeedTheClassStyleAndComeWithinTheTime) {
    FakeClock clock;
    SetClock(&clock);
    HWND top = MakeTop(0, 0, 100, 100);
    Pump();
    Recorder::Get().Clear();
    InjectClick(10, 10);
    clock.Advance(100);
    InjectClick(10, 10);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(top, WM_LBUTTONDBLCLK), 1);
    // Longer than the double-click time, so the third press starts afresh.
    clock.Advance(1000);
    InjectClick(10, 10);
    Pump();
    // The first and the third press. The second came as WM_LBUTTONDBLCLK in place of
    // WM_LBUTTONDOWN, not in addition to it.
    EXPECT_EQ(Recorder::Get().Count(top, WM_LBUTTONDOWN), 2);
    // The clock is a local and the layer holds a pointer to it, so it has to be taken out before
    // the test returns.
    SetClock(nullptr);
}

TEST_F(WindowTest, TrackMouseEventReportsLeaveAndHover) {
    FakeClock clock;
    SetClock(&clock);
    HWND top = MakeTop(0, 0, 100, 100);
    HWND other = MakeTop(200, 0, 100, 100);
    // The mouse has to be over top before the request, or there would be nothing to hover over or
    // to leave.
    InjectMouseMove(10, 10);
    Pump();
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE | TME_HOVER;
    tme.hwndTrack = top;
    tme.dwHoverTime = 300;
    ASSERT_TRUE(TrackMouseEvent(&tme));
    Recorder::Get().Clear();
    // One millisecond short of the 300 asked for; the next step of 1 completes it.
    clock.Advance(299);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(top, WM_MOUSEHOVER), 0);
    clock.Advance(1);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(top, WM_MOUSEHOVER), 1);
    // x = 210 is inside other, which starts at 200, so top sees the mouse leave.
    InjectMouseMove(210, 10);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(top, WM_MOUSELEAVE), 1);
    InjectMouseMove(220, 10);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(top, WM_MOUSELEAVE), 1);  // once per request
    EXPECT_GT(Recorder::Get().Count(other, WM_MOUSEMOVE), 0);
    SetClock(nullptr);
}

// A pressed button holds the capture and must still hear that the mouse
// left it (to drop its hover look), and again after the mouse came back.
TEST_F(WindowTest, AWindowHoldingTheCaptureHearsTheMouseLeaveIt) {
    HWND top = MakeTop(0, 0, 200, 100);
    HWND button = MakeChild(top, 1, 10, 10, 50, 30);
    InjectMouseMove(20, 20);
    Pump();
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = button;
    ASSERT_TRUE(TrackMouseEvent(&tme));
    SetCapture(button);
    Recorder::Get().Clear();
    InjectMouseMove(30, 25);  // still over it
    Pump();
    EXPECT_EQ(Recorder::Get().Count(button, WM_MOUSELEAVE), 0);
    // The button ends at x = 59. Leaving is judged by where the mouse is, not by who receives its
    // messages, which is still the button.
    InjectMouseMove(100, 25);  // over the parent, the capture still held
    Pump();
    EXPECT_EQ(Recorder::Get().Count(button, WM_MOUSELEAVE), 1);
    EXPECT_GT(Recorder::Get().Count(button, WM_MOUSEMOVE), 1) << "the moves still go to the capture";
    InjectMouseMove(30, 25);
    Pump();
    // A request is used up by the leave it reports, so a second leave needs a new one, made while
    // the mouse is back over the button.
    ASSERT_TRUE(TrackMouseEvent(&tme));
    InjectMouseMove(300, 300);  // outside every window
    Pump();
    EXPECT_EQ(Recorder::Get().Count(button, WM_MOUSELEAVE), 2);
    ReleaseCapture();
}

TEST_F(WindowTest, CaptionDragMovesAndBorderDragSizesTheWindow) {
    HWND top = MakeTop(100, 100, 200, 150, WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE);
    Pump();
    // Press on the caption, move by (30, 20), release: queued before the loop runs.
    InjectMouseMove(150, 110);
    InjectMouseButton(kLeftButton, true, 150, 110);
    InjectMouseMove(170, 120);
    InjectMouseMove(180, 130);
    InjectMouseButton(kLeftButton, false, 180, 130);
    // Handling the press enters the move loop, which takes the moves and the release from the
    // queue itself. The release must already be there, or Pump would not return.
    Pump();
    RECT r;
    GetWindowRect(top, &r);
    // The window follows the distance from the press, not the last position: 100 + 30 = 130 and,
    // from (150, 110) to (180, 130), 100 + 20 = 120.
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(GetCapture(), nullptr);
    // The bottom-right corner.
    InjectMouseMove(r.right - 1, r.bottom - 1);
    // right and bottom lie just outside the window, so its last pixel is one less: the press is at
    // (329, 269).
    InjectMouseButton(kLeftButton, true, r.right - 1, r.bottom - 1);
    InjectMouseMove(r.right + 19, r.bottom + 9);
    InjectMouseButton(kLeftButton, false, r.right + 19, r.bottom + 9);
    Pump();
    GetWindowRect(top, &r);
    // The drag from (329, 269) to (349, 279) adds 20 to the width and 10 to the height; the left
    // edge stays, as the opposite corner is the one that moves.
    EXPECT_EQ(r.right - r.left, 220);
    EXPECT_EQ(r.bottom - r.top, 160);
    EXPECT_EQ(r.left, 130);
}

TEST_F(WindowTest, CloseBoxClosesOnlyWhenPressedAndReleasedOnIt) {
    HWND top = MakeTop(0, 0, 200, 100, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    Pump();
    RECT r;
    GetWindowRect(top, &r);
    const int x = r.right - 3 - 2 - 5, y = 10;  // inside the close box
    // Asks the window itself what lies at (190, 10). If the box were elsewhere, the clicks below
    // would prove nothing, so the test stops here.
    ASSERT_EQ(SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(x, y)), HTCLOSE);
    InjectMouseButton(kLeftButton, true, 50, 10);
    InjectMouseButton(kLeftButton, false, 50, 10);
    // Pressed on the box but released on the caption: this must count as a change of mind and
    // leave the window open.
    InjectMouseButton(kLeftButton, true, x, y);
    InjectMouseButton(kLeftButton, false, 50, 10);
    Pump();
    EXPECT_TRUE(IsWindow(top));
    InjectMouseButton(kLeftButton, true, x, y);
    InjectMouseButton(kLeftButton, false, x, y);
    Pump();
    EXPECT_FALSE(IsWindow(top));
}

TEST_F(WindowTest, TimersOfWindowsRunOnTheFakeClockAndDieWithTheWindow) {
    FakeClock clock;
    SetClock(&clock);
    HWND top = MakeTop(0, 0, 10, 10, WS_POPUP);
    SetTimer(top, 12, 1500, nullptr);
    Pump();
    Recorder::Get().Clear();
    clock.Advance(1499);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(top, WM_TIMER), 0);
    clock.Advance(1);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(top, WM_TIMER), 1);
    DestroyWindow(top);
    // Enough for three more periods of 1500, so a timer that outlived its window would show up in
    // the next Pump.
    clock.Advance(5000);
    EXPECT_EQ(Pump(), 0);
    SetClock(nullptr);
}

// The procedure that Replacement passes on to. It is a global because a window procedure is a
// plain function and cannot capture anything; it must be set before the window gets its next
// message.
WNDPROC g_saved = nullptr;
LRESULT Replacement(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Adds 5 only to WM_USER; other messages pass through unchanged, so the window keeps working
    // while it is replaced.
    if (m == WM_USER) return 5 + CallWindowProc(g_saved, h, m, w, l);
    return CallWindowProc(g_saved, h, m, w, l);
}

TEST_F(WindowTest, ReplacedWindowProcedureChainsWithCallWindowProc) {
    HWND top = MakeTop(0, 0, 10, 10);
    Recorder::Get().Override(top, WM_USER, [](HWND, WPARAM, LPARAM) { return LRESULT{1}; });
    g_saved = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Replacement)));
    // The chain ends in the override, which gives 1, and Replacement adds 5 on the way back. With
    // the saved procedure put back, the plain 1 returns.
    EXPECT_EQ(SendMessage(top, WM_USER, 0, 0), 6);
    SetWindowLongPtr(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_saved));
    EXPECT_EQ(SendMessage(top, WM_USER, 0, 0), 1);
}

TEST_F(WindowTest, MinimiseMaximiseAndRestoreKeepTheNormalRectangle) {
    HWND top = MakeTop(10, 20, 100, 50, WS_POPUP | WS_CAPTION | WS_VISIBLE);
    ShowWindow(top, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(top));
    RECT r;
    GetWindowRect(top, &r);
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));
    Recorder::Get().Clear();
    ShowWindow(top, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(top));
    bool minimized = false;
    for (auto& l : Recorder::Get().Log())
        if (l.hwnd == top && l.message == WM_SIZE) minimized = l.wParam == SIZE_MINIMIZED;
    EXPECT_TRUE(minimized);
    ShowWindow(top, SW_RESTORE);  // back to maximised, as it was before
    EXPECT_TRUE(IsZoomed(top));
    // The first restore only undid the minimising. This one undoes the maximising and brings back
    // the rectangle from creation, left 10 and bottom 20 + 50 = 70.
    ShowWindow(top, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(top) || IsIconic(top));
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 70);
}

TEST(ScreenTest, HeadlessDesktopOfTheClientWidthSavesPng) {
    // The 800 setting keeps the 1024 x 768 desktop, so 1024-wide windows fit.
    ASSERT_TRUE(StartScreen(800, ScreenBackend::kHeadless));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    HWND top = MakeTop(10, 10, 40, 30);
    FlushPaint();
    const std::string path = std::string(GH_BUILD_DIR) + "/ui_screen_test.png";
    std::string error;
    EXPECT_TRUE(SaveWindowPng(top, path, &error)) << error;
    EXPECT_TRUE(SaveDesktopPng(path, &error)) << error;
    // There is no fixture here to destroy the window, and it should be gone before the screen is
    // started anew.
    DestroyWindow(top);
    StartScreen(1024, ScreenBackend::kHeadless);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

TEST(ScreenTest, BackendChoiceFollowsTheEnvironment) {
    setenv("GH_SCREEN", "headless", 1);
    EXPECT_EQ(ChooseScreenBackend(), ScreenBackend::kHeadless);
    setenv("GH_SCREEN", "sdl", 1);
    EXPECT_EQ(ChooseScreenBackend(), ScreenBackend::kSdl);
    // The environment belongs to the whole process, so the setting is removed before it can steer
    // a later choice.
    unsetenv("GH_SCREEN");
}

TEST(ScreenTest, SdlBackendStartsOnTheDummyDriver) {
    // SDL reads this when its video part starts, so it must be set before StartScreen. The dummy
    // driver needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const bool ok = StartScreen(1024, ScreenBackend::kSdl);
    EXPECT_TRUE(ok);
    // Also covers a failed start, after which the current backend is expected to be the headless
    // one.
    EXPECT_EQ(CurrentScreenBackend(), ok ? ScreenBackend::kSdl : ScreenBackend::kHeadless);
    StopScreen();
    // Puts the headless screen back for whatever test runs next.
    StartScreen(1024, ScreenBackend::kHeadless);
}

}  // namespace
}  // namespace platform::ui
