/*
 * Sets up, empties and tears down the shared state record and carries lines through it. A line for
 * the lobby movie goes through PostFlashLine, which braces it, queues it under csFlash and wakes
 * the main window if a movie is registered. Lines for the table panel and the game window become
 * heap records that their lists own and delete. EmptyQueues enters the locks, so it can run only
 * after the constructor has created them and before the destructor deletes them.
 */
#include "client/core/global.h"

#include <atomic>

#include "client/core/client_log.h"
#include "platform/thread/message.h"
#include "shared/protocol/field_splitter.h"

namespace {

// Flash lines dropped in this run; the log hears of the first and then of
// every kMaxFlashLines more, not of each.
std::atomic<uint64_t> g_droppedFlashLines{0};

// The list holds untyped pointers, so the cast back is needed for a record's strings to be
// destroyed. Emptying the list afterwards makes a second call harmless.
void DeleteRecords(CPtrArray& list) {
    for (int i = 0; i < list.GetSize(); ++i) delete static_cast<PacketRecord*>(list.GetAt(i));
    list.RemoveAll();
}

}  // namespace

CString MovieText(const CString& line) {
    CString text;
    text.Format("{%s}", (LPCTSTR)line);
    return text;
}

PacketRecord* PacketRecord::Make(const CString& line) {
    auto* record = new PacketRecord;
    record->word = GetField(line, 0, "|");
    record->line = line;
    return record;
}

void TablePanelLists::Add(const CString& line) {
    packets.Add(PacketRecord::Make(line));
}

void TablePanelLists::SetGameWndLine(const CString& line) {
    DeleteRecords(gameWnd);
    gameWnd.Add(PacketRecord::Make(line));
}

void TablePanelLists::Clear() {
    counter = 0;
    DeleteRecords(packets);
    DeleteRecords(gameWnd);
}

StructGlobal::StructGlobal() {
    InitializeCriticalSection(&csInbound);
    InitializeCriticalSection(&csOutbound);
    InitializeCriticalSection(&csState);
    InitializeCriticalSection(&csFlash);
}

void StructGlobal::EmptyQueues() {
    auto empty = [](CRITICAL_SECTION* lock, LineQueue& queue) {
        EnterCriticalSection(lock);
        queue.RemoveAll();
        LeaveCriticalSection(lock);
    };
    empty(&csInbound, inbound);
    empty(&csOutbound, outbound);
    empty(&csOutbound, relayQueue);
    empty(&csFlash, flashLines);
    empty(&csFlash, lobbyLines);
    spare.RemoveAll();
}

size_t StructGlobal::PushFlashLine(const CString& text) {
    size_t dropped = 0;
    size_t held;
    EnterCriticalSection(&csFlash);
    flashLines.PushBack(text);
    CString oldest;
    // A registered movie is woken for each line and drains the queue itself.
    if (lobbyFlash.load() == nullptr)
        while (flashLines.GetCount() > kMaxFlashLines && flashLines.PopFront(oldest)) ++dropped;
    held = flashLines.GetCount();
    LeaveCriticalSection(&csFlash);
    // The lock is already released here, so writing the log does not hold up other threads that
    // push.
    if (dropped == 0) return 0;
    const uint64_t before = g_droppedFlashLines.fetch_add(dropped);
    // Besides the first drop, this logs when the running total reaches a multiple of
    // kMaxFlashLines: from 4095 to 4096 the quotient goes from 0 to 1, from 4096 to 4097 it stays
    // 1.
    if (before == 0 || before / kMaxFlashLines != (before + dropped) / kMaxFlashLines)
        ClientLog("Flash-line queue full (%zu lines, no movie takes them): the oldest dropped, %llu so far",
                  held, static_cast<unsigned long long>(before + dropped));
    return dropped;
}

void StructGlobal::PostFlashLine(const CString& line, HWND mainWnd) {
    // The line is queued before the message is posted, or the window could wake and find nothing
    // to play.
    PushFlashLine(MovieText(line));
    // Without a registered movie the line waits for the next one.
    if (lobbyFlash.load() != nullptr) PostMessage(mainWnd, WM_FLASH_LINE, 0, 0);
}

void StructGlobal::PrepareForStart() {
    EmptyQueues();
    lobbyFlash = nullptr;
    reserved16 = 0;
    hRoomDlg = nullptr;
    hGameWnd = nullptr;
    reserved23 = 0;
    reserved24 = 0;
    netThreadId = 0;
    reserved26 = 0;
    procThreadId = 0;
    connState = kConnIdle;
    clientState = kClientStarting;
    screenWidth = 0;
    hModule = nullptr;
}

StructGlobal::~StructGlobal() {
    EmptyQueues();
    DeleteCriticalSection(&csFlash);
    DeleteCriticalSection(&csState);
    DeleteCriticalSection(&csOutbound);
    DeleteCriticalSection(&csInbound);
}
