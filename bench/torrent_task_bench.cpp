// What the torrent task's own once-a-second tick costs with five tasks in
// swarm mode (no peers, no sites): the evaluation and the reads of the
// swarm's figures, without the swarm's own tick.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/real_peer.h"
#include "testing/swarm_host.h"
#include "updater/engine/tasks/torrent_task.h"

namespace {

using namespace updater;

// Builds one engine with a handful of started torrent tasks, calls their tick by hand inside the
// timed loop, and afterwards checks that each one is still in swarm mode before tearing everything
// down.
constexpr int kTasks = 5;

void BM_FiveTaskTicks(benchmark::State& state) {
    WsaLibrary::Start();
    std::string dir = testing_support::MakeTempFolder("ttask-bench");
    auto* engine =
        new DownloadEngine(EngineNetwork{0x7F000001, testing_support::FreeLoopbackPort(), 0x7F000001});
    std::vector<ITorrentTask*> tasks;
    for (int i = 0; i < kTasks; ++i) {
        // The index is the pattern's seed; 4 MiB in 262144-byte pieces gives 16 pieces per task.
        std::string data = testing_support::PatternBytes(4 * 1024 * 1024, static_cast<uint64_t>(i));
        std::string bytes = testing_support::MakeSingleFileMetainfo(data, 262144);
        ITorrentTask* task = nullptr;
        if (Failed(engine->CreateTorrentTask(&task))) {
            state.SkipWithError("no task");
            // Leaves only the setup loop: after the skip the timed loop runs no iterations, and
            // the tasks already made are still closed below.
            break;
        }
        task->SetOptions(OPT_BT | OPT_HTTP | OPT_LONG_STALL);
        std::string target = dir + "/t" + std::to_string(i) + ".bin";
        (void)task->StartWithMetainfo("/t.bin", target.c_str(),
                                      reinterpret_cast<const uint8_t*>(bytes.data()),
                                      static_cast<uint32_t>(bytes.size()));
        tasks.push_back(task);
    }
    for (auto _ : state) {
        // One iteration is a tick of every task, so the time per task is the reported time divided
        // by five.
        for (ITorrentTask* task : tasks) static_cast<TorrentTask*>(task)->OnTick();
    }
    state.counters["tasks"] = static_cast<double>(tasks.size());
    for (ITorrentTask* task : tasks) {
        // The start's result is dropped above, so a task that did not reach swarm mode shows up
        // here.
        if (task->GetState() != TASK_BT) state.SkipWithError("a task left swarm mode");
        task->Close();
        task->Release();
    }
    engine->Shutdown();
    engine->Release();
    testing_support::RemoveFolder(dir);
}
BENCHMARK(BM_FiveTaskTicks);

}  // namespace
