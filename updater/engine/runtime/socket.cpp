/*
 * Runs TCP connections and a listener on completion operations, with results delivered on pool
 * threads through virtual events. A connection goes from Connect or Attach to a loop in which one
 * receive context is issued, completed, handed to OnData, refitted by PrepareReceive and issued
 * again; sends run beside it, each with its own context. The atomic state decides who ends a
 * connection: Shutdown tells its caller the previous state, and that answer settles whether
 * OnClosed is called. The listener keeps a number of accepts posted, reuses each accept context
 * for the next accept, and waits in Stop for their count to drain. Start and Stop may follow each
 * other repeatedly on one listener, while a connection that has reached closed is not reopened.
 */
#include "updater/engine/runtime/socket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/thread/pool.h"

namespace updater {

namespace {

enum ContextKind : uint32_t { kReceiveKind = 1, kSendKind = 2, kAcceptKind = 3 };

// How long the high water mark must go without rising before PrepareReceive considers a smaller
// buffer.
constexpr uint32_t kShrinkWindowMs = 10000;
// Largest block a streamed body grows the receive buffer to.
constexpr uint32_t kStreamReceiveBlock = 262144;
constexpr HRESULT kShortSend = static_cast<HRESULT>(0x80072746);  // connection reset

// A socket that was closed meanwhile answers like an operation the close
// aborted: every path of a closed socket then ends with the same reason.
HRESULT Fold(DWORD status) {
    if (status == WSAENOTSOCK) status = ERROR_OPERATION_ABORTED;
    return HResultFromWin32(static_cast<int>(status));
}

// The data area begins at a fixed distance behind the context, so Receive can get back from a data
// pointer to its context by subtracting the same kReceiveHeader.
char* DataOf(ReceiveContext* ctx) {
    return reinterpret_cast<char*>(ctx) + kReceiveHeader;
}

// Only the header is zeroed; the data area keeps whatever the block held. With dataBytes 0 the
// block is a bare header, which Send uses when the data stays in the caller's buffer.
SendContext* NewSendContext(uint32_t dataBytes) {
    SizePool* pool = nullptr;
    auto* ctx = static_cast<SendContext*>(PoolSeries::Get()->Alloc(kSendHeader + dataBytes, &pool));
    if (!ctx) return nullptr;
    std::memset(static_cast<void*>(ctx), 0, sizeof(SendContext));
    ctx->pool = pool;
    ctx->kind = kSendKind;
    return ctx;
}

void FreeContext(IoContext* ctx) {
    PoolSeries::Release(ctx->pool, ctx);
}

}  // namespace

char* AllocSendContext(uint32_t length) {
    SendContext* ctx = NewSendContext(length);
    return ctx ? reinterpret_cast<char*>(ctx) + kSendHeader : nullptr;
}

// The pointer must be exactly the one AllocSendContext returned, because the context is found by
// stepping back kSendHeader bytes. Null is accepted.
void FreeSendContext(char* data) {
    if (data) FreeContext(reinterpret_cast<SendContext*>(data - kSendHeader));
}

// ---------------------------------------------------------------------------
// SocketConnection

SocketConnection::SocketConnection() = default;

// Outstanding operations hold a reference through AddPending, so none is left when this runs; only
// a socket that was never closed remains to be closed.
SocketConnection::~SocketConnection() {
    CloseSocket();
}

// The operations share a single reference: the step from 0 to 1 takes it and the step from 1 to 0
// returns it. With a receive and two sends outstanding, pending_ is 3 but only one reference is
// held.
void SocketConnection::AddPending() {
    if (pending_.fetch_add(1) == 0) AddRef();
}

// May destroy the object, so callers make this their last access to it.
void SocketConnection::DropPending() {
    if (pending_.fetch_sub(1) == 1) Release();
}

// Moves the handle out under the spin lock, so that CloseSocket can call Close after the lock has
// been released.
SocketHandle SocketConnection::TakeSocket() {
    SpinLockGuard g(socketLock_);
    return std::move(socket_);
}

// Returns a copy of the handle, so the caller can start an operation without the lock even if
// another thread takes the socket away meanwhile. Callers treat an empty handle as an aborted
// operation.
SocketHandle SocketConnection::GetSocket() {
    SpinLockGuard g(socketLock_);
    return socket_;
}

void SocketConnection::CloseSocket() {
    if (SocketHandle s = TakeSocket()) s->Close();
}

ReceiveContext* SocketConnection::AllocReceive(uint32_t capacity) {
    SizePool* pool = nullptr;
    uint32_t asked = capacity + kReceiveHeader;
    auto* ctx = static_cast<ReceiveContext*>(PoolSeries::Get()->Alloc(asked, &pool));
    if (!ctx) return nullptr;
    std::memset(static_cast<void*>(ctx), 0, sizeof(ReceiveContext));
    ctx->pool = pool;
    ctx->owner = this;
    ctx->kind = kReceiveKind;
    // Uses the whole pool element, not just what was asked for. A request for 8136 bytes asks for
    // 8192 with the header; from an element of that size the capacity is 8136 again, from a larger
    // one it grows accordingly.
    ctx->capacity = (pool ? pool->ElementSize() : asked) - kReceiveHeader;
    ctx->windowStart = GetTickCount();
    receiveCapacity_ = ctx->capacity;
    return ctx;
}

void SocketConnection::FreeReceive(ReceiveContext* ctx) {
    FreeContext(ctx);
}

HRESULT SocketConnection::ConnectTo(uint32_t ip, uint16_t port) {
    SocketAddress remote{ip, port};
    return Connect(&remote, nullptr);
}

// Moves idle to opening to connecting and returns as soon as the connect is queued; its result
// arrives in OnConnected. A failure returned from here puts the state back to idle, so Connect can
// be called again, and no event is raised for it.
HRESULT SocketConnection::Connect(const SocketAddress* remote, const SocketAddress* local) {
    if (!remote) return E_INVALIDARG;
    int32_t expected = SOCKET_IDLE;
    if (!state_.compare_exchange_strong(expected, SOCKET_OPENING)) return E_ACCESSDENIED;
    remote_ = *remote;
    local_ = local ? *local : SocketAddress{};

    DWORD error = 0;
    SocketHandle s = platform::CompletionSocket::Create(&error);
    if (s) error = s->Bind(local_);
    if (!s || error) {
        if (s) s->Close();
        state_ = SOCKET_IDLE;
        return Fold(error ? error : WSAENOBUFS);
    }
    {
        SpinLockGuard g(socketLock_);
        socket_ = std::move(s);
    }
    state_ = SOCKET_CONNECTING;
    ReceiveContext* ctx = AllocReceive(kFirstReceiveBlock - kReceiveHeader);
    HRESULT hr = E_OUTOFMEMORY;
    if (ctx) {
        // Counts the connect as outstanding. The same context and the same count later carry over
        // to the first receive.
        AddPending();
        // The connect is issued from the pool so that a failure to start it
        // never runs OnConnected inside the caller (who may hold its own lock).
        AddRef();
        if (platform::QueueWork([this, ctx] {
                StartConnect(ctx);
                // The queued work has its own reference because StartConnect can end the
                // connection and drop the pending one while still running in this object.
                Release();
            }))
            return S_OK;
        // Read before Release, which could overwrite the thread's last error.
        hr = HResultFromLastError();
        if (Succeeded(hr)) hr = E_OUTOFMEMORY;
        Release();
        FreeReceive(ctx);
    }
    CloseSocket();
    state_ = SOCKET_IDLE;
    // Comes after the state is reset, since it may give up the last reference.
    if (ctx) DropPending();
    return hr;
}

// A connect that cannot be started goes through ConnectCompleted like one that failed later, so
// the derived class hears of both through OnConnected.
void SocketConnection::StartConnect(ReceiveContext* ctx) {
    SocketHandle s = GetSocket();
    DWORD error = s ? s->Connect(remote_, &SocketConnection::OnConnectDone, ctx) : ERROR_OPERATION_ABORTED;
    if (error) {
        ctx->status = Fold(error);
        ctx->bytes = 0;
        ConnectCompleted(ctx);
    }
}

void SocketConnection::OnConnectDone(void* context, DWORD status, uint32_t bytes) {
    auto* ctx = static_cast<ReceiveContext*>(context);
    ctx->status = Fold(status);
    ctx->bytes = bytes;
    static_cast<SocketConnection*>(ctx->owner)->ConnectCompleted(ctx);
}

// Reports the result, then either turns the connect context into the first receive or ends the
// connection. This ending does not call OnClosed: a failed connect is known from OnConnected, and
// a false return is the derived class's own choice.
void SocketConnection::ConnectCompleted(ReceiveContext* ctx) {
    HRESULT status = ctx->status;
    if (status == S_OK) {
        if (SocketHandle s = GetSocket()) local_ = s->LocalEndpoint();
        int32_t expected = SOCKET_CONNECTING;
        // Fails when Close moved the state to closing while the connect was completing. The
        // connect is then reported as E_ABORT although the network side succeeded.
        if (!state_.compare_exchange_strong(expected, SOCKET_OPEN)) status = E_ABORT;
    }
    bool keep = OnConnected(status);
    if (!keep || Failed(status)) {
        Shutdown(false);
        FreeReceive(ctx);
        DropPending();
        return;
    }
    ctx->highWater = 0;
    ctx->windowStart = GetTickCount();
    ctx->kept = 0;
    IssueReceive(ctx);
}

// Goes straight from idle to open, without OnConnected. The state is open and the socket stored
// before OnAttach runs, so OnAttach can already send. If it returns false or no buffer can be had,
// the socket is closed and E_FAIL returned without OnClosed.
HRESULT SocketConnection::Attach(SocketHandle socket, const SocketAddress& local,
                                 const SocketAddress& remote) {
    if (!socket) return E_INVALIDARG;
    int32_t expected = SOCKET_IDLE;
    if (!state_.compare_exchange_strong(expected, SOCKET_OPEN)) return E_ACCESSDENIED;
    local_ = local;
    remote_ = remote;
    {
        SpinLockGuard g(socketLock_);
        socket_ = std::move(socket);
    }
    ReceiveContext* ctx = nullptr;
    if (OnAttach()) ctx = AllocReceive(kFirstReceiveBlock - kReceiveHeader);
    if (!ctx) {
        Shutdown(false);
        return E_FAIL;
    }
    AddPending();
    IssueReceive(ctx);
    return S_OK;
}

// Receives behind the kept bytes. With capacity 8136 and 100 bytes kept, 8036 are asked for.
// PrepareReceive leaves room for at least one byte, which matters because a completion with 0
// bytes is read as the peer's close.
void SocketConnection::IssueReceive(ReceiveContext* ctx) {
    ctx->buffer = DataOf(ctx) + ctx->kept;
    ctx->length = ctx->capacity - ctx->kept;
    ctx->status = 0;
    ctx->bytes = 0;
    SocketHandle s = GetSocket();
    DWORD error =
        s ? s->Receive(ctx->buffer, ctx->length, &SocketConnection::OnReceiveDone, ctx) : ERROR_OPERATION_ABORTED;
    if (error) EndReceive(ctx, Fold(error));
}

void SocketConnection::EndReceive(ReceiveContext* ctx, HRESULT reason) {
    int32_t previous = Shutdown(false);
    // Only the caller that moved the state out of open or closing reports the end. If a failed
    // send did so first, Shutdown returns closed here and OnClosed is not called a second time.
    if (previous == SOCKET_OPEN || previous == SOCKET_CLOSING) OnClosed(reason);
    FreeReceive(ctx);
    DropPending();
}

void SocketConnection::OnReceiveDone(void* context, DWORD status, uint32_t bytes) {
    auto* ctx = static_cast<ReceiveContext*>(context);
    ctx->status = Fold(status);
    ctx->bytes = bytes;
    static_cast<SocketConnection*>(ctx->owner)->ReceiveCompleted(ctx);
}

void SocketConnection::ReceiveCompleted(ReceiveContext* ctx) {
    if (ctx->status != S_OK || ctx->bytes == 0) {
        EndReceive(ctx, ctx->status);  // 0: the peer closed in order
        return;
    }
    // OnData sees the kept bytes and the new ones as one run: 100 kept and 400 received give 500
    // bytes from the start of the data area.
    uint32_t held = ctx->kept + ctx->bytes;
    int keep = OnData(DataOf(ctx), static_cast<int>(held));
    // The context must not be touched after this point, since another thread may already have
    // passed it to Receive. Its pending count stays, so the connection lives while the buffer is
    // held.
    if (keep < 0) return;  // held: the derived class calls Receive
    ReceiveContext* next = PrepareReceive(ctx, held, static_cast<uint32_t>(keep));
    if (!next) {
        // PrepareReceive leaves the old context alive when it returns null, so it can still be
        // freed here.
        EndReceive(ctx, E_OUTOFMEMORY);
        return;
    }
    IssueReceive(next);
}

// The context is found from the pointer, so it must be exactly the one OnData was given. A
// negative count keeps nothing. Beyond the null check the result is S_OK even on failure, because
// the failure is reported through OnClosed; on the two error paths here that call runs on the
// caller's thread.
HRESULT SocketConnection::Receive(char* buffer, int kept) {
    if (!buffer) return E_INVALIDARG;
    auto* ctx = reinterpret_cast<ReceiveContext*>(buffer - kReceiveHeader);
    uint32_t held = ctx->kept + ctx->bytes;
    ReceiveContext* next = PrepareReceive(ctx, held, static_cast<uint32_t>(std::max(kept, 0)));
    if (!next) {
        EndReceive(ctx, E_OUTOFMEMORY);
        return S_OK;
    }
    AddRef();
    // Issued from the pool, so a receive that cannot be started calls OnClosed there and not
    // inside the caller.
    if (platform::QueueWork([this, next] {
            IssueReceive(next);
            Release();
        }))
        return S_OK;
    HRESULT hr = HResultFromLastError();
    Release();
    EndReceive(next, Failed(hr) ? hr : E_OUTOFMEMORY);
    return S_OK;
}

// Chooses the buffer for the next receive: it keeps the last bytes, grows when full and shrinks
// after a quiet spell. It returns the context to use from now on and has freed the old one if that
// differs. Null means that kept bytes needed a larger buffer and none could be had; the old
// context then still belongs to the caller.
ReceiveContext* SocketConnection::PrepareReceive(ReceiveContext* ctx, uint32_t held, uint32_t kept) {
    uint32_t capacity = ctx->capacity;
    // The count comes from the derived class; more than is held would put the source of the move
    // before the data area.
    kept = std::min(kept, held);
    ctx->bytes = 0;
    if (kept == held && held == capacity) {
        // Full and nothing consumed: double rather than overrun.
        ReceiveContext* bigger = AllocReceive(2 * capacity);
        if (!bigger) return nullptr;
        std::memcpy(DataOf(bigger), DataOf(ctx), held);
        bigger->kept = held;
        bigger->highWater = ctx->highWater;
        bigger->windowStart = ctx->windowStart;
        FreeReceive(ctx);
        return bigger;
    }
    if (kept > 0) {
        // Source and target can overlap: with 500 held and 300 kept, bytes 200 to 499 move to 0 to
        // 299. Returning here leaves the high water mark and the window alone.
        std::memmove(DataOf(ctx), DataOf(ctx) + (held - kept), kept);
        ctx->kept = kept;
        return ctx;
    }
    ctx->kept = 0;
    // From 8136 the next request is 16272; near the limit it is cut to 262088, which makes a block
    // of 262144 with its header. If the allocation fails, the present buffer still serves and the
    // rules below apply.
    if (held == capacity && capacity + kReceiveHeader < kStreamReceiveBlock) {
        // A receive that filled the buffer although every byte is consumed
        // means a stream is waiting: take it in larger pieces. The shrink
        // rule below gives the room back once the stream slows down.
        ReceiveContext* bigger = AllocReceive(std::min(2 * capacity, kStreamReceiveBlock - kReceiveHeader));
        if (bigger) {
            bigger->kept = 0;
            bigger->highWater = static_cast<int32_t>(held);
            bigger->windowStart = GetTickCount();
            FreeReceive(ctx);
            return bigger;
        }
    }
    uint32_t now = GetTickCount();
    // Each new maximum restarts the window, so the time below counts from the last rise and not
    // from the first receive.
    if (static_cast<int32_t>(held) > ctx->highWater) {
        ctx->highWater = static_cast<int32_t>(held);
        ctx->windowStart = now;
        return ctx;
    }
    // The unsigned difference stays correct when GetTickCount wraps. The check runs only when a
    // receive has been consumed, so an idle connection keeps its buffer until data arrives.
    if (now - ctx->windowStart > kShrinkWindowMs) {
        const uint32_t first = kFirstReceiveBlock - kReceiveHeader;
        uint32_t high = static_cast<uint32_t>(ctx->highWater);
        if (capacity > first && capacity > high + 512) {
            // Never below the first size: a smaller buffer could not grow again
            // while every byte is consumed.
            uint32_t c = std::max(PoolSizeClass(high + kReceiveHeader) - kReceiveHeader, first);
            // A gain of 256 bytes or less is not worth a new block. With capacity 16272 and a high
            // water mark of 1000, c is raised to 8136 and the buffer is replaced. Nothing has to
            // be copied, since no bytes are kept on this path.
            if (capacity > c + 256) {
                ReceiveContext* smaller = AllocReceive(c);
                if (smaller) {
                    FreeReceive(ctx);
                    ctx = smaller;
                }
            }
        }
        // The new window starts from the current amount, not from 0.
        ctx->highWater = static_cast<int32_t>(held);
        ctx->windowStart = now;
    }
    return ctx;
}

// Starts one send and returns; S_OK means only that it is under way. The data is copied into a new
// context by default, left in the caller's buffer with SEND_NO_COPY, or already lies in a context
// with SEND_IN_CONTEXT, which wins if both are set. Empty data gives S_FALSE and no OnSent.
HRESULT SocketConnection::Send(const void* data, int length, int32_t user1, int32_t user2, uint32_t flags) {
    if (state_.load() != SOCKET_OPEN) return E_FAIL;
    if (!data || length <= 0) return S_FALSE;
    SendContext* ctx;
    if (flags & SEND_IN_CONTEXT) {
        ctx = reinterpret_cast<SendContext*>(const_cast<char*>(static_cast<const char*>(data)) - kSendHeader);
        ctx->flags = flags;
        ctx->buffer = const_cast<char*>(static_cast<const char*>(data));
    } else if (flags & SEND_NO_COPY) {
        // The context holds no data, so the caller's buffer must stay valid and unchanged until
        // the send completes. SEND_NOTIFY is how the caller learns of that.
        ctx = NewSendContext(0);
        if (!ctx) return E_OUTOFMEMORY;
        // Contexts made here are freed on completion whether or not the caller passed SEND_OWNED.
        ctx->flags = flags | SEND_IN_CONTEXT | SEND_OWNED;
        ctx->buffer = const_cast<char*>(static_cast<const char*>(data));
    } else {
        ctx = NewSendContext(static_cast<uint32_t>(length));
        if (!ctx) return E_OUTOFMEMORY;
        ctx->flags = flags | SEND_IN_CONTEXT | SEND_OWNED;
        ctx->buffer = reinterpret_cast<char*>(ctx) + kSendHeader;
        std::memcpy(ctx->buffer, data, static_cast<size_t>(length));
    }
    ctx->owner = this;
    ctx->kind = kSendKind;
    ctx->length = static_cast<uint32_t>(length);
    ctx->user1 = user1;
    ctx->user2 = user2;
    ctx->status = 0;
    ctx->bytes = 0;
    // Counted before the send is issued, because the completion may run on another thread and drop
    // the count before Send returns.
    AddPending();
    SocketHandle s = GetSocket();
    DWORD error = s ? s->Send(ctx->buffer, ctx->length, &SocketConnection::OnSendDone, ctx) : ERROR_OPERATION_ABORTED;
    if (!error) return S_OK;
    // Tests the caller's flags, not ctx->flags, where SEND_IN_CONTEXT is set in each case. A
    // context the caller supplied stays the caller's after a failed start, even with SEND_OWNED.
    if ((flags & SEND_IN_CONTEXT) == 0) FreeContext(ctx);
    for (int32_t s2 = state_.load(); s2 == SOCKET_CONNECTING || s2 == SOCKET_OPEN;) {
        // Stops at closing, not closed: the receive that the close aborts then finds closing in
        // EndReceive and reports the end. Send itself never calls OnClosed.
        if (state_.compare_exchange_weak(s2, SOCKET_CLOSING)) {
            CloseSocket();  // the outstanding receive then delivers OnClosed
            break;
        }
    }
    DropPending();
    return Fold(error);
}

void SocketConnection::OnSendDone(void* context, DWORD status, uint32_t bytes) {
    auto* ctx = static_cast<SendContext*>(context);
    ctx->status = Fold(status);
    ctx->bytes = bytes;
    static_cast<SocketConnection*>(ctx->owner)->SendCompleted(ctx);
}

// Calls OnSent for failed sends too if SEND_NOTIFY is set; its byte count shows how much went out.
// The context is freed after that, because copied data lies inside it.
void SocketConnection::SendCompleted(SendContext* ctx) {
    HRESULT status = ctx->status;
    // Fewer bytes than asked for leave a gap in the stream, so the connection is ended as if it
    // had been reset.
    if (status == S_OK && ctx->bytes < ctx->length) status = kShortSend;
    if (ctx->flags & SEND_NOTIFY)
        OnSent(ctx->buffer, static_cast<int>(ctx->length), ctx->user1, ctx->user2, ctx->bytes);
    if (ctx->flags & SEND_OWNED) FreeContext(ctx);
    if (Failed(status)) {
        int32_t previous = Shutdown(false);
        if (previous == SOCKET_OPEN || previous == SOCKET_CLOSING) OnClosed(status);
    }
    DropPending();
}

// Starts the end and returns; the outstanding operation reports it later, through OnClosed for an
// open connection and as a failed OnConnected for one still connecting. While opening it is
// refused, because Connect is still storing the socket and sets the next state without a compare.
HRESULT SocketConnection::Close() {
    for (int32_t s = state_.load();;) {
        if (s == SOCKET_OPENING) return E_ACCESSDENIED;
        if (s != SOCKET_CONNECTING && s != SOCKET_OPEN) return S_FALSE;
        if (state_.compare_exchange_weak(s, SOCKET_CLOSING)) {
            CloseSocket();
            return S_OK;
        }
    }
}

// Returns the state it replaced, or the unchanged one if there was nothing to do. From open,
// Shutdown(true) returns open and leaves closing, then Shutdown(false) returns closing and leaves
// closed, and a further call returns closed. Idle and opening are left as they are.
int32_t SocketConnection::Shutdown(bool toClosing) {
    int32_t s = state_.load();
    if (s < SOCKET_CONNECTING) return s;
    while (s <= SOCKET_OPEN || (s == SOCKET_CLOSING && !toClosing)) {
        if (state_.compare_exchange_weak(s, toClosing ? SOCKET_CLOSING : SOCKET_CLOSED)) {
            CloseSocket();
            return s;
        }
    }
    return s;
}

// ---------------------------------------------------------------------------
// SocketListener

SocketListener::SocketListener() {
    PoolSeries::Get()->Start();
    // The accept contexts come from this pool; if there is none, Start takes them from the heap
    // and leaves ctx->pool null.
    pool_ = PoolSeries::Get()->PoolFor(104);
}

SocketListener::~SocketListener() {
    SpinLockGuard g(listenerLock_);
    if (listener_) listener_->Close();
}

platform::CompletionListenerPtr SocketListener::GetListener() {
    SpinLockGuard g(listenerLock_);
    return listener_;
}

HRESULT SocketListener::Listen(uint32_t ip, uint16_t port, int backlog) {
    SocketAddress a{ip, port};
    return Start(&a, backlog);
}

// Takes dotted addresses only and asks no resolver; null or empty text leaves the address 0.
HRESULT SocketListener::Listen(const char* address, uint16_t port, int backlog) {
    SocketAddress a{0, port};
    if (address && *address && !platform::ParseDottedIpv4(address, &a.ip)) return E_INVALIDARG;
    return Start(&a, backlog);
}

HRESULT SocketListener::Start(const SocketAddress* address, int backlog) {
    ScopedLock lock(lock_);
    if (state_.load() != LISTENER_IDLE) return E_ACCESSDENIED;
    state_ = LISTENER_STARTING;
    address_ = address ? *address : SocketAddress{};
    // A backlog below 2 gives one accept, 5 gives 5 and 50000 is cut to 10000.
    target_ = backlog < 2 ? 1 : std::min(backlog, 10000);

    DWORD error = 0;
    platform::CompletionListenerPtr l = platform::CompletionListener::Create(address_, target_, &error);
    if (!l) {
        state_ = LISTENER_IDLE;
        return Fold(error ? error : WSAENOBUFS);
    }
    // Read back from the listener, because with port 0 the system picks the port.
    address_.port = l->LocalEndpoint().port;
    {
        SpinLockGuard g(listenerLock_);
        listener_ = std::move(l);
    }
    // Set before the first accept is posted, since OnAcceptDone refuses sockets in any other state
    // and an accept may complete at once.
    state_ = LISTENER_LISTENING;
    for (;;) {
        // As with a connection's pending count, the outstanding accepts share one reference on the
        // listener.
        if (outstanding_.fetch_add(1) == 0) AddRef();
        int32_t now = outstanding_.load();
        IoContext* ctx = static_cast<IoContext*>(pool_ ? pool_->Alloc() : std::malloc(104));
        HRESULT hr = E_OUTOFMEMORY;
        if (ctx) {
            std::memset(static_cast<void*>(ctx), 0, sizeof(IoContext));
            ctx->owner = this;
            ctx->kind = kAcceptKind;
            ctx->pool = pool_;
            hr = PostAccept(ctx);
        }
        if (Failed(hr)) {
            bool first = now == 1;
            if (ctx)
                ReleaseAccept(ctx);
            else if (outstanding_.fetch_sub(1) == 1)
                Release();
            // With at least one accept already counted the listener stays up and S_FALSE tells of
            // the smaller number. If the very first fails, the start is undone and its error
            // returned.
            if (!first) return S_FALSE;
            platform::CompletionListenerPtr dead;
            {
                SpinLockGuard g(listenerLock_);
                dead = std::move(listener_);
            }
            if (dead) dead->Close();
            state_ = LISTENER_IDLE;
            return hr;
        }
        if (now >= target_) break;
    }
    return S_OK;
}

HRESULT SocketListener::PostAccept(IoContext* ctx) {
    platform::CompletionListenerPtr l = GetListener();
    DWORD error = l ? l->Accept(&SocketListener::OnAcceptDone, ctx) : ERROR_OPERATION_ABORTED;
    return Fold(error);
}

void SocketListener::ReleaseAccept(IoContext* ctx) {
    PoolSeries::Release(ctx->pool, ctx);
    if (outstanding_.fetch_sub(1) == 1) Release();
}

// Offers the socket to CreateConnection, then posts the same context again, so the outstanding
// count stays level. After Stop the new post finds no listener and fails, and ReleaseAccept lowers
// the count; this is what Stop waits for.
void SocketListener::OnAcceptDone(void* context, DWORD status, platform::CompletionSocketPtr accepted) {
    auto* ctx = static_cast<IoContext*>(context);
    auto* self = static_cast<SocketListener*>(ctx->owner);
    // Counts completions, failed ones included; those also count as refused.
    self->accepted_.fetch_add(1);
    bool taken = false;
    if (status == 0 && accepted && self->state_.load() == LISTENER_LISTENING) {
        SocketAddress local = accepted->LocalEndpoint();
        SocketAddress remote = accepted->RemoteEndpoint();
        taken = self->CreateConnection(accepted, local, remote);
    }
    if (!taken) {
        self->refused_.fetch_add(1);
        if (accepted) accepted->Close();
    }
    // Gives up this handle before the next accept, so that it does not keep the socket object
    // alive.
    accepted.reset();
    if (Failed(self->PostAccept(ctx))) self->ReleaseAccept(ctx);
}

// Must not be called with wait from CreateConnection: the accept being handled stays counted until
// that returns, so the wait would not end. The lock is held throughout, which keeps Start out
// until the count has drained.
HRESULT SocketListener::Stop(bool wait) {
    ScopedLock lock(lock_);
    int32_t s = state_.load();
    if (s == LISTENER_STARTING) return E_ACCESSDENIED;
    if (s == LISTENER_IDLE) return S_OK;
    // Set before the listener is closed, so that an accept completing now is refused.
    state_ = LISTENER_STOPPING;
    platform::CompletionListenerPtr l;
    {
        SpinLockGuard g(listenerLock_);
        l = std::move(listener_);
    }
    if (l) l->Close();
    // Real time on purpose: this waits for completions, it is no time-out.
    while (wait && outstanding_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state_ = LISTENER_IDLE;
    return S_OK;
}

// ---------------------------------------------------------------------------

namespace {
std::mutex g_wsaMutex;
int32_t g_wsaStarts = 0;
}  // namespace

// The first call starts the pools and their threads, later ones only count. The mutex is held
// during the start, so a second caller does not return before it is finished.
HRESULT WsaLibrary::Start() {
    std::lock_guard<std::mutex> g(g_wsaMutex);
    if (g_wsaStarts < 1) {
        PoolSeries::Get()->Start();
        platform::IoContext();  // starts the pool threads
        g_wsaStarts = 1;
    } else {
        ++g_wsaStarts;
    }
    return S_OK;
}

int32_t WsaLibrary::StartCount() {
    std::lock_guard<std::mutex> g(g_wsaMutex);
    return g_wsaStarts;
}

// The buffer must hold kEndpointTextSize bytes, although an address alone needs at most 16.
char* FormatIpAddress(char* buffer, uint32_t ip, bool padded) {
    std::snprintf(buffer, kEndpointTextSize, padded ? "%03u.%03u.%03u.%03u" : "%u.%u.%u.%u", ip >> 24,
                  (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return buffer;
}

// The padded form always fills the buffer: 15 characters for the address, a colon, 5 for the port
// and the NUL make 22.
char* FormatEndpoint(char* buffer, uint32_t ip, uint16_t port, bool padded) {
    std::snprintf(buffer, kEndpointTextSize, padded ? "%03u.%03u.%03u.%03u:%05u" : "%u.%u.%u.%u:%u", ip >> 24,
                  (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF, static_cast<unsigned>(port));
    return buffer;
}

uint32_t ResolveHost(const char* text) {
    uint32_t ip = 0;
    if (!text || !*text) return 0xFFFFFFFFu;
    if (platform::ParseDottedIpv4(text, &ip)) return ip;
    return platform::ResolveHostIpv4(text, &ip) ? ip : 0xFFFFFFFFu;
}

// With three addresses and capacity 2 it stores and returns 2. A negative capacity counts as 0.
int GetLocalAddresses(uint32_t* array, int capacity) {
    std::vector<uint32_t> all = platform::LocalIpv4Addresses();
    if (!array) return static_cast<int>(all.size());
    int n = std::min(static_cast<int>(all.size()), std::max(capacity, 0));
    std::copy(all.begin(), all.begin() + n, array);
    return n;
}

// Returns 0 when the machine has no address to report.
uint32_t GetFirstLocalAddress() {
    uint32_t a[10];
    return GetLocalAddresses(a, 10) > 0 ? a[0] : 0;
}

}  // namespace updater
