#include "client/core/global.h"

#include "shared/protocol/field_splitter.h"

namespace {

void DeleteRecords(CPtrArray& list) {
    for (int i = 0; i < list.GetSize(); ++i) delete static_cast<PacketRecord*>(list.GetAt(i));
    list.RemoveAll();
}

PacketRecord* MakeRecord(const CString& line) {
    auto* rec = new PacketRecord;
    rec->word = GetField(line, 0, "|");
    rec->line = line;
    return rec;
}

}  // namespace

void TablePanelLists::Add(const CString& line) { packets.Add(MakeRecord(line)); }

void TablePanelLists::SetGameWndLine(const CString& line) {
    DeleteRecords(gameWnd);
    gameWnd.Add(MakeRecord(line));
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
