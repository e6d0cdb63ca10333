/*
 * Runs a CNetThread between two helper threads: one owns the window target and counts its
 * messages, the other empties the inbound queue when notified and records the lines. The
 * constructor starts both first, because the window and the processor's thread id must be in the
 * shared StructGlobal before the network thread is created. The destructor goes the other way and
 * stops the network thread before its neighbours. Tests read results through atomics or under the
 * lock of the queue concerned, and poll with WaitFor.
 */
#include "testing/net_harness.h"

#include <chrono>
#include <thread>

#include "client/core/inbound_queue.h"
#include "platform/net/async_socket.h"
#include "platform/thread/handle.h"
#include "platform/thread/thread.h"

namespace testkit {

namespace {

// The window procedure is static and gets no harness pointer, so it finds the object here. That
// leaves room for one live harness at a time.
NetHarness* g_harness = nullptr;  // for the window procedure

}  // namespace

NetHarness::NetHarness(const std::string& server) : global_(std::make_unique<StructGlobal>()) {
    auto* entry = new ServerEntry;
    entry->address = server.c_str();
    global_->gameKinds.serverEntries.Add(entry);
    links_.builtIn = server;
    g_harness = this;

    std::atomic<bool> windowReady{false};
    uiThread_ = platform::StartThread(
        [this, &windowReady]() -> DWORD {
            // The window is created on the thread that pumps its messages. mainWindow_ is written
            // before the flag is set, so the constructor sees the handle once it sees the flag.
            mainWindow_ = platform::CreateWindowTarget(&NetHarness::MainWindowProc);
            windowReady = true;
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
            platform::DestroyWindowTarget(mainWindow_);
            return 0;
        },
        0, false, &uiId_);
    WaitFor([&] { return windowReady.load(); });
    global_->hLoginDlg = mainWindow_;

    procThread_ = platform::StartThread(
        [this]() -> DWORD {
            CInboundReader reader(*global_);
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0) {
                // A notification that arrives while held is dropped, not kept; its lines stay in
                // the inbound queue.
                if (msg.lParam != 1 || held_) continue;
                // One notification may stand for several lines, so the queue is emptied before the
                // next message is fetched.
                for (;;) {
                    CString line;
                    if (!reader.Pop(line)) break;
                    if (!countOnly_) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        lines_.push_back(line.str());
                    }
                    // Counted after the line is stored, so a test that has seen the count also
                    // finds the line in ProcessorLines, unless only counting is on.
                    ++lineCount_;
                }
            }
            return 0;
        },
        0, false, &procId_);
    global_->procThreadId = procId_;
    net_ = std::make_unique<CNetThread>(*global_);
    net_->SetLinks(&links_);
    net_->SetMainWindow(mainWindow_);
}

NetHarness::~NetHarness() {
    // The network thread was given links_ and the window, so it has to be gone before they are.
    // WM_QUIT then makes GetMessage return 0 and ends both loops, and g_harness is cleared only
    // after the window's thread has finished.
    net_->Stop();
    net_.reset();
    PostThreadMessage(procId_, WM_QUIT, 0, 0);
    PostThreadMessage(uiId_, WM_QUIT, 0, 0);
    WaitForSingleObject(procThread_, INFINITE);
    WaitForSingleObject(uiThread_, INFINITE);
    CloseHandle(procThread_);
    CloseHandle(uiThread_);
    g_harness = nullptr;
}

LRESULT NetHarness::MainWindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    NetHarness* h = g_harness;
    if (!h) return 0;
    if (message == WM_TIMER && wParam == CNetThread::kHeartbeatTimer) ++h->heartbeats_;
    if (message == WM_FLASH_LINE) ++h->flashWakeUps_;
    if (message == CNetThread::kLoginResultMessage) h->loginResult_ = static_cast<int>(lParam);
    return 0;
}

// The flag is read once per notification, so a drain already under way still runs until the queue
// is empty.
void NetHarness::HoldProcessor(bool held) {
    held_ = held;
    // Makes up for notifications dropped during the hold. The lParam of 1 is what the processor
    // loop checks for.
    if (!held) PostThreadMessage(procId_, WM_NET_LINES, 0, 1);
}

size_t NetHarness::InboundCount() {
    EnterCriticalSection(&global_->csInbound);
    size_t n = global_->inbound.GetCount();
    LeaveCriticalSection(&global_->csInbound);
    return n;
}

void NetHarness::StartNetThread() {
    net_->Start();
}

void NetHarness::SendToServer(const CString& line) {
    EnterCriticalSection(&global_->csOutbound);
    global_->outbound.PushBack(line);
    LeaveCriticalSection(&global_->csOutbound);
    // Posted after the line is queued, so the woken thread finds it. The wake-up takes the form of
    // a socket notification that the socket can be written.
    PostThreadMessage(global_->netThreadId.load(), WM_SOCKET_NOTIFY, 0, FD_WRITE);
}

std::vector<std::string> NetHarness::ProcessorLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> NetHarness::FlashLines() {
    std::vector<std::string> out;
    EnterCriticalSection(&global_->csFlash);
    for (const CString& l : global_->flashLines.Lines()) out.push_back(l.str());
    LeaveCriticalSection(&global_->csFlash);
    return out;
}

size_t NetHarness::OutboundCount() {
    EnterCriticalSection(&global_->csOutbound);
    size_t n = global_->outbound.GetCount();
    LeaveCriticalSection(&global_->csOutbound);
    return n;
}

std::vector<std::string> NetHarness::OutboundLines() {
    std::vector<std::string> out;
    EnterCriticalSection(&global_->csOutbound);
    for (const CString& l : global_->outbound.Lines()) out.push_back(l.str());
    LeaveCriticalSection(&global_->csOutbound);
    return out;
}

// The condition is tested before the clock, so one that already holds succeeds even with a wait of
// 0 ms. |done| runs on the calling thread about once a millisecond.
bool NetHarness::WaitFor(const std::function<bool()>& done, int realMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testkit
