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

StructGlobal::~StructGlobal() {
    inbound.RemoveAll();
    outbound.RemoveAll();
    relayQueue.RemoveAll();
    flashLines.RemoveAll();
    lobbyLines.RemoveAll();
    spare.RemoveAll();
    DeleteCriticalSection(&csFlash);
    DeleteCriticalSection(&csState);
    DeleteCriticalSection(&csOutbound);
    DeleteCriticalSection(&csInbound);
}
