// A batch of 1,000 files of 4 KiB from nginx on loopback: the batch task with
// ten connections (one per site: nginx listens on 127.0.0.1 to 127.0.0.10)
// against aria2c -j10 -i LIST and curl --parallel on the same files, in the
// same run. Files per second, and the engine's ratio to each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/process.h"
#include "testing/event_log.h"
#include "testing/nginx_fixture.h"
#include "testing/real_peer.h"
#include "updater/engine/tasks/batch_task.h"

namespace {

using namespace updater;

// Measures how fast small files arrive over loopback through BatchTask and through two
// command-line downloaders, then relates the rates. Server() builds the nginx instance, the source
// files and the output folder on first use, and the benchmarks share them. BM_BatchTask queues the
// items and waits on an event log that CountingSink fills, while Tool writes a URL list and times
// one child process per iteration. The engine's mean time reaches Tool through g_engineSeconds, so
// BM_BatchTask has to run first for the ratio to appear.
constexpr int kFiles = 1000;
constexpr int kSites = 10;

struct Setup {
    testing_support::NginxFixture nginx;
    std::vector<uint16_t> ports;
    std::string out;
    bool ok = false;
};

// The setup lives on the heap and is built once by the static initialiser. It is returned even
// when nginx failed to start, so callers must test ok before using it.
Setup* Server() {
    static Setup* s = [] {
        auto* setup = new Setup;
        for (int i = 1; i < kSites; ++i) {
            uint16_t p = testing_support::FreeLoopbackPort();
            setup->ports.push_back(p);
            setup->nginx.AddServerConfig("    listen 127.0.0." + std::to_string(i + 1) + ":" +
                                         std::to_string(p) + ";\n");
        }
        std::string block(4096, 'b');
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(setup->nginx.Root() + "/f" + std::to_string(i)) << block;
        setup->ok = setup->nginx.Start();
        // Put at the front so that ports[i] belongs to 127.0.0.(i + 1): ports[0] is the fixture's
        // port and ports[9] goes with 127.0.0.10.
        setup->ports.insert(setup->ports.begin(), setup->nginx.Port());
        setup->out = testing_support::MakeTempFolder("batch-bench");
        // Calling Server() at exit works because the static is a raw pointer, which has no
        // destructor to run. The folder goes first, since its path is a member of the setup being
        // deleted.
        std::atexit([] {
            testing_support::RemoveFolder(Server()->out);
            delete Server();
        });
        return setup;
    }();
    return s;
}

// Mean seconds per engine batch. It stays 0 until BM_BatchTask has measured one, and Tool leaves
// out its ratio while it is 0.
double g_engineSeconds = 0;

class Host : public RefObject, public IBatchTaskHost {
public:
    Host() : sites_(CreateEntryRegistry()) {}
    // Forwarding gives the interface and RefObject one shared count, and the private destructor
    // keeps the host from being deleted or placed on the stack by outside code.
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    IEntryRegistry* GetSiteRegistry() override { return sites_; }
    RateLimit* GetHttpDownloadLimit() override { return nullptr; }
    void AddHttpDownloaded(int64_t) override {}
    uint32_t GetLogFlags() override { return 0; }
    IEntryRegistry* Sites() { return sites_; }

private:
    // The registry is held by a raw pointer, so the reference obtained at construction has to be
    // given back by hand.
    ~Host() override { sites_->Release(); }
    IEntryRegistry* sites_;
};

// Logs an entry for each event whether it succeeded or not, so a batch with failed files still
// reaches its full count and the failures counter tells the outcome. The log is borrowed and must
// outlive the sink.
class CountingSink : public RefObject, public ITaskSink {
public:
    explicit CountingSink(testing_support::EventLog* log) : log_(log) {}
    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void OnTaskEvent(void*, const char*, HRESULT result) override {
        // Counted before the entry is logged, so a waiter that has seen the last entry also sees
        // its failure.
        if (Failed(result)) ++failures;
        log_->Add("done");
    }
    std::atomic<int> failures{0};

private:
    ~CountingSink() override = default;
    testing_support::EventLog* log_;
};

void BM_BatchTask(benchmark::State& state) {
    Setup* s = Server();
    if (!s->ok) {
        state.SkipWithError(s->nginx.Error().c_str());
        return;
    }
    WsaLibrary::Start();
    auto scheduler = RefPtr<ConnectionScheduler>::Adopt(new ConnectionScheduler());
    scheduler->Start();
    auto host = RefPtr<Host>::Adopt(new Host());
    // The items below carry a path such as "/f7" and no host, so the addresses and ports are
    // supplied through these ten entries.
    for (int i = 0; i < kSites; ++i)
        host->Sites()->Set(("127.0.0." + std::to_string(i + 1)).c_str(), s->ports[static_cast<size_t>(i)], 0,
                           0);
    double seconds = 0;
    int runs = 0;
    for (auto _ : state) {
        // Declared before the sink and the task so that it is destroyed after both references are
        // dropped; the sink keeps a bare pointer to it.
        testing_support::EventLog log;
        auto sink = RefPtr<CountingSink>::Adopt(new CountingSink(&log));
        auto task = RefPtr<BatchTask>::Adopt(new BatchTask(host.get(), scheduler.get()));
        task->SetSink(sink.get());
        std::filesystem::remove_all(s->out + "/engine");
        // The files/s counter rests on this clock. The benchmark's own time also covers removing
        // the old folder and closing the task.
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kFiles; ++i) {
            std::string name = "/f" + std::to_string(i);
            task->AddItem(name.c_str(), (s->out + "/engine" + name).c_str(), 4096, nullptr);
        }
        bool ok = log.WaitFor("done", kFiles, 120000);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
        task->Close();
        if (!ok || sink->failures.load() != 0) {
            state.SkipWithError("the batch did not complete");
            break;
        }
    }
    scheduler->Shutdown();
    if (runs == 0) return;
    g_engineSeconds = seconds / runs;
    state.counters["files/s"] = kFiles / g_engineSeconds;
}

void Tool(benchmark::State& state, const std::string& program, bool aria) {
    Setup* s = Server();
    std::string path = testing_support::FindProgram(program);
    if (!s->ok || path.empty()) {
        state.SkipWithError((program + " or nginx is missing").c_str());
        return;
    }
    std::string dir = s->out + "/" + program;
    std::string list = s->out + "/" + program + ".list";
    std::vector<std::string> args{path};
    {
        // The inner scope closes the stream, which flushes the list to disk before a tool reads
        // it.
        std::ofstream f(list);
        for (int i = 0; i < kFiles; ++i) {
            std::string url =
                "http://127.0.0.1:" + std::to_string(s->nginx.Port()) + "/f" + std::to_string(i);
            // aria2c takes bare URLs and gets its folder from -d, while a curl config needs an
            // output entry beside each URL.
            if (aria) {
                f << url << "\n";
            } else {
                f << "url = \"" << url << "\"\noutput = \"" << dir << "/f" << i << "\"\n";
            }
        }
    }
    if (aria)
        args.insert(args.end(), {"-q", "-j10", "--allow-overwrite=true", "--auto-file-renaming=false", "-d",
                                 dir, "-i", list});
    else
        args.insert(args.end(), {"-s", "--parallel", "--parallel-max", "10", "--create-dirs", "-K", list});
    double seconds = 0;
    int runs = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto t0 = std::chrono::steady_clock::now();
        platform::Process p;
        if (!p.Spawn(path, args)) {
            state.SkipWithError("could not start");
            return;
        }
        p.Wait(INFINITE);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    // Total files over total time: 3 runs in 6 s give 1000 * 3 / 6 = 500 files per second.
    state.counters["files/s"] = kFiles * runs / seconds;
    // Above 1 the engine is faster: a tool mean of 0.6 s against an engine mean of 0.2 s gives 3.
    if (g_engineSeconds > 0) state.counters["engine_speed_x"] = (seconds / runs) / g_engineSeconds;
}

void BM_Aria2(benchmark::State& state) {
    Tool(state, "aria2c", true);
}
void BM_CurlParallel(benchmark::State& state) {
    Tool(state, "curl", false);
}

}  // namespace

BENCHMARK(BM_BatchTask)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Wall time matters here, as the download happens in a child process whose CPU time is not this
// process's own.
BENCHMARK(BM_Aria2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlParallel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
