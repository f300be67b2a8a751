/*
 * Hands out jobs through a shared atomic counter: the caller and each helper thread keep taking
 * the next unclaimed index until the counter passes n. The caller then joins every helper.
 */
#include "platform/RunTogether.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/WorkerThread.h"

namespace kv {

std::size_t DefaultHelpers() {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when unknown; that case and one core still get one helper.
    return cores > 1 ? cores - 1 : 1;
}

void RunTogether(std::size_t n, const std::function<void(std::size_t)>& job, std::size_t maxHelpers) {
    if (n == 0) return;
    std::atomic<std::size_t> next{0};
    const auto take = [&] {
        for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1))
            job(i);
    };
    std::vector<std::unique_ptr<WorkerThread>> helpers;
    // The caller takes jobs too, so n = 3 with maxHelpers 7 starts 2 helpers.
    const std::size_t count = std::min(maxHelpers, n - 1);
    helpers.reserve(count);
    for (std::size_t h = 0; h < count; ++h) {
        helpers.push_back(std::make_unique<WorkerThread>("run-together"));
        helpers.back()->Start([&take](WorkerThread&) { take(); });
    }
    take();
    // Joining here keeps next and take alive while helpers still use them.
    for (const std::unique_ptr<WorkerThread>& t : helpers)
        t->Join();
}

}  // namespace kv
