// The client's network thread with stand-ins for its neighbours: a plain
// thread with a queue in place of the message processor (it takes lines off
// the inbound queue the processor's way and records them), a window target in place of the main window and
// the login dialog (it records timers and results), and a server list and
// links that point the server picks at a test server.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/global.h"
#include "client/core/net_links.h"
#include "client/core/net_thread.h"

namespace testkit {

// Answers of a test to what the network thread asks beyond StructGlobal.
class TestLinks : public INetLinks {
public:
    int SelectedServerIndex() override { return selected; }
    CString BuiltInServerAddress(int choice) override { return choice == 1 ? CString(builtIn) : CString(); }
    void SetLoginResultText(const CString& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        loginText = text.str();
    }

    int selected = 0;
    std::string builtIn;
    std::mutex mutex;
    std::string loginText;
};

class NetHarness {
public:
    // |server| is "a.b.c.d/port" for the list pick (the record's one server
    // entry) and the built-in pick.
    explicit NetHarness(const std::string& server);
    ~NetHarness();
    NetHarness(const NetHarness&) = delete;
    NetHarness& operator=(const NetHarness&) = delete;

    void StartNetThread();
    // What SendToServer does: queue under the outbound lock, wake the thread.
    void SendToServer(const CString& line);

    std::vector<std::string> ProcessorLines();
    size_t ProcessorLineCount() const { return lineCount_.load(); }
    int HeartbeatTicks() const { return heartbeats_.load(); }
    int FlashWakeUps() const { return flashWakeUps_.load(); }
    int LoginResult() const { return loginResult_.load(); }
    std::vector<std::string> FlashLines();
    size_t OutboundCount();
    std::vector<std::string> OutboundLines();

    // Bounded real-time wait.
    static bool WaitFor(const std::function<bool()>& done, int realMs = 10000);

    StructGlobal& global() { return *global_; }
    TestLinks& links() { return links_; }
    CNetThread& net() { return *net_; }
    HWND mainWindow() const { return mainWindow_; }
    // A line handler for the processor stand-in (replaces recording when set
    // before the thread starts; the bench counts instead of storing).
    void SetLineCounterOnly(bool on) { countOnly_ = on; }
    // While held, the processor stand-in takes nothing off the inbound queue.
    void HoldProcessor(bool held);
    size_t InboundCount();

private:
    static LRESULT MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    std::unique_ptr<StructGlobal> global_;
    TestLinks links_;
    std::unique_ptr<CNetThread> net_;
    HANDLE procThread_ = nullptr;
    DWORD procId_ = 0;
    HANDLE uiThread_ = nullptr;
    DWORD uiId_ = 0;
    HWND mainWindow_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::atomic<size_t> lineCount_{0};
    std::atomic<int> heartbeats_{0};
    std::atomic<int> flashWakeUps_{0};
    std::atomic<int> loginResult_{-1};
    std::atomic<bool> countOnly_{false};
    std::atomic<bool> held_{false};
};

}  // namespace testkit
