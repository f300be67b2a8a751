// Costs on the paths every dialog and job takes: translating a text, and handing tasks to the
// task pool.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AppPaths.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/CThreadPool.h"
#include "skinlib/CThreadPoolTask.h"

namespace {

// A French table of 2000 entries in a private program folder, loaded once.
CLanguageCfg& FrenchTable() {
    static std::unique_ptr<CLanguageCfg> table = [] {
        auto dir = std::filesystem::temp_directory_path() / "kv-brisolt-bench";
        std::filesystem::create_directories(dir);
        setenv("KELVANE_HOME", dir.c_str(), 1);
        kv::ResetAppDirectoryCache();
        std::ofstream(dir / "Orvik.ini") << "[LanguageType]\nLanguage=2\n";
        std::ofstream lang(dir / "elt_French.ini");
        for (int i = 0; i < 2000; ++i)
            lang << "source text number " << i << "=texte source numéro " << i << "\n";
        lang.close();
        auto t = std::make_unique<CLanguageCfg>();
        t->Load();
        return t;
    }();
    return *table;
}

void BM_ConvertStringHit(benchmark::State& state) {
    FrenchTable();
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertString("source text number 1234"));
}
BENCHMARK(BM_ConvertStringHit);

void BM_ConvertStringMiss(benchmark::State& state) {
    FrenchTable();
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertString("a text the table does not hold"));
}
BENCHMARK(BM_ConvertStringMiss);

// Counts finished tasks; the last one of a batch wakes the producer.
struct Batch {
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
};

class CountTask : public CThreadPoolTask {
public:
    explicit CountTask(Batch& batch) : batch_(batch) {}
    int Run() override { return 0; }
    void TaskFinish() override {
        std::lock_guard<std::mutex> l(batch_.m);
        ++batch_.done;
        batch_.cv.notify_one();
    }

private:
    Batch& batch_;
};

// Tasks handed in and finished per second, by number of workers.
void BM_PoolThroughput(benchmark::State& state) {
    constexpr int kBatch = 1000;
    Batch batch;
    std::vector<std::unique_ptr<CountTask>> tasks;
    for (int i = 0; i < kBatch; ++i)
        tasks.push_back(std::make_unique<CountTask>(batch));
    CThreadPool pool;
    pool.Init(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> l(batch.m);
            batch.done = 0;
        }
        for (auto& t : tasks)
            pool.AddTask(t.get());
        std::unique_lock<std::mutex> l(batch.m);
        batch.cv.wait(l, [&] { return batch.done == kBatch; });
    }
    pool.UnInit();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PoolThroughput)->Arg(1)->Arg(2)->Arg(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
