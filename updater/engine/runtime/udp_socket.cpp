/*
 * Runs a UDP socket on completion callbacks. Open creates the socket and queues work that posts
 * the receives; a good completion hands its datagram on and posts the same context again, while
 * each send has a context of its own. The state goes from idle through opening and open to ended,
 * with closing in between after Close, and compare-exchange picks the one thread that ends it.
 * Pending operations together hold one reference, and Fail turns the first error or abort into a
 * single OnClosed.
 */
#include "updater/engine/runtime/udp_socket.h"

#include <algorithm>
#include <cstring>

#include "platform/thread/pool.h"
#include "updater/engine/runtime/pools.h"

namespace updater {

namespace {

constexpr uint32_t kUdpKind = 4;

// A socket that was closed meanwhile answers like an operation the close
// aborted: every path of a closed socket then ends with the same reason.
HRESULT Fold(DWORD status) {
    if (status == WSAENOTSOCK) status = ERROR_OPERATION_ABORTED;
    return HResultFromWin32(static_cast<int>(status));
}

// Only the header is zeroed, not the data behind it. A pool may hand out a larger element than
// asked, so room reports what really fits; without a pool it is exactly dataBytes.
UdpContext* NewUdpContext(uint32_t dataBytes, uint32_t* room) {
    SizePool* pool = nullptr;
    uint32_t asked = kUdpHeader + dataBytes;
    auto* ctx = static_cast<UdpContext*>(PoolSeries::Get()->Alloc(asked, &pool));
    if (!ctx) return nullptr;
    std::memset(static_cast<void*>(ctx), 0, sizeof(UdpContext));
    ctx->pool = pool;
    ctx->kind = kUdpKind;
    ctx->addressLength = 16;
    if (room) *room = (pool ? pool->ElementSize() : asked) - kUdpHeader;
    return ctx;
}

void FreeContext(IoContext* ctx) {
    PoolSeries::Release(ctx->pool, ctx);
}

char* DataOf(UdpContext* ctx) {
    return reinterpret_cast<char*>(ctx) + kUdpHeader;
}

}  // namespace

char* AllocUdpSendContext(uint32_t length) {
    UdpContext* ctx = NewUdpContext(length, nullptr);
    return ctx ? DataOf(ctx) : nullptr;
}

void FreeUdpSendContext(char* data) {
    if (data) FreeContext(reinterpret_cast<UdpContext*>(data - kUdpHeader));
}

UdpSocket::UdpSocket() = default;

UdpSocket::~UdpSocket() {
    CloseSocket();
}

// All pending operations share one reference, taken on the step from 0 to 1 and given back on the
// step to 0. The caller needs a reference of its own at the first step.
void UdpSocket::AddPending() {
    if (pending_.fetch_add(1) == 0) AddRef();
}

// Can give up the last reference, so a caller without one of its own must not touch the object
// afterwards.
void UdpSocket::DropPending() {
    if (pending_.fetch_sub(1) == 1) Release();
}

platform::CompletionUdpSocketPtr UdpSocket::GetSocket() {
    SpinLockGuard g(socketLock_);
    return socket_;
}

// The pointer is taken out under the lock and closed outside it: a second caller finds nothing to
// close, and threads in GetSocket do not spin through Close.
void UdpSocket::CloseSocket() {
    platform::CompletionUdpSocketPtr s;
    {
        SpinLockGuard g(socketLock_);
        s = std::move(socket_);
    }
    if (s) s->Close();
}

int UdpSocket::OutstandingReceives() const {
    return receives_.load();
}

HRESULT UdpSocket::Open(const SocketAddress* local, int receives) {
    int32_t expected = UDP_IDLE;
    if (!state_.compare_exchange_strong(expected, UDP_OPENING)) return E_ACCESSDENIED;
    DWORD error = 0;
    platform::CompletionUdpSocketPtr s =
        platform::CompletionUdpSocket::Create(local ? *local : SocketAddress{}, &error);
    if (!s) {
        state_ = UDP_IDLE;
        return Fold(error ? error : WSAENOBUFS);
    }
    local_ = s->LocalEndpoint();
    {
        SpinLockGuard g(socketLock_);
        socket_ = std::move(s);
    }
    // Set after socket_, so a thread that sees UDP_OPEN does not look for the socket too early.
    state_ = UDP_OPEN;
    int count = std::clamp(receives, 1, 64);
    AddPending();  // the work item that starts the receives
    AddRef();
    if (platform::QueueWork([this, count] {
            StartReceives(count);
            DropPending();
            Release();
        }))
        return S_OK;
    HRESULT hr = HResultFromLastError();
    Release();
    CloseSocket();
    state_ = UDP_IDLE;
    DropPending();
    return Failed(hr) ? hr : E_OUTOFMEMORY;
}

void UdpSocket::StartReceives(int count) {
    for (int i = 0; i < count && state_.load() == UDP_OPEN; ++i) {
        uint32_t room = 0;
        UdpContext* ctx = NewUdpContext(kMaxDatagram, &room);
        if (!ctx) {
            Fail(E_OUTOFMEMORY);
            return;
        }
        ctx->owner = this;
        ctx->buffer = DataOf(ctx);
        ctx->length = room;
        // Counted before posting, since the completion may run on another thread at once.
        AddPending();
        PostReceive(ctx);
    }
}

void UdpSocket::PostReceive(UdpContext* ctx) {
    platform::CompletionUdpSocketPtr s = GetSocket();
    receives_.fetch_add(1);
    DWORD error = s ? s->ReceiveFrom(ctx->buffer, ctx->length, &ctx->peer, &UdpSocket::OnReceiveDone, ctx)
                    : ERROR_OPERATION_ABORTED;
    if (error) {
        receives_.fetch_sub(1);
        // The context and the count are given back here when the receive could not start.
        // DropPending comes last because it may release the object.
        Fail(Fold(error));
        FreeContext(ctx);
        DropPending();
    }
}

void UdpSocket::OnReceiveDone(void* context, DWORD status, uint32_t bytes) {
    auto* ctx = static_cast<UdpContext*>(context);
    auto* self = static_cast<UdpSocket*>(ctx->owner);
    self->receives_.fetch_sub(1);
    ctx->status = Fold(status);
    ctx->bytes = bytes;
    // A cut datagram is still delivered with the bytes that arrived, and the socket goes on; other
    // errors end it.
    if (ctx->status != S_OK && ctx->status != kCutDatagram) {
        self->Fail(ctx->status);
        FreeContext(ctx);
        self->DropPending();
        return;
    }
    if (bytes > 0) self->OnDatagram(ctx->peer, ctx->buffer, static_cast<int>(bytes));
    // The same context and its pending count go round again, so the buffer given to OnDatagram is
    // good only during that call.
    self->PostReceive(ctx);
}

HRESULT UdpSocket::SendTo(const SocketAddress* to, const void* data, int length, int32_t user1, int32_t user2,
                          uint32_t flags) {
    if (state_.load() != UDP_OPEN) return E_FAIL;
    if (!data || length <= 0) return S_FALSE;
    if (!to || length > kMaxDatagram) return E_INVALIDARG;
    UdpContext* ctx;
    if (flags & SEND_IN_CONTEXT) {
        ctx = reinterpret_cast<UdpContext*>(const_cast<char*>(static_cast<const char*>(data)) - kUdpHeader);
        ctx->flags = flags;
        ctx->buffer = const_cast<char*>(static_cast<const char*>(data));
    } else if (flags & SEND_NO_COPY) {
        ctx = NewUdpContext(0, nullptr);
        if (!ctx) return E_OUTOFMEMORY;
        // SEND_OWNED makes SendCompleted free the context; the bytes stay the caller's and must
        // last until then.
        ctx->flags = flags | SEND_IN_CONTEXT | SEND_OWNED;
        ctx->buffer = const_cast<char*>(static_cast<const char*>(data));
    } else {
        ctx = NewUdpContext(static_cast<uint32_t>(length), nullptr);
        if (!ctx) return E_OUTOFMEMORY;
        ctx->flags = flags | SEND_IN_CONTEXT | SEND_OWNED;
        ctx->buffer = DataOf(ctx);
        std::memcpy(ctx->buffer, data, static_cast<size_t>(length));
    }
    ctx->owner = this;
    ctx->kind = kUdpKind;
    ctx->length = static_cast<uint32_t>(length);
    ctx->user1 = user1;
    ctx->user2 = user2;
    ctx->addressLength = 16;
    ctx->peer = *to;
    AddPending();
    platform::CompletionUdpSocketPtr s = GetSocket();
    DWORD error = s ? s->SendTo(*to, ctx->buffer, ctx->length, &UdpSocket::OnSendDone, ctx) : ERROR_OPERATION_ABORTED;
    if (!error) return S_OK;
    // Tests the caller's flags, not ctx->flags, which carry the bit for contexts made here too.
    // After an error a context the caller brought stays with the caller, SEND_OWNED or not.
    if ((flags & SEND_IN_CONTEXT) == 0) FreeContext(ctx);
    DropPending();
    return Fold(error);
}

void UdpSocket::OnSendDone(void* context, DWORD status, uint32_t bytes) {
    auto* ctx = static_cast<UdpContext*>(context);
    ctx->status = Fold(status);
    ctx->bytes = bytes;
    static_cast<UdpSocket*>(ctx->owner)->SendCompleted(ctx);
}

void UdpSocket::SendCompleted(UdpContext* ctx) {
    HRESULT status = ctx->status;
    if (ctx->flags & SEND_NOTIFY)
        OnSent(ctx->peer, ctx->buffer, static_cast<int>(ctx->length), ctx->user1, ctx->user2, status);
    if (ctx->flags & SEND_OWNED) FreeContext(ctx);
    if (Failed(status)) Fail(status);
    DropPending();
}

// OnClosed does not come from here but from Fail, once an aborted operation completes. When the
// exchange fails, expected holds the state that was found, which picks the answer.
HRESULT UdpSocket::Close() {
    int32_t expected = UDP_OPEN;
    if (state_.compare_exchange_strong(expected, UDP_CLOSING)) {
        CloseSocket();
        return S_OK;
    }
    return expected == UDP_OPENING ? E_ACCESSDENIED : S_FALSE;
}

void UdpSocket::Fail(HRESULT reason) {
    // The exchange to UDP_ENDED succeeds once, so the first reason wins and later failures fall
    // through.
    for (int32_t s = state_.load(); s == UDP_OPEN || s == UDP_CLOSING;) {
        if (state_.compare_exchange_weak(s, UDP_ENDED)) {
            CloseSocket();
            OnClosed(reason);
            return;
        }
    }
}

HRESULT UdpSocket::SetConnReset(bool /*enable*/) {
    return state_.load() == UDP_OPEN ? S_OK : E_FAIL;
}

}  // namespace updater
