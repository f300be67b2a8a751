/*
 * Turns the text of /proc/stat, /proc/meminfo and /proc/net/dev into processor, memory and network
 * load figures. The sampler reads these files under a root folder and keeps the last processor and
 * network readings as bases, so each sample covers the interval since the previous call.
 */
#include "liveview/SystemLoad.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kv {

std::optional<CpuTimes> ParseProcStat(const std::string& text) {
    std::istringstream in(text);
    std::string label;
    // Only the first token is checked, so the summed "cpu" line must lead the text.
    if (!(in >> label) || label != "cpu") return std::nullopt;
    std::uint64_t v[8] = {};
    int n = 0;
    // Up to 8 counters are read. Fewer than 4 is refused, since idle is the fourth; with exactly
    // 4, iowait stays 0.
    while (n < 8 && (in >> v[n]))
        ++n;
    if (n < 4) return std::nullopt;
    CpuTimes t;
    // For counters 10 2 5 80 3, idle = 80 + 3 = 83 and total = 100.
    t.idle = v[3] + v[4];
    for (int i = 0; i < n; ++i)
        t.total += v[i];
    return t;
}

int CpuLoad(const CpuTimes& before, const CpuTimes& now) {
    // -1 when total did not grow or idle went back.
    if (now.total <= before.total || now.idle < before.idle) return -1;
    const double idle = static_cast<double>(now.idle - before.idle);
    const double total = static_cast<double>(now.total - before.total);
    // Idle up by 30 of 100 gives 70; 70.9 would be truncated to 70.
    return static_cast<int>(100.0 - idle / total * 100.0);
}

int MemoryLoad(const std::string& meminfo) {
    std::istringstream in(meminfo);
    std::uint64_t total = 0, available = 0;
    bool haveTotal = false, haveAvailable = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::string key;
        std::uint64_t kb = 0;
        // Lines that are not "key number" are skipped; both values are in kB, so the unit cancels.
        if (!(l >> key >> kb)) continue;
        if (key == "MemTotal:") total = kb, haveTotal = true;
        if (key == "MemAvailable:") available = kb, haveAvailable = true;
    }
    if (!haveTotal || !haveAvailable || total == 0 || available > total) return -1;
    // MemTotal 8000000 with MemAvailable 2000000 gives 75.
    return static_cast<int>((total - available) * 100 / total);
}

std::optional<NetBytes> ParseNetDev(const std::string& text) {
    std::istringstream in(text);
    NetBytes out;
    bool any = false;
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        std::istringstream fields(line.substr(colon + 1));
        std::uint64_t v[9] = {};
        int n = 0;
        while (n < 9 && (fields >> v[n]))
            ++n;
        // Nine counters are needed because received bytes are the first and sent bytes the ninth.
        if (n < 9) continue;
        // any is set before loopback is skipped, so a file holding only "lo" gives zero bytes
        // rather than nothing.
        any = true;
        if (name == "lo") continue;
        out.bytes += v[0] + v[8];
        out.interfaces += (out.interfaces.empty() ? "" : " ") + name;
    }
    if (!any) return std::nullopt;
    return out;
}

int GaugeFigure(double percent) {
    char text[64];
    // Rounding happens at two decimals: 99.999 prints as "100.00" and gives 100, and -0.5 prints
    // as "-0.50", which atoi reads as 0.
    std::snprintf(text, sizeof text, "%.2f\n", percent);
    const int v = std::atoi(text);
    return v >= 0 && v <= 100 ? v : -1;
}

SystemLoadSampler::SystemLoadSampler(std::string root) : root_(std::move(root)) {
    // The trailing '/' lets relative paths such as "proc/stat" be appended.
    if (root_.empty() || root_.back() != '/') root_ += '/';
}

std::string SystemLoadSampler::Read(const std::string& path) const {
    std::ifstream in(root_ + path);
    std::ostringstream s;
    // A missing file gives empty text, which the parsers refuse.
    s << in.rdbuf();
    return s.str();
}

void SystemLoadSampler::Init(double nowSeconds) {
    cpuBase_ = ParseProcStat(Read("proc/stat"));
    netBase_ = ParseNetDev(Read("proc/net/dev"));
    netTime_ = nowSeconds;
}

int SystemLoadSampler::SampleCpu() {
    const auto now = ParseProcStat(Read("proc/stat"));
    if (!now) return -1;
    // The first sample after a failed Init gives -1 but stores the base for the next call.
    const int load = cpuBase_ ? CpuLoad(*cpuBase_, *now) : -1;
    cpuBase_ = now;
    return load;
}

int SystemLoadSampler::SampleMemory() const {
    return MemoryLoad(Read("proc/meminfo"));
}

std::uint64_t SystemLoadSampler::LinkBitsPerSecond(const std::string& interfaces) const {
    std::istringstream names(interfaces);
    std::uint64_t bits = 0;
    for (std::string name; names >> name;) {
        // Names with '/' and the dot names are skipped, so the read stays inside sys/class/net.
        if (name.find('/') != std::string::npos || name == ".." || name == ".") continue;
        // The speed is in Mb/s; values of 0 or below, or unreadable ones, add nothing.
        const long mbps = std::atol(Read("sys/class/net/" + name + "/speed").c_str());
        if (mbps > 0) bits += static_cast<std::uint64_t>(mbps) * 1000000u;
    }
    return bits;
}

std::optional<double> SystemLoadSampler::SampleNetwork(double nowSeconds) {
    const auto now = ParseNetDev(Read("proc/net/dev"));
    // The bases are replaced before the checks, so a refused sample still starts the next
    // interval.
    const auto base = netBase_;
    const double seconds = nowSeconds - netTime_;
    netBase_ = now;
    netTime_ = nowSeconds;
    if (!now || !base || seconds <= 0 || now->bytes < base->bytes) return std::nullopt;
    const std::uint64_t link = LinkBitsPerSecond(now->interfaces);
    if (link == 0) return std::nullopt;
    // 12500000 bytes in 1 s on one 1000 Mb/s link is 100 Mb/s, which gives 10.
    return static_cast<double>(now->bytes - base->bytes) * 8.0 / seconds / static_cast<double>(link) * 100.0;
}

}  // namespace kv
