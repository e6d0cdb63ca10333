// The network thread: owns the client's one connection to the game server.
// It connects when the first line is to be sent, frames and sends what the
// other threads put on the outbound queue, unframes the server's lines onto
// the inbound queue, and after a drop reconnects and sends a Reconnect line
// first. Other threads reach it only through StructGlobal's queues and
// WM_SOCKET_NOTIFY thread messages (lParam FD_WRITE after queuing lines,
// wParam 1 with FD_CLOSE to drop the connection).
//
// While the inbound queue is full the thread reads nothing (inbound_queue.h);
// the processor thread's NET_CMD_RESUME_READ starts it reading again.
//
// The room id, the server lists and the player's own record come from the
// StructGlobal the thread holds (under its state lock); the main window from
// its owner (SetMainWindow); the rest from its links (net_links.h).
//
// When StructGlobal's proxy setting is filled the connection goes through
// that proxy; otherwise it is direct.
//
// With the client trace on (client_log.h) every line sent goes into the
// client log, masked where it carries a secret.
#pragma once

#include <atomic>
#include <memory>

#include "client/core/frame_codec.h"
#include "client/core/messages.h"
#include "client/core/proxy_socket.h"
#include "platform/base/cstring.h"
#include "platform/thread/message.h"

class INetLinks;
struct StructGlobal;

class CNetThread {
public:
    // The thread's own command: connect now.
    static constexpr WORD NET_CMD_CONNECT = 128;
    // From the processor thread: the inbound queue has room again, read on.
    static constexpr WORD NET_CMD_RESUME_READ = 129;
    // The login dialog's result message and the code for "no connection".
    static constexpr UINT kLoginResultMessage = WM_LOGIN_RESULT;
    static constexpr LPARAM kLoginResultNoConnection = 6;
    // The main window's heartbeat timer.
    static constexpr UINT_PTR kHeartbeatTimer = 10;
    static constexpr UINT kHeartbeatMs = 120000;
    // Lines kept behind a line whose send failed.
    static constexpr int kRequeueKeep = 50;
    // A connect attempt waits this long; reconnects try this often, this far apart.
    static constexpr uint64_t kConnectWaitMs = 5000;
    static constexpr int kReconnectTries = 100;
    static constexpr DWORD kReconnectPauseMs = 2000;

    explicit CNetThread(StructGlobal& global);
    CNetThread(const CNetThread&) = delete;
    CNetThread& operator=(const CNetThread&) = delete;
    virtual ~CNetThread();

    // The main window: it runs the heartbeat timer and takes the Flash-line
    // wake-ups. The main dialog gives it when it initialises and 0 when it ends.
    void SetMainWindow(HWND hwnd) { m_hMainWnd = hwnd; }
    // Answers of a test in place of the client's own (null: the client's);
    // given before Start, and kept alive by the caller while the thread runs.
    void SetLinks(INetLinks* links);

    // Starts the thread and stores its id in StructGlobal. Returns 0.
    int Start();
    // Ends the thread (closing the connection) and waits for it. Connect
    // attempts and reconnect tries under way end at once.
    void Stop();
    DWORD ThreadId() const { return m_nThreadId; }
    // True while the thread leaves the server's lines in the connection
    // because the inbound queue is full (inbound_queue.h).
    bool ReadingPaused() const { return m_bReadPaused.load(); }
    // True while the thread pauses between two reconnect tries.
    bool WaitingToRetry() const { return m_bPausing.load(); }

private:
    enum class SendResult { kSent, kWouldBlock, kFailed };

    static unsigned ThreadProc(void* self);
    int Run();
    void Handle(const MSG& msg);
    bool IsStale(const MSG& msg) const;

    bool PickChosenServer();
    void PickListServer();
    void PickBuiltInServer(int choice);
    bool SetTarget(const CString& addressText);

    void Connect();
    int TryConnect();
    int WaitConnect();
    bool PauseBeforeRetry();
    void NoteQuit(const MSG& msg);
    int ExamineWhileConnecting(const MSG& msg);
    void OnConnected();
    void ReportConnectFailure();
    void OnDrop(int error);
    void OnReceive();
    void OnSendQueue(int error);
    bool PopOutbound(CString& line);
    SendResult SendLine(const CString& line);
    void RequeueOutbound(const CString& failed);
    void PostToSelf(WORD command);
    void Trace(const char* what, const CString& line);

    StructGlobal& m_global;
    INetLinks* m_pLinks;
    std::atomic<HWND> m_hMainWnd{nullptr};
    MSG m_msg;
    DWORD m_nThreadId = 0;
    HANDLE m_hThread = nullptr;
    std::unique_ptr<CProxySocket> m_pSocket;
    sockaddr_in m_target{};
    int m_nServerIndex = -1;
    int m_nConnectCount = 0;
    std::unique_ptr<ReceiveBuffer> m_pReceive;
    std::atomic<bool> m_bReadPaused{false};
    // Set by Stop or by a quit seen inside a wait: no further connect tries.
    std::atomic<bool> m_bQuit{false};
    std::atomic<bool> m_bPausing{false};
};
