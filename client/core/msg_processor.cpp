/*
 * Drains the inbound queue on a thread of its own and routes each line by its leading word to the
 * game, hall or room dispatcher. Game and room lines are dispatched under the state lock, hall
 * lines without it. Handlers pass results on through the output operations, which mostly store a
 * line under a lock and then post a message without the text, so the receiver must fetch it from
 * the shared queue. Text that travels in a message itself goes as a heap copy whose ownership
 * moves with the post.
 */
#include "client/core/msg_processor.h"

#include "client/core/line_number.h"
#include "platform/thread/handle.h"
#include "platform/thread/thread.h"
#include "shared/protocol/field_splitter.h"

namespace {

unsigned ThreadEntry(void* argument) {
    static_cast<CMsgProcessor*>(argument)->ThreadLoop();
    return 0;
}

// The client state compares unsigned, so a negative state counts as high.
bool ClientStateAtLeast(const StructGlobal& global, unsigned state) {
    // A state of -1 becomes 4294967295 here and passes every threshold.
    return static_cast<unsigned>(global.clientState.load()) >= state;
}

}  // namespace

CMsgProcessor::CMsgProcessor(StructGlobal& global) : global_(global) {}

CMsgProcessor::~CMsgProcessor() {
    StopThread();
}

// ---------------------------------------------------------------------------
// Thread and dispatch

DWORD CMsgProcessor::StartThread() {
    // A second call while the handle is held starts nothing and returns the same id.
    if (thread_ != nullptr) return threadId_;
    unsigned id = 0;
    uintptr_t handle = _beginthreadex(nullptr, 0, ThreadEntry, this, 0, &id);
    if (handle == 0) return 0;
    thread_ = reinterpret_cast<HANDLE>(handle);
    threadId_ = id;
    return threadId_;
}

void CMsgProcessor::StopThread() {
    if (thread_ == nullptr) return;
    // The loop sees WM_QUIT only when it is back at GetMessage, so a drain in progress first
    // handles the lines still waiting.
    PostThreadMessage(threadId_, WM_QUIT, 0, 0);
    // The thread cannot wait for its own end.
    if (GetCurrentThreadId() != threadId_) WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    threadId_ = 0;
}

DWORD CMsgProcessor::ThreadLoop() {
    for (;;) {
        BOOL got = GetMessage(&msg_, nullptr, 0, 0);
        // GetMessage gives 0 for WM_QUIT and -1 for an error; ending on both keeps an error from
        // spinning the loop.
        if (got == 0 || got == -1) return 1;
        // The network thread marks its wake-up with lParam 1; the message
        // number plays no part.
        if (msg_.lParam == 1) {
            // One wake-up empties the whole queue, so a later wake-up may find nothing, which is
            // harmless.
            while (PopInbound(currentLine_)) {
                DispatchLine(currentLine_);
                currentLine_.Empty();
            }
        }
        currentLine_.Empty();
    }
}

bool CMsgProcessor::PopInbound(CString& line) {
    return inbound_.Pop(line);
}

// For "{Move|1|77|1|2}" the stripped text is "Move|1|77|1|2": its first four characters are tried
// as a game code, then its first field "Move" as a hall word, and what neither claims goes to the
// room dispatcher. A line of two characters or fewer is routed as empty text.
void CMsgProcessor::DispatchLine(const CString& line) {
    // The braces of the frame go, whatever the two characters are.
    const CString stripped = line.GetLength() > 2 ? line.Mid(1, line.GetLength() - 2) : CString();

    // Game codes first: a game line never reaches the hall or room dispatchers.
    const int row = FindGameCode(stripped.Left(4));
    if (row >= 1 && row <= kGameRowCount) {
        CSectionLock lock(global_.csState);
        OnGameCommand(row, stripped);
        return;
    }
    if (FindCommandWord(GetField(stripped, 0, "|")) <= kLastHallCommandSlot) {
        // The hall handlers take the state lock themselves where they need it.
        OnHallCommand(stripped);
        return;
    }
    // Room handlers count on the caller for the state lock, so it is held until OnRoomCommand
    // returns.
    CSectionLock lock(global_.csState);
    OnRoomCommand(stripped);
}

// ---------------------------------------------------------------------------
// Output operations

void CMsgProcessor::SendToServer(const CString& line) {
    {
        // The line is queued before the wake-up, so the network thread finds it, and the lock is
        // released first, so that thread need not wait for it.
        CSectionLock lock(global_.csOutbound);
        global_.outbound.PushBack(line);
    }
    PostThreadMessage(global_.netThreadId.load(), WM_SOCKET_NOTIFY, 0, FD_WRITE);
}

void CMsgProcessor::PostToFlash(const CString& line) {
    if (line.IsEmpty()) return;
    global_.PostFlashLine(line, mainWnd_.load());
}

// Only queues the line; no message is posted from here.
void CMsgProcessor::PostToLobby(const CString& line) {
    if (line.IsEmpty()) return;
    // HallHost pops this queue on the user-interface thread under the same lock.
    CSectionLock lock(global_.csFlash);
    global_.lobbyLines.PushBack(MovieText(line));
}

void CMsgProcessor::PostToGameWnd(UINT message, WPARAM wParam, const CString& line) {
    if (line.IsEmpty()) return;
    // The handle is read once, so the null test and the post use the same window. Without a game
    // window the line is dropped.
    HWND gameWnd = global_.hGameWnd.load();
    if (gameWnd == nullptr) return;
    {
        CSectionLock lock(global_.csState);
        global_.tableLists.SetGameWndLine(line);
    }
    PostMessage(gameWnd, message, wParam, 0);
}

void CMsgProcessor::ForwardToTablePanel(const CString& line) {
    if (line.IsEmpty() || !ClientStateAtLeast(global_, kClientGame)) return;
    {
        CSectionLock lock(global_.csState);
        global_.tableLists.Add(line);
        // Nothing drains the list while no table panel is up: keep the newest.
        CPtrArray& packets = global_.tableLists.packets;
        // The array holds plain pointers, so each record is freed before its slot goes. The oldest
        // sits at index 0, and trimming stops at kMaxUndrainedPanelPackets records or as soon as a
        // panel exists.
        while (!global_.hTablePanel.load() && packets.GetSize() > kMaxUndrainedPanelPackets) {
            delete static_cast<PacketRecord*>(packets.GetAt(0));
            packets.RemoveAt(0);
        }
    }
    // lParam must not be 1 on a message that could reach the processor thread, since ThreadLoop
    // takes that value as its wake-up.
    PostMessage(global_.hTablePanel.load(), WM_TABLE_PACKET, 0, 0);
}

void CMsgProcessor::ForwardToRoomPanel(const CString& line) {
    if (line.IsEmpty() || !ClientStateAtLeast(global_, kClientRoom)) return;
    {
        CSectionLock lock(global_.csState);
        global_.roomState.QueueRoomPacket(line);
    }
    PostMessage(global_.hRoomPanel.load(), WM_ROOM_PACKET, 0, 0);
}

// ---------------------------------------------------------------------------
// Game link records

void CMsgProcessor::ParseRecordList(const CString& list, const CString& idText, const CString& note) {
    // Each call replaces all earlier records. Items are split at '#' and their fields at '*':
    // "12*Title*1*800*600*page*1" gives id 12, flag 1, width 800, height 600, url "page" and mode
    // 1.
    gameLinks_.clear();
    CString items[kSplitStringSlots];
    SplitString(list, '#', items);
    for (const CString& item : items) {
        // The first empty item ends the list; anything behind it is not read.
        if (item.IsEmpty()) break;
        CString fields[kSplitStringSlots];
        SplitString(item, '*', fields);
        GameLinkRecord record;
        record.id = LineAtoi(fields[0]);
        record.height = LineAtoi(fields[4]);
        record.width = LineAtoi(fields[3]);
        record.userId = LineAtoi(idText);
        record.title = fields[1];
        // Only the exact text "1" sets the flag; "01" leaves it 0.
        record.flag = fields[2] == "1" ? 1 : 0;
        record.note = note;
        record.url = fields[5];
        record.mode = LineAtoi(fields[6]);
        gameLinks_.push_back(std::move(record));
    }
}

// The first record with the id wins; on a miss |record| keeps its old content.
bool CMsgProcessor::FindRecord(int id, GameLinkRecord& record) const {
    for (const GameLinkRecord& link : gameLinks_)
        if (link.id == id) {
            record = link;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------
// Heap copies handed to other threads

BOOL PostTextToThread(DWORD threadId, UINT message, const CString& text, LPARAM lParam) {
    auto* copy = new CString(text);
    // After a successful post the copy must not be touched here, as the receiver may already have
    // freed it.
    if (PostThreadMessage(threadId, message, reinterpret_cast<WPARAM>(copy), lParam)) return TRUE;
    delete copy;
    return FALSE;
}

BOOL PostTextToWindow(HWND hwnd, UINT message, const CString& text, LPARAM lParam) {
    auto* copy = new CString(text);
    // The same ownership rule holds for a window; wParam is taken by the pointer, so only lParam
    // is left to the caller.
    if (PostMessage(hwnd, message, reinterpret_cast<WPARAM>(copy), lParam)) return TRUE;
    delete copy;
    return FALSE;
}

// Call it once per message: it frees the copy, so a second call with the same wParam would use
// freed memory. A zero wParam gives empty text.
CString TakePostedText(WPARAM wParam) {
    auto* copy = reinterpret_cast<CString*>(wParam);
    if (copy == nullptr) return CString();
    CString text = std::move(*copy);
    delete copy;
    return text;
}
