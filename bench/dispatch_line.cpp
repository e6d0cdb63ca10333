// Top-level dispatch of inbound lines: game, hall and room lines through
// DispatchLine, with the state lock taken as in the running client.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client/core/msg_processor.h"

namespace {

std::vector<CString> MixedLines() {
    std::vector<CString> lines;
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& entry = GetGameCatalogueRow(row);
        if (entry.wordCount > 0)
            lines.push_back(("{" + std::string(entry.words[0].word) + "|1|5|0|0}").c_str());
    }
    for (const char* line : {"{Heartbeat|1|0|0}", "{SitDown|1|5|2|3|5|640|480|0|0}",
                             "{RoomChat|3|5|Public|0||hi}", "{Move|1|5|1|1|200|300}", "{Xyz|1}"})
        for (int i = 0; i < 10; ++i) lines.push_back(line);
    return lines;
}

void BM_DispatchLine(benchmark::State& state) {
    StructGlobal global;
    CMsgProcessor processor(global);
    const std::vector<CString> lines = MixedLines();
    size_t i = 0;
    for (auto _ : state) {
        processor.DispatchLine(lines[i]);
        if (++i == lines.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchLine);

}  // namespace
