// Debug log throughput: every line is formatted, written and flushed under the one log lock.
// Prints lines per second and the worst single-call time for 1 and 8 writing threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "program/DebugLog.h"

namespace {

// Each run opens the log again in the same folder; the previous run closed it at the end of Run.
void Run(int threads, int linesEach, const std::string& folder) {
    InitLog("Bench", kDefaultLogSizeLimit, folder.c_str());
    std::atomic<long long> worstNs{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // The thread index is captured by value; the counters and worstNs are shared by reference.
        pool.emplace_back([&, t] {
            long long worst = 0;
            for (int i = 0; i < linesEach; ++i) {
                const auto a = std::chrono::steady_clock::now();
                WriteLog("thread %d line %d: record index statement finished in %d ms\n", t, i, i % 97);
                const long long ns =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - a)
                        .count();
                // Each thread tracks its worst time locally, so the shared atomic is touched once
                // per thread and not once per line.
                worst = std::max(worst, ns);
            }
            long long seen = worstNs.load();
            // On failure compare_exchange_weak reloads seen, so the loop ends once worstNs already
            // holds a value at least as large.
            while (worst > seen && !worstNs.compare_exchange_weak(seen, worst)) {
            }
        });
    }
    for (auto& th : pool)
        th.join();
    // Measured after all joins, so thread start-up and join are part of the elapsed time.
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kv::CloseDebugLog();
    // Every thread writes linesEach lines, so the 8-thread run writes eight times as many.
    const double total = static_cast<double>(threads) * linesEach;
    std::printf("%d thread(s) x %d lines: %.0f lines/s, worst call %.3f ms\n", threads, linesEach,
                total / secs, static_cast<double>(worstNs.load()) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    // The folder name includes the process id, and the trailing slash is part of the string passed
    // to InitLog.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("kv-logbench-" + std::to_string(::getpid()))).string() +
        "/";
    Run(1, lines, folder);
    Run(8, lines, folder);
    std::filesystem::remove_all(folder);
    return 0;
}
