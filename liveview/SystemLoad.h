#pragma once
// The side panel's load gauges from the kernel's own counters: processor load between two
// samples of /proc/stat, memory load from /proc/meminfo, and network load as the bytes of the
// non-loopback interfaces (/proc/net/dev) against their link speeds (/sys/class/net/*/speed).
// The parsers are pure; the sampler reads the files under a root folder that tests replace.
#include <cstdint>
#include <optional>
#include <string>

namespace kv {

// The processor times of the "cpu" line: idle (idle + iowait) and all of them.
struct CpuTimes {
    std::uint64_t idle = 0, total = 0;
};
std::optional<CpuTimes> ParseProcStat(const std::string& text);
// 100 - idle share of the elapsed time, truncated; -1 when no time passed (the gauge keeps its
// value).
int CpuLoad(const CpuTimes& before, const CpuTimes& now);

// 100 · (MemTotal - MemAvailable) / MemTotal; -1 when the text has neither.
int MemoryLoad(const std::string& meminfo);

// Received plus sent bytes of every interface but loopback.
struct NetBytes {
    std::uint64_t bytes = 0;
    std::string interfaces;  // the names, space-separated
};
std::optional<NetBytes> ParseNetDev(const std::string& text);

// A figure in percent as the gauge takes it: formatted with two decimals, then its integer
// part; -1 for figures outside 0 to 100 (the gauge keeps its value).
int GaugeFigure(double percent);

class SystemLoadSampler {
public:
    // `root` replaces "/" (tests give a folder with proc/ and sys/ inside).
    explicit SystemLoadSampler(std::string root = "/");
    // Takes the processor and network bases.
    void Init(double nowSeconds);
    // Load since the last call (and Init): -1 where no figure could be made.
    int SampleCpu();
    int SampleMemory() const;
    // Network load in percent of the summed link speeds since the last call; nothing when no
    // interface has a known speed or no time passed.
    std::optional<double> SampleNetwork(double nowSeconds);

private:
    std::string Read(const std::string& path) const;
    std::uint64_t LinkBitsPerSecond(const std::string& interfaces) const;

    std::string root_;
    std::optional<CpuTimes> cpuBase_;
    std::optional<NetBytes> netBase_;
    double netTime_ = 0;
};

}  // namespace kv
