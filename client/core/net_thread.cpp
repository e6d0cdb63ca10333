/*
 * Runs the client's connection to the hall server on a thread of its own, driven by a message loop
 * in which socket notices and internal requests share one message number. Handle sorts them by
 * event code into connecting, receiving, sending and dropping. Received bytes are scanned into the
 * shared StructGlobal, and lines to send are taken from its outbound queue. connState ties the
 * steps together: it decides whether a connect request counts, whether sending may start and
 * whether a drop leads to a reconnect. The state lock is taken before the outbound lock where both
 * are needed.
 */
#include "client/core/net_thread.h"

#include <atomic>
#include <cstdlib>

#include "client/core/client_log.h"
#include "client/core/global.h"
#include "client/core/inbound_queue.h"
#include "client/core/line_number.h"
#include "client/core/net_links.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/thread/handle.h"
#include "platform/thread/thread.h"
#include "shared/protocol/field_splitter.h"

// The loops here filter on WM_SOCKET_NOTIFY while the platform posts under its own constant. If
// the two differed, socket notices would never be fetched.
static_assert(WM_SOCKET_NOTIFY == platform::kSocketNotifyMessage);

namespace {

constexpr char kNoConnectionText[] = "你的网络连接不通,请检查你的网络或者稍后再试";

}  // namespace

void CNetThread::Trace(const char* what, const CString& line) {
    if (ClientTraceOn()) ClientLogLine(what, line);
}

// The links pointer starts at the client's own answers and SetLinks turns null back into them, so
// it can be used without a null check. The links are not owned here and have to outlive their use.
CNetThread::CNetThread(StructGlobal& global)
    : m_global(global), m_pLinks(&ClientNetLinks()), m_pReceive(std::make_unique<ReceiveBuffer>()) {}

void CNetThread::SetLinks(INetLinks* links) {
    m_pLinks = links ? links : &ClientNetLinks();
}

CNetThread::~CNetThread() {
    // The thread works on this object through a raw pointer, so it must have ended before the
    // members go.
    Stop();
}

int CNetThread::Start() {
    if (m_hThread) return 0;
    // Cleared before the thread exists; a flag left from an earlier Stop would make Connect refuse
    // every request.
    m_bQuit = false;
    unsigned id = 0;
    m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CNetThread::ThreadProc, this, 0, &id));
    m_nThreadId = id;
    // Published so that other threads can post their wake-ups to this one.
    m_global.netThreadId = m_nThreadId;
    return 0;
}

// Blocks until the thread has finished, so it must not be called from the network thread itself,
// which would then wait for its own end.
void CNetThread::Stop() {
    if (!m_hThread) return;
    m_bQuit = true;  // ends connect tries even before the thread sees the quit
    PostThreadMessage(m_nThreadId, WM_QUIT, 0, 0);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

unsigned CNetThread::ThreadProc(void* self) {
    auto* thread = static_cast<CNetThread*>(self);
    // The socket object exists only while Run does. It is released after Run returns because Run's
    // closing OnDrop still uses it.
    thread->m_pSocket = std::make_unique<CProxySocket>();
    thread->Run();
    thread->m_pSocket.reset();
    return 0;
}

int CNetThread::Run() {
    m_global.connState = kConnIdle;
    for (;;) {
        // WM_QUIT gets through whatever the filter says and shows up as 0. An error gives a
        // negative value and is simply tried again.
        BOOL got = GetMessage(&m_msg, nullptr, WM_SOCKET_NOTIFY, WM_SOCKET_NOTIFY + 1);
        if (got == 0) break;
        if (got < 0) continue;
        Handle(m_msg);
    }
    // Ending counts as an orderly close: error 0 stops the heartbeat and leaves the state idle
    // without asking for a reconnect.
    OnDrop(0);
    return 1;
}

// A notice left queued by a socket that has been closed since.
bool CNetThread::IsStale(const MSG& msg) const {
    // Requests posted by the program carry wParam 0 and are never stale. A real notice carries its
    // socket handle, which stops matching once TryConnect has closed that socket and created
    // another.
    return msg.wParam > 1 && msg.wParam != m_pSocket->m_hSocket;
}

void CNetThread::Handle(const MSG& msg) {
    if (msg.message != WM_SOCKET_NOTIFY || (msg.wParam == 0 && msg.lParam == 0) || IsStale(msg)) return;
    // lParam packs the event code in its low word and the error in its high word; the NET_CMD
    // requests use the same place as the FD codes.
    int error = WSAGETSELECTERROR(msg.lParam);
    switch (WSAGETSELECTEVENT(msg.lParam)) {
        case FD_READ:
            // Until the proxy handshake is over, incoming bytes are the proxy's replies and must
            // not reach the frame scanner.
            if (m_pSocket->IsHandshaking())
                m_pSocket->OnReceive(error);
            else
                OnReceive();
            break;
        case FD_WRITE:
            OnSendQueue(error);
            break;
        case FD_CONNECT:
            m_pSocket->OnConnect(error);
            break;
        case FD_CLOSE:
            OnDrop(error);
            break;
        case NET_CMD_CONNECT:
            Connect();
            break;
        case NET_CMD_RESUME_READ:
            // After a pause no new FD_READ comes by itself, so this request restarts reading. The
            // connection may have dropped while it was queued, hence the check.
            if (m_global.connState == kConnConnected && !m_pSocket->IsHandshaking()) OnReceive();
            break;
        default:
            break;
    }
}

void CNetThread::PostToSelf(WORD command) {
    // Posting instead of calling lets the current handler finish first. A connect started from
    // inside a send loop would replace the socket under it.
    PostThreadMessage(m_nThreadId, WM_SOCKET_NOTIFY, 0, WSAMAKESELECTREPLY(command, 0));
}

// ---------------------------------------------------------------------------
// Server picks (the caller holds the state lock)

bool CNetThread::SetTarget(const CString& addressText) {
    CString host = GetField(addressText, 0, "/");
    long long port = LineAtoll(GetField(addressText, 1, "/").view());
    in_addr address{};
    if (!platform::ParseIPv4(host, &address) || port <= 0 || port > 65535) return false;
    m_target = sockaddr_in{};
    m_target.sin_family = AF_INET;
    m_target.sin_addr = address;
    m_target.sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

bool CNetThread::PickChosenServer() {
    int roomId = m_global.roomState.roomId;
    if (roomId < kFirstRoomId) return false;
    // The text kept for the room's id is read as a server address here. A false result, for no
    // room or an unusable text, sends the caller on to its next source.
    CString text = m_global.gameKinds.GetKindName(roomId);
    return !text.IsEmpty() && SetTarget(text);
}

void CNetThread::PickListServer() {
    int count = m_global.gameKinds.GetServerCount();
    if (count <= 0) return;
    int index = m_pLinks->SelectedServerIndex();
    if (index < 0) {
        srand(static_cast<unsigned>(platform::GetClock().UnixSeconds()));
        index = rand() % count;
    }
    // Keeps a choice beyond the list inside it: with 5 servers, choice 7 becomes index 2.
    m_nServerIndex = index % count;
    const ServerEntry* entry = m_global.gameKinds.GetServer(m_nServerIndex);
    SetTarget(entry ? entry->address : CString());
}

void CNetThread::PickBuiltInServer(int choice) {
    CString text = m_pLinks->BuiltInServerAddress(choice);
    if (!text.IsEmpty()) SetTarget(text);
}

// ---------------------------------------------------------------------------
// Connecting

int CNetThread::TryConnect() {
    // Bytes left from the former connection may end in half a frame, which would garble the start
    // of the new stream.
    m_pReceive->Reset();
    m_bReadPaused = false;
    m_pSocket->Close();
    // The settings dialog swaps the account's proxy under the state lock.
    ProxySetting proxy;
    {
        // The setting is copied so that the lock is free again before the connect, which can wait
        // for a long time.
        CSectionLock lock(m_global.csState);
        if (m_global.account.proxy && m_global.account.proxy->IsSet()) proxy = *m_global.account.proxy;
    }
    m_pSocket->SetProxy(proxy);
    if (!m_pSocket->Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr)) return 0;
    if (m_target.sin_port == 0) return 0;  // no server known
    if (m_pSocket->ConnectAddr(reinterpret_cast<const SOCKADDR*>(&m_target), sizeof m_target)) return 1;
    // On a non-blocking socket "would block" means the attempt is under way; its outcome arrives
    // as a message. Other errors are final.
    if (GetLastError() != WSAEWOULDBLOCK) return 0;
    return WaitConnect();
}

// 1: connected; 0: failed; -1: go on waiting.
int CNetThread::ExamineWhileConnecting(const MSG& msg) {
    if (msg.message != WM_SOCKET_NOTIFY || msg.wParam != m_pSocket->m_hSocket)
        return -1;  // requests are dropped
    int error = WSAGETSELECTERROR(msg.lParam);
    // Sampled before the calls below, because the socket's OnReceive can end the handshake.
    bool viaProxy = m_pSocket->IsHandshaking();
    switch (WSAGETSELECTEVENT(msg.lParam)) {
        case FD_CONNECT:
            if (error != 0) {
                m_global.connState = kConnFailed;
                m_pSocket->Close();
                return 0;
            }
            if (viaProxy) {
                m_pSocket->OnConnect(0);  // sends the proxy its first request
                // FD_CONNECT through a proxy means only that the proxy was reached. Waiting goes
                // on until the handshake has ended in the FD_READ case.
                return m_pSocket->ProxyError() != kProxyErrorNone ? 0 : -1;
            }
            m_global.connState = kConnConnected;
            return 1;
        case FD_READ:
            if (!viaProxy) return -1;
            m_pSocket->OnReceive(0);
            if (m_pSocket->ProxyError() != kProxyErrorNone) return 0;
            if (m_pSocket->IsHandshaking()) return -1;
            m_global.connState = kConnConnected;
            return 1;
        case FD_CLOSE:
            if (error != 0 || viaProxy) return 0;
            // An orderly close on a direct connection sets the state to idle, which Connect reads
            // as a sign to stop trying and report nothing. The other closes leave the state alone,
            // so further tries can follow.
            OnDrop(0);
            return 0;
        default:
            return -1;
    }
}

// A quit seen while the thread waits inside a connect: the tries end at
// once and the quit goes back on the queue for Run to see.
void CNetThread::NoteQuit(const MSG& msg) {
    m_bQuit = true;
    PostQuitMessage(static_cast<int>(msg.wParam));
}

// Waits up to kConnectWaitMs for the attempt to end. Looks at every notice
// as it arrives; a thread timer bounds the wait on the clock in force.
int CNetThread::WaitConnect() {
    uint64_t deadline = GetTickCount64() + kConnectWaitMs;
    // The timer's only job is to wake GetMessage below. Without it a silent server would keep the
    // thread blocked past the deadline; with it the overrun is about half a second.
    UINT_PTR timer = SetTimer(nullptr, 0, 500, nullptr);
    int result = 0;
    for (;;) {
        MSG msg;
        int r = -1;
        // Notices already queued are looked at before the deadline is, so a success that has
        // arrived is not thrown away as a timeout.
        while (r < 0 && PeekMessage(&msg, nullptr, WM_SOCKET_NOTIFY, WM_SOCKET_NOTIFY + 1, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                NoteQuit(msg);
                r = 0;
                break;
            }
            r = ExamineWhileConnecting(msg);
        }
        if (r >= 0) {
            result = r;
            break;
        }
        if (GetTickCount64() >= deadline) break;
        BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got == 0) {
            NoteQuit(msg);
            break;
        }
        // The fetch above is unfiltered to let timer ticks in, so other messages turn up here too;
        // the examination ignores those that are not from this socket.
        if (got > 0 && msg.message != WM_TIMER) {
            r = ExamineWhileConnecting(msg);
            if (r >= 0) {
                result = r;
                break;
            }
        }
    }
    KillTimer(nullptr, timer);
    return result;
}

// The pause between reconnect tries. Notices stay queued as they arrived;
// only a quit cuts the pause short. False when the thread is to end.
bool CNetThread::PauseBeforeRetry() {
    UINT_PTR timer = SetTimer(nullptr, 0, kReconnectPauseMs, nullptr);
    m_bPausing = true;
    for (;;) {
        MSG msg;
        if (GetMessage(&msg, nullptr, WM_TIMER, WM_TIMER) == 0) {
            NoteQuit(msg);
            break;
        }
        // Killing a timer does not remove ticks it has already posted, so one from WaitConnect may
        // still be queued. Comparing the id keeps it from ending the pause early.
        if (msg.hwnd == nullptr && msg.wParam == timer) break;
    }
    m_bPausing = false;
    KillTimer(nullptr, timer);
    return !m_bQuit;
}

void CNetThread::Connect() {
    int state = m_global.connState;
    // Several requests may be queued for one drop; once the first has connected, the rest end
    // here.
    if (state == kConnConnecting || state == kConnConnected || m_bQuit) return;
    m_global.connState = kConnConnecting;
    // Counts from the last orderly close. The first success leaves 1, so a request after a drop
    // sees count 1, raises the member to 2 and takes the reconnect branch.
    int count = m_nConnectCount++;
    bool connected = false;
    if (count == 0) {
        {
            // The lock covers only the pick. TryConnect takes it again for a moment and must not
            // wait for the network while holding it.
            CSectionLock lock(m_global.csState);
            if (!PickChosenServer()) PickListServer();
        }
        connected = TryConnect() == 1;
        if (!connected && m_global.connState != kConnIdle && !m_bQuit) {
            {
                CSectionLock lock(m_global.csState);
                // The second try falls back on a built-in server, unless the chosen room names
                // one, which is then tried again.
                if (!PickChosenServer()) PickBuiltInServer(1);
            }
            connected = TryConnect() == 1;
        }
        // A failed first connect does not count, so the next request picks a server afresh and
        // does not act as a reconnect.
        if (!connected) m_nConnectCount = 0;
    } else {
        // Reconnects pick no server; each try goes to the address still held in m_target.
        for (int i = 0; i < kReconnectTries && !m_bQuit; ++i) {
            if (m_global.connState == kConnIdle) return;
            if (TryConnect() == 1) {
                connected = true;
                break;
            }
            if (m_global.connState == kConnIdle || m_bQuit) return;
            if (!PauseBeforeRetry()) return;
        }
    }
    if (!connected) {
        // Closed in order while waiting, or the thread is ending: no report.
        if (m_global.connState == kConnIdle || m_bQuit) return;
        ReportConnectFailure();
        return;
    }
    {
        CSectionLock lock(m_global.csState);
        m_global.roomState.SetUserDropped(m_global.account.userId, 0);
        // Set here as well because a connect that succeeds at once passes no notice through
        // ExamineWhileConnecting.
        m_global.connState = kConnConnected;
        OnConnected();
    }
    HWND main = m_hMainWnd.load();
    if (main) {
        // Restarted so that the first heartbeat comes a full period after this connect.
        KillTimer(main, kHeartbeatTimer);
        SetTimer(main, kHeartbeatTimer, kHeartbeatMs, nullptr);
    }
}

void CNetThread::OnConnected() {
    // Held across the send and the clearing, so no line queued by another thread can slip in
    // between and be wiped unseen.
    CSectionLock lock(m_global.csOutbound);
    // Comes before the Reconnect line, since SendLine passes that line through the relay as well.
    m_global.relay.Reset();
    if (m_nConnectCount >= 2) {
        CString line;
        line.Format("Reconnect|0|%d|%s|%s|%d|10000", m_global.account.userId,
                    (LPCTSTR)m_global.account.loginName, (LPCTSTR)m_global.account.password,
                    m_global.roomState.roomId);
        SendLine(line);
        // What was queued during the outage is out of date now.
        m_global.outbound.RemoveAll();
    }
    // OnSendQueue returns at once while connecting, so lines queued in that time need this request
    // to get going.
    if (!m_global.outbound.IsEmpty()) PostToSelf(FD_WRITE);
}

void CNetThread::ReportConnectFailure() {
    // Connect refuses only the connecting and connected states, so the failed state leaves the way
    // open for another request.
    m_global.connState = kConnFailed;
    m_pLinks->SetLoginResultText(kNoConnectionText);
    HWND login = m_global.hLoginDlg.load();
    if (login) PostMessage(login, kLoginResultMessage, 0, kLoginResultNoConnection);
    if (m_global.lobbyFlash.load()) m_global.PostFlashLine("Login|2|0|NetBusy", m_hMainWnd.load());
}

void CNetThread::OnDrop(int error) {
    m_pSocket->Close();
    m_global.relay.Reset();
    // An error that arrives when the state is already idle starts no reconnect; it takes the
    // orderly path below.
    if (error != 0 && m_global.connState != kConnIdle) {
        {
            CSectionLock lock(m_global.csState);
            m_global.roomState.SetUserDropped(m_global.account.userId, 1);
            m_global.connState = kConnDropped;
            if (m_global.lobbyFlash.load()) {
                CString line;
                line.Format("DropLine|3|%d|1", m_global.account.userId);
                m_global.PostFlashLine(line, m_hMainWnd.load());
            }
        }
        PostToSelf(NET_CMD_CONNECT);
        return;
    }
    HWND main = m_hMainWnd.load();
    if (main) KillTimer(main, kHeartbeatTimer);
    // Makes the next connect a first one again, with a fresh server pick and no Reconnect line.
    m_nConnectCount = 0;
    m_global.connState = kConnIdle;
}

// ---------------------------------------------------------------------------
// Receiving and sending

void CNetThread::OnReceive() {
    // Leaving the bytes unread also leaves the socket quiet: it gives no
    // further FD_READ until the next Receive.
    if (InboundIsFull(m_global)) {
        m_bReadPaused = true;
        return;
    }
    m_bReadPaused = false;
    int ready = m_pSocket->BytesAvailable();
    if (ready <= 0) return;
    int n = m_pSocket->Receive(m_pReceive->WritePos(), m_pReceive->FreeCount());
    if (n <= 0) return;
    // The scanner gets nothing but the buffer and the global, so the new bytes have to be counted
    // in before it runs.
    m_pReceive->held += n;
    ScanReceiveBuffer(*m_pReceive, m_global);
}

bool CNetThread::PopOutbound(CString& line) {
    CSectionLock lock(m_global.csOutbound);
    // Empty lines are dropped here, so false means that the queue has been used up.
    while (m_global.outbound.PopFront(line)) {
        if (!line.IsEmpty()) return true;
    }
    return false;
}

CNetThread::SendResult CNetThread::SendLine(const CString& line) {
    if (line.IsEmpty()) return SendResult::kFailed;
    CString text = m_global.relay.WrapOutgoing(line);
    if (text.IsEmpty()) return SendResult::kSent;  // held back or suppressed by the relay
    CString frame = EncodeFrame(text);
    if (frame.IsEmpty()) {
        ClientLogLine("refused, too long for a frame:", line);
        // Reported as sent although it was refused: any other result would put the line back and
        // it would fail again each time.
        return SendResult::kSent;
    }
    if (m_pSocket->m_hSocket == INVALID_SOCKET) return SendResult::kFailed;
    if (m_pSocket->Send(frame.GetString(), frame.GetLength()) == SOCKET_ERROR) {
        // Would block: nothing of this frame was taken; it goes again whole.
        return GetLastError() == WSAEWOULDBLOCK && m_global.connState == kConnConnected
                   ? SendResult::kWouldBlock
                   : SendResult::kFailed;
    }
    Trace("sent", text);
    // The relay is told of the original line, not the wrapped text, and only once the socket has
    // taken the frame.
    m_global.relay.OnSent(line);
    return SendResult::kSent;
}

void CNetThread::OnSendQueue(int error) {
    // The lines stay queued; OnConnected posts a new request when the connection stands.
    if (m_global.connState == kConnConnecting) return;
    m_pSocket->OnSend(error);
    if (error != 0) {
        m_global.connState = kConnDropped;
        PostToSelf(NET_CMD_CONNECT);
        return;
    }
    CString line;
    while (PopOutbound(line)) {
        switch (SendLine(line)) {
            case SendResult::kSent:
                break;
            case SendResult::kWouldBlock: {
                CSectionLock lock(m_global.csOutbound);
                // Back to the front, so the blocked line is still sent before those queued after
                // it.
                m_global.outbound.PushFront(line);
                return;  // the socket's FD_WRITE resumes the queue
            }
            case SendResult::kFailed:
                // The request is only queued here, so the lines are back in the outbound queue
                // before Connect runs.
                PostToSelf(NET_CMD_CONNECT);
                RequeueOutbound(line);
                return;
        }
    }
}

void CNetThread::RequeueOutbound(const CString& failed) {
    CSectionLock lock(m_global.csOutbound);
    std::deque<CString> kept;
    CString line;
    // Keeps the oldest non-empty lines up to the limit and drops the rest. The failed line goes
    // ahead of them and is not counted: with F failed and A, "", B queued, the result is F, A, B
    // if the limit is at least 2.
    while (static_cast<int>(kept.size()) < kRequeueKeep && m_global.outbound.PopFront(line)) {
        if (!line.IsEmpty()) kept.push_back(line);
    }
    m_global.outbound.RemoveAll();
    if (!failed.IsEmpty()) m_global.outbound.PushBack(failed);
    for (const CString& l : kept) m_global.outbound.PushBack(l);
}
