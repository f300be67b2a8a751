// Figures for the alarm side: the log viewer's load and sort of a day file of 100,000 records,
// and what the reaction's rules cost per alarm against plans of a large installation.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "alarm/AlarmReaction.h"
#include "alarm/LogRecord.h"
#include "alarm/LogViewRows.h"

namespace {

// Passed to LoadLogView as its text conversion; returns the text unchanged, so no language table
// enters the figures.
std::string Same(const char* text) {
    return text;
}

// Writes `records` encoded records to a day file in a fresh temporary folder and returns its path,
// or empty if the folder can't be made.
std::string MakeDayFile(int records) {
    std::string dir = "/tmp/kv-alarmbench-XXXXXX";
    if (!mkdtemp(dir.data())) return {};
    const std::string path = dir + "/2024-03-07.log";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < records; ++i) {
        LogRecord r{.time = 1709798400u + static_cast<std::uint32_t>(i % 86400),
                    .name = "device " + std::to_string(i % 500),
                    .address = "127.0.0." + std::to_string(i % 250),
                    .channel = static_cast<std::uint8_t>(i % 16),
                    .kind = static_cast<std::uint8_t>(1 + i % 3)};
        const LogRecord::Bytes b = r.Encode();
        out.write(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return path;
}

// Removes the file, then its folder (the path up to the last '/'), which MakeDayFile left
// otherwise empty.
void RemoveFile(const std::string& path) {
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

void BM_LogViewerLoad(benchmark::State& state) {
    const std::string path = MakeDayFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Each iteration reads and decodes the whole file in the Alarm view.
        auto page = kv::alarm::LoadLogView(path, kv::alarm::LogView::Alarm, Same);
        benchmark::DoNotOptimize(page.rows.data());
    }
    // Counting records as items makes the reported rate records per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    RemoveFile(path);
}
BENCHMARK(BM_LogViewerLoad)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LogViewerSortByName(benchmark::State& state) {
    const std::string path = MakeDayFile(static_cast<int>(state.range(0)));
    const auto page = kv::alarm::LoadLogView(path, kv::alarm::LogView::Alarm, Same);
    for (auto _ : state) {
        // The copy is made with timing paused, so only the sort is measured and each pass sorts
        // the file's unsorted order.
        state.PauseTiming();
        auto rows = page.rows;
        state.ResumeTiming();
        kv::alarm::SortLogRows(rows, 2);
        benchmark::DoNotOptimize(rows.data());
    }
    RemoveFile(path);
}
BENCHMARK(BM_LogViewerSortByName)->Arg(100000)->Unit(benchmark::kMillisecond);

// One alarm against a device chain of 64 channels and a linkage list of 1,024 entries.
void BM_AlarmReactionRules(benchmark::State& state) {
    // 64 channel entries, all enabled the same way, and 1,024 link entries whose first two fields
    // cycle through 64 and 16 values.
    std::vector<kv::alarm::ChannelPlanEntry> chain;
    for (int c = 0; c < 64; ++c)
        chain.push_back({static_cast<std::uint8_t>(c), true, 1, false});
    std::vector<kv::alarm::LinkPlanEntry> links;
    for (int i = 0; i < 1024; ++i)
        links.push_back(
            {static_cast<std::uint32_t>(i % 64), static_cast<std::uint32_t>(i % 16), true, true, false, 4});
    const kv::alarm::AlarmSwitches on{false, true, true, true, 4};
    AlarmInfo alarm{};
    alarm.kind = ALARM_KIND_SENSOR;
    alarm.channel = 63;
    for (auto _ : state) {
        // All four rule functions run on each iteration; DoNotOptimize keeps each result from
        // being discarded.
        auto fx = kv::alarm::PlanAlarm(alarm, true, on, {.channelWindow = 3});
        auto rec = kv::alarm::ChooseAlarmRecord(alarm, chain);
        auto linked = kv::alarm::ChooseLinkRecords(15, alarm, links);
        auto snap = kv::alarm::ChooseSnapshot(alarm, chain);
        benchmark::DoNotOptimize(fx);
        benchmark::DoNotOptimize(rec);
        benchmark::DoNotOptimize(linked);
        benchmark::DoNotOptimize(snap);
    }
}
BENCHMARK(BM_AlarmReactionRules);

}  // namespace

BENCHMARK_MAIN();
