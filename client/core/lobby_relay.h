// The lobby relay: the last step before a line leaves the client. It gives
// every outgoing line its routing prefix, holds back the player's walking
// requests (Move, BookSeat) while the echo of an earlier move-type request is
// awaited, and does not send a SitDown right after a SitDown (the last sent
// move-type word is SitDown) unless the server refused that one. Its two
// words and the relay queue are used under the outbound lock of
// StructGlobal.
#pragma once

#include <cstdint>

#include "platform/base/cstring.h"

struct StructGlobal;

class CLobbyRelay {
public:
    // An echo not seen within this time is no longer awaited.
    static constexpr uint64_t kEchoWaitMs = 5000;
    // More held walking requests than this are discarded.
    static constexpr size_t kMaxHeld = 5;

    explicit CLobbyRelay(StructGlobal* owner = nullptr) : m_pGlobal(owner) {}
    CLobbyRelay(const CLobbyRelay&) = delete;
    CLobbyRelay& operator=(const CLobbyRelay&) = delete;
    virtual ~CLobbyRelay() = default;

    // The text to frame and send for |line|; empty when nothing is to be sent
    // (the line is held back or suppressed).
    CString WrapOutgoing(const CString& line);
    // After the text of |line| (as it was queued) was written to the socket.
    void OnSent(const CString& line);
    // Each incoming room line, before it is dispatched (state lock held).
    void OnRoomLine(const CString& line);
    // 1-based place of |word| in the room word list; above 4 when it is none
    // of Move, BookSeat, StandUp, SitDown.
    int FindWord(const CString& word) const;
    // Forgets the awaited echo and the held requests: on connect, reconnect
    // and drop.
    void Reset();

    CString AwaitedWord() const;
    CString LastSentWord() const;

    CString m_strAwaitedWord;  // "NoPacket" when no echo is awaited
    CString m_strLastSentWord;

private:
    void ClearAwaitedLocked();
    void ExpireLocked();

    StructGlobal* m_pGlobal;
    uint64_t m_awaitSinceMs = 0;
};
