// The long hall lines (the server and room lists, the users of a room) at
// about 15 KB each, through their handlers; beside them the field-by-index
// reading the handlers used to do, for comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "client/core/field_walk.h"
#include "client/core/msg_processor.h"
#include "shared/protocol/field_splitter.h"

namespace {

constexpr size_t kLineBytes = 15 * 1024;

// "<head><item><sep><item>..." up to about kLineBytes.
CString LongLine(const std::string& head, const std::string& sep, std::string (*item)(int)) {
    std::string line = head;
    for (int i = 0; line.size() < kLineBytes; ++i) {
        if (i > 0) line += sep;
        line += item(i);
    }
    return CString(line.c_str());
}

std::string RoomItem(int i) {
    return std::to_string(10000 + i) + "/房间名称" + std::to_string(i) + "/301/象棋游戏/1/2/100/3/1/0";
}

std::string ServerItem(int i) {
    return std::to_string(100 + i % 5) + "/10.0.0." + std::to_string(i % 250) + "/线路" + std::to_string(i);
}

std::string UserItem(int i) {
    return std::to_string(1000 + i) + "/昵称" + std::to_string(i) +
           "/1/0/0/0/3/0/5000/0/0/120/30/15/10/5/0/0/-1/-1/400/300/-1/-1/account/0/称号/255000000/0/0/1*2*3";
}

// A 15 KB UpdateRoom line whose total is never met, so nothing is written.
void BM_UpdateRoomLine(benchmark::State& state) {
    StructGlobal global;
    CMsgProcessor processor(global);
    const CString line = LongLine("UpdateRoom|1|5|1000003|", "*", RoomItem);
    for (auto _ : state) processor.UpdateRoomAnalyse(line);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * line.GetLength());
}
BENCHMARK(BM_UpdateRoomLine);

void BM_UpdateServerLine(benchmark::State& state) {
    StructGlobal global;
    CMsgProcessor processor(global);
    const CString line = LongLine("UpdateServer|1|0|", "*", ServerItem);
    for (auto _ : state) processor.UpdateServerAnalyse(line);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * line.GetLength());
}
BENCHMARK(BM_UpdateServerLine);

// The users already in a room; every pass refreshes the same users.
void BM_EnterServerLine(benchmark::State& state) {
    StructGlobal global;
    CMsgProcessor processor(global);
    const CString line = LongLine("EnterServer|1|0|", "|", UserItem);
    for (auto _ : state) processor.EnterServerAnalyse(line);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * line.GetLength());
}
BENCHMARK(BM_EnterServerLine);

// Reading the items of the same UpdateRoom list by index, each GetField
// scanning from the start: the cost grows with the square of the length.
void BM_RoomItemsByIndex(benchmark::State& state) {
    const CString list = GetField(LongLine("UpdateRoom|1|5|1000003|", "*", RoomItem), 4, "|");
    for (auto _ : state) {
        int count = 0;
        for (int i = 0; !GetField(list, i, "*").IsEmpty(); ++i) ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * list.GetLength());
}
BENCHMARK(BM_RoomItemsByIndex);

void BM_RoomItemsInOnePass(benchmark::State& state) {
    const CString list = GetField(LongLine("UpdateRoom|1|5|1000003|", "*", RoomItem), 4, "|");
    for (auto _ : state) {
        int count = 0;
        ForEachItemUntilEmpty(list, "*", 0, [&](const CString&) { ++count; });
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * list.GetLength());
}
BENCHMARK(BM_RoomItemsInOnePass);

}  // namespace
