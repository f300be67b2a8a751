// Figures for the INI reader: the language table and the settings are read key by key, so a
// lookup in a large, unchanged file must not re-parse it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/AtomicFile.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

std::string MakeFile(int keys) {
    std::string dir = "/tmp/kv-inibench-XXXXXX";
    if (!mkdtemp(dir.data())) return {};
    std::string text = "[String]\n";
    for (int i = 0; i < keys; ++i)
        text += "source text " + std::to_string(i) + "=translated text " + std::to_string(i) + "\n";
    const std::string path = dir + "/English.ini";
    kv::WriteFileAtomic(path, text);
    return path;
}

void RemoveFile(const std::string& path) {
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

// A file that has settled (the usual case at run time): lookups come from the parsed copy.
void BM_IniLookupSettledFile(benchmark::State& state) {
    const std::string path = MakeFile(static_cast<int>(state.range(0)));
    // The reader trusts a file's identity once its change time is a few seconds old (a
    // rename or a write always renews it), so wait that out once.
    sleep(3);
    const CIni ini(path);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ini.GetString("String", "source text " + std::to_string(i++ % state.range(0))));
    }
    RemoveFile(path);
}
BENCHMARK(BM_IniLookupSettledFile)->Arg(100)->Arg(2000);

// A file changed within the last seconds: every lookup re-reads and compares the bytes.
void BM_IniLookupFreshFile(benchmark::State& state) {
    const std::string path = MakeFile(static_cast<int>(state.range(0)));
    const CIni ini(path);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ini.GetString("String", "source text " + std::to_string(i++ % state.range(0))));
    }
    RemoveFile(path);
}
BENCHMARK(BM_IniLookupFreshFile)->Arg(100)->Arg(2000);

void BM_GbkToUtf8(benchmark::State& state) {
    std::string gbk;
    for (int i = 0; i < 1000; ++i)
        gbk += "\xCE\xDE\xD6\xD0\xCE\xC4 abc ";
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::GbkToUtf8(gbk));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gbk.size()));
}
BENCHMARK(BM_GbkToUtf8);

}  // namespace

BENCHMARK_MAIN();
