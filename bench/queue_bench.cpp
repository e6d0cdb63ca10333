// Message-queue round trips: post and take on one thread, a ping-pong of
// posted messages between two threads, and cross-thread SendMessage.
#include <benchmark/benchmark.h>

#include <atomic>

#include "platform/thread/message.h"
#include "platform/thread/thread.h"

namespace {

// Times three ways of passing a message: a thread posting to itself, two threads posting back and
// forth, and a blocking send to a window on another thread. One message is under way at a time, so
// the figures are round trips and not queue throughput. The cross-thread cases end by posting
// WM_QUIT and waiting for the worker, which must finish before the locals it holds by reference go
// away.
void BM_PostGetSameThread(benchmark::State& state) {
    DWORD self = GetCurrentThreadId();
    MSG msg;
    for (auto _ : state) {
        PostThreadMessage(self, WM_USER, 1, 0);
        GetMessage(&msg, nullptr, 0, 0);
        benchmark::DoNotOptimize(msg.wParam);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostGetSameThread);

// The worker answers every message by posting it back to the sender.
DWORD Echo(std::atomic<DWORD>* replyTo) {
    MSG msg;
    // GetMessage gives 0 for WM_QUIT and -1 on an error, and both end the loop.
    while (GetMessage(&msg, nullptr, 0, 0) > 0)
        PostThreadMessage(replyTo->load(), msg.message, msg.wParam, 0);
    return 0;
}

void BM_PostGetAcrossThreads(benchmark::State& state) {
    std::atomic<DWORD> main{GetCurrentThreadId()};
    DWORD worker = 0;
    HANDLE h = platform::StartThread([&main] { return Echo(&main); }, 0, false, &worker);
    MSG msg;
    for (auto _ : state) {
        PostThreadMessage(worker, WM_USER, 1, 0);
        GetMessage(&msg, nullptr, 0, 0);
    }
    state.SetItemsProcessed(state.iterations());
    PostThreadMessage(worker, WM_QUIT, 0, 0);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}
BENCHMARK(BM_PostGetAcrossThreads)->UseRealTime();

LRESULT Answer(HWND, UINT, WPARAM wParam, LPARAM) {
    // A send of 1 comes back as 2, which shows that the handler's result made the trip.
    return static_cast<LRESULT>(wParam + 1);
}

void BM_SendMessageAcrossThreads(benchmark::State& state) {
    std::atomic<HWND> target{nullptr};
    DWORD worker = 0;
    HANDLE h = platform::StartThread(
        [&target] {
            // Created on the worker because a window's messages are handled by the thread that
            // created it.
            target = platform::CreateWindowTarget(Answer);
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
            return DWORD{0};
        },
        0, false, &worker);
    // Spins until the worker has published its window, as the sends below need a real target.
    while (!target.load()) {
    }
    for (auto _ : state) benchmark::DoNotOptimize(SendMessage(target, WM_USER, 1, 0));
    state.SetItemsProcessed(state.iterations());
    PostThreadMessage(worker, WM_QUIT, 0, 0);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}
BENCHMARK(BM_SendMessageAcrossThreads)->UseRealTime();

}  // namespace
