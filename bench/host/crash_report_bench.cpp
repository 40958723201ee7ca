// The crash report with eight more threads in the program, each parked on
// a condition variable: the whole report, the threads section's walker
// (started again from this program, stopping and walking every thread)
// included. Real time, since the walk runs in the walker process.
#include "host/crash/crash.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

__attribute__((noinline)) void bench_parked_thread(int index, std::mutex *m, std::condition_variable *cv,
                                                   const bool *stop)
{
    const std::string name = "bench_" + std::to_string(index);
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock<std::mutex> lock(*m);
    cv->wait(lock, [stop] { return *stop; });
}

void BM_CrashReportEightThreads(benchmark::State &state)
{
    char folder[] = "/tmp/vendrel-crash-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(bench_parked_thread, i, &m, &cv, &stop);

    for (auto _ : state)
        post_mortem("atexit", nullptr);

    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    cv.notify_all();
    for (std::thread &t : threads)
        t.join();
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CrashReportEightThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
