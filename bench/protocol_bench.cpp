// Field splitting and keyword lookups as every received line costs them.
#include <benchmark/benchmark.h>

#include "shared/protocol/field_splitter.h"
#include "shared/protocol/keyword_tables.h"

namespace {

// A 20-field line with a two-byte name in it, as a room line carries it.
CString TwentyFieldLine() {
    CString line("SitDown|1|10234");
    // Field 3. Its last byte, 0x7C, is also the code of '|', so a split that looked at single
    // bytes would cut the name in two and shift every later field.
    line += "|\xD5\xC5\xC8\xFD\x95\x7C";
    // Adds fields 4 to 19, "|148" up to "|703", which with the three above and the name makes 20.
    for (int i = 4; i < 20; ++i) line.AppendFormat("|%d", i * 37);
    return line;
}

void BM_GetFieldEach(benchmark::State& state) {
    CString line = TwentyFieldLine();
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(GetField(line, i, "|"));
    }
    // Counts fields rather than lines, as one iteration makes 20 GetField calls.
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_GetFieldEach);

void BM_GetFieldLast(benchmark::State& state) {
    CString line = TwentyFieldLine();
    // Built once outside the loop, whereas BM_GetFieldEach passes a literal on each call.
    CString sep("|");
    for (auto _ : state) benchmark::DoNotOptimize(GetField(line, 19, sep));
}
BENCHMARK(BM_GetFieldLast);

void BM_GetFieldRange(benchmark::State& state) {
    CString line = TwentyFieldLine();
    for (auto _ : state) benchmark::DoNotOptimize(GetFieldRange(line, 3, -1, "|"));
}
BENCHMARK(BM_GetFieldRange);

void BM_SplitString(benchmark::State& state) {
    CString list("a*1*x#b*2*y#c*3*z#d*4*w#e*5*v");
    // Reused by every iteration, so after the first one the split writes over strings that are
    // already filled.
    CString out[kSplitStringSlots];
    for (auto _ : state) {
        SplitString(list, '#', out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SplitString);

void Lookup(benchmark::State& state, int (*find)(const CString&), const char* word) {
    // The word becomes a CString before the loop, so only the search is timed.
    CString w(word);
    for (auto _ : state) benchmark::DoNotOptimize(find(w));
}

BENCHMARK_CAPTURE(Lookup, CommandHit, &FindCommandWord, "CashChange");
// The same word is a miss here and a hit in RoomHit below, so the two differ by table and not by
// word length.
BENCHMARK_CAPTURE(Lookup, CommandMiss, &FindCommandWord, "RoomAboveBroadCast");
BENCHMARK_CAPTURE(Lookup, RoomHit, &FindRoomWord, "RoomAboveBroadCast");
BENCHMARK_CAPTURE(Lookup, RoomMiss, &FindRoomWord, "Heartbeat");
BENCHMARK_CAPTURE(Lookup, GameCodeMiss, &FindGameCode, "Move");

void BM_GameCodeHitLast(benchmark::State& state) {
    CString code(GetGameCatalogueRow(kGameRowCount).code);
    for (auto _ : state) benchmark::DoNotOptimize(FindGameCode(code));
}
BENCHMARK(BM_GameCodeHitLast);

// The longest word table: its last word, and a miss that scans it whole.
void BM_GameWordHitLast(benchmark::State& state) {
    const GameCatalogueRow& row = GetGameCatalogueRow(3);
    CString word(row.words[row.wordCount - 1].word);
    for (auto _ : state) benchmark::DoNotOptimize(FindGame3Word(word));
}
BENCHMARK(BM_GameWordHitLast);

void BM_GameWordMiss(benchmark::State& state) {
    // Keeps the row's real prefix, so the word cannot be turned away on its prefix alone.
    CString word = CString(GetGameCatalogueRow(3).prefix) + "NoSuchVerb";
    for (auto _ : state) benchmark::DoNotOptimize(FindGame3Word(word));
}
BENCHMARK(BM_GameWordMiss);

}  // namespace
