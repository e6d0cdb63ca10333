#include "client/core/lobby_relay.h"

#include "client/core/global.h"
#include "client/core/line_number.h"
#include "platform/base/clock.h"
#include "platform/net/async_socket.h"
#include "platform/thread/message.h"
#include "shared/protocol/field_splitter.h"
#include "shared/protocol/keyword_tables.h"

namespace {

constexpr char kNoPacket[] = "NoPacket";

// The field that names the user, read wide: a number past the int range is
// nobody's id.
long long UserField(const CString& line, int index) {
    return LineAtoll(GetField(line, index, "|").view());
}

bool IsWalkingWord(int place) {
    return place == 1 || place == 2;
}
bool IsMoveTypeWord(int place) {
    return place >= 1 && place <= 4;
}

}  // namespace

int CLobbyRelay::FindWord(const CString& word) const {
    return FindRoomWord(word);
}

void CLobbyRelay::ClearAwaitedLocked() {
    m_strAwaitedWord = kNoPacket;
    m_pGlobal->relayQueue.RemoveAll();
}

void CLobbyRelay::ExpireLocked() {
    if (m_strAwaitedWord.IsEmpty() || m_strAwaitedWord == kNoPacket) return;
    if (GetTickCount64() - m_awaitSinceMs >= kEchoWaitMs) ClearAwaitedLocked();
}

void CLobbyRelay::Reset() {
    if (!m_pGlobal) return;
    CSectionLock lock(m_pGlobal->csOutbound);
    ClearAwaitedLocked();
}

CString CLobbyRelay::AwaitedWord() const {
    if (!m_pGlobal) return m_strAwaitedWord;
    CSectionLock lock(m_pGlobal->csOutbound);
    return m_strAwaitedWord;
}

CString CLobbyRelay::LastSentWord() const {
    if (!m_pGlobal) return m_strLastSentWord;
    CSectionLock lock(m_pGlobal->csOutbound);
    return m_strLastSentWord;
}

CString CLobbyRelay::WrapOutgoing(const CString& line) {
    if (!m_pGlobal) return CString();
    StructGlobal& g = *m_pGlobal;
    CString word = GetField(line, 0, "|");
    int place = FindWord(word);
    {
        CSectionLock lock(g.csOutbound);
        ExpireLocked();
        if (m_strAwaitedWord != kNoPacket && IsWalkingWord(place)) {
            if (g.relayQueue.GetCount() <= kMaxHeld) {
                g.relayQueue.PushBack(line);
                return CString();
            }
            g.relayQueue.RemoveAll();  // too many held: drop them and send this one
        }
        // The seat asked for last is asked for once; a refusal or another
        // move-type request in between lets the next SitDown go.
        if (word == "SitDown" && m_strLastSentWord == "SitDown") return CString();
    }
    CString text;
    if (word == "Login" || word == "Register" || word == "Heartbeat" || word == "AddMoney" ||
        word == "TableMatchMsg" || word == "LobbyGetUserGold") {
        text.Format("{99999|%s}", (LPCTSTR)line);
    } else if (word == "Check" || word == "AskEMoney" || word == "BuyGameMoney") {
        text.Format("{88888|%s}", (LPCTSTR)line);
    } else if (word == "ExitServer") {
        CString target = GetField(line, 3, "|");
        text.Format("{%s|%s}", (LPCTSTR)target, (LPCTSTR)line);
    } else {
        int roomId;
        {
            CSectionLock lock(g.csState);
            roomId = g.roomState.roomId;
        }
        text.Format("{%d|%s}", roomId, (LPCTSTR)line);
    }
    return text;
}

void CLobbyRelay::OnSent(const CString& line) {
    if (!m_pGlobal) return;
    StructGlobal& g = *m_pGlobal;
    if (UserField(line, 2) != g.account.userId) return;
    CString word = GetField(line, 0, "|");
    CSectionLock lock(g.csOutbound);
    if (IsMoveTypeWord(FindWord(word))) {
        m_strAwaitedWord = word;
        m_strLastSentWord = word;
        m_awaitSinceMs = GetTickCount64();
    } else {
        // No echo is awaited any more, so the held walking requests go too.
        ClearAwaitedLocked();
    }
}

void CLobbyRelay::OnRoomLine(const CString& line) {
    if (!m_pGlobal) return;
    StructGlobal& g = *m_pGlobal;
    CString word = GetField(line, 0, "|");
    const bool refused = GetField(line, 1, "|") == "2";
    CString kept;
    {
        CSectionLock lock(g.csOutbound);
        // A refused SitDown is the player's own: the seat may be tried again.
        if (refused && word == "SitDown" && m_strLastSentWord == "SitDown") m_strLastSentWord.Empty();
        if (m_strAwaitedWord.IsEmpty() || m_strAwaitedWord == kNoPacket || word != m_strAwaitedWord) return;
        if (refused) {
            // The server refused the awaited request: what was held after it is void.
            ClearAwaitedLocked();
            return;
        }
        if (UserField(line, 2) != g.account.userId) return;
        m_strAwaitedWord = kNoPacket;
        while (g.relayQueue.PopFront(kept)) {
        }
    }
    if (kept.IsEmpty()) return;
    {
        CSectionLock lock(g.csOutbound);
        g.outbound.PushBack(kept);
    }
    PostThreadMessage(g.netThreadId.load(), platform::kSocketNotifyMessage, 0, FD_WRITE);
}
