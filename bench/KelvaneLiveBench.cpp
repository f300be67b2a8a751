// The live program's cost per stream, measured on Kelvane itself: devsim (a process of its own)
// plays D1 (or CIF) on 4 devices of 16 channels at 25 fps; Kelvane (a process of its own, with
// a home whose group file fills a 64-window page) shows them. Once every window has painted
// pictures (asked of Kelvane's control socket), it reads Kelvane's CPU time from
// /proc/<pid>/stat over a measured interval, and per thread from /proc/<pid>/task/*/stat summed
// by thread name, and prints % of a core per stream beside FFmpeg decoding the same clip alone
// on one thread in the same run, and their ratio, with the pictures each window painted a
// second. The interval is repeated; min and median close the table, then the CPU and the
// context switches (per unit a device sent) by thread name.
//
// Run it on an X server of its own (Xvfb at 1920x1080 takes the CPU path, as a machine without
// graphics hardware does):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench_kelvane_live [--seconds 10] [--repeat 5]
//       [--clip d1|cif] [--streams 64] [--windows 64] [--perf FILE] [--kelvane PROGRAM] [--keep]
//       [--screenshot FILE]
// --perf FILE records a call-graph profile of Kelvane (perf record, DWARF unwinding: the codec
// libraries keep no frame pointers) over one more interval
// after the measured ones (`perf report -i FILE` shows it). --kelvane runs another build of the
// program (a copy put beside it, for a before and after). --keep leaves the work folder.
// --windows sets the page's grid (1, 4, 9, 16, 25, 36 or 64 windows; at least --streams);
// --screenshot saves the screen as a PNG once every window shows video (how the page looks).
// The machine may be shared: the figures are CPU time, and the ratio comes from the same run.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DevsimLive.h"
#include "FfmpegAlone.h"
#include "LoadAverage.h"
#include "hub/HubControlSocket.h"
#include "platform/AppPaths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// utime + stime of a /proc stat line, in seconds; the thread's name from between the brackets.
bool ParseStat(const std::string& path, std::string* name, double* seconds) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return false;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    if (name) *name = line.substr(open + 1, close - open - 1);
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    *seconds = (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return true;
}

// Context switches of a thread (voluntary and not) from its status file.
double ContextSwitches(const fs::path& status) {
    std::ifstream in(status);
    double n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("ctxt_switches:") != std::string::npos)
            n += std::atof(line.c_str() + line.find(':') + 1);
    return n;
}

struct CpuSample {
    Clock::time_point at;
    double process = 0;                    // the whole process, threads that ended included
    std::map<std::string, double> byName;  // living threads, summed by name (the main one: "gui")
    double switches = 0;                   // context switches of the living threads
    std::map<std::string, double> switchesByName;
};

CpuSample SampleCpu(pid_t pid) {
    CpuSample s;
    s.at = Clock::now();
    const fs::path proc = "/proc/" + std::to_string(pid);
    ParseStat(proc / "stat", nullptr, &s.process);
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        std::string name;
        double seconds = 0;
        if (!ParseStat(task.path() / "stat", &name, &seconds)) continue;
        if (task.path().filename() == std::to_string(pid)) name = "gui";
        s.byName[name] += seconds;
        const double switches = ContextSwitches(task.path() / "status");
        s.switches += switches;
        s.switchesByName[name] += switches;
    }
    return s;
}

// Pictures painted so far by each shown grid window, from the control socket's "grid" answer;
// empty when Kelvane does not answer.
std::map<int, unsigned long long> Painted(const std::string& socket) {
    std::map<int, unsigned long long> painted;
    const std::string answer = kv::HubControlSocket::Send(socket, "grid", 3000);
    static const std::regex line(R"(^window (\d+) .* painted (\d+)$)");
    std::istringstream in(answer);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line)) painted[std::stoi(m[1])] = std::stoull(m[2]);
    }
    return painted;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Options {
    double seconds = 10;
    int repeat = 5;
    int streams = 64;
    int windows = 64;
    std::string clip = "d1";
    std::string screenshot;
    std::string perf;
    std::string kelvane;  // default: Kelvane beside this program
    bool keep = false;
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--keep") {
            o.keep = true;
            continue;
        }
        if (a == "--seconds")
            o.seconds = std::atof(v);
        else if (a == "--repeat")
            o.repeat = std::max(1, std::atoi(v));
        else if (a == "--streams")
            o.streams = std::clamp(std::atoi(v), 1, 64);
        else if (a == "--windows")
            o.windows = std::clamp(std::atoi(v), 1, 64);
        else if (a == "--screenshot")
            o.screenshot = v;
        else if (a == "--clip")
            o.clip = v;
        else if (a == "--perf")
            o.perf = v;
        else if (a == "--kelvane")
            o.kelvane = v;
        else {
            std::fprintf(stderr, "bench_kelvane_live: unknown option %s\n", a.c_str());
            std::exit(2);
        }
        ++i;
    }
    o.streams = std::min(o.streams, o.windows);
    return o;
}

int Bench(const Options& o, const fs::path& dir) {
    std::string error;
    const auto clip = kvbench::MakeLiveClip(o.clip, dir / "clips", &error);
    if (!clip) {
        std::fprintf(stderr, "bench_kelvane_live: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string_view> units;
    for (std::size_t i = 0; i < clip->Count(); ++i)
        units.push_back(clip->Bytes(i));

    const int devices = (o.streams + kvbench::kLiveChannels - 1) / kvbench::kLiveChannels;
    kvbench::Simulator sim(dir, dir / "clips", o.clip + ".h264", devices, "127.0.47", 10);
    const auto found = sim.WaitReady();
    if (found.empty()) {
        std::fprintf(stderr, "bench_kelvane_live: devsim did not start (see %s/devsim.out)\n", dir.c_str());
        return 1;
    }
    const fs::path home = dir / "home";
    kvbench::WriteLiveHome(home, found, o.windows, o.streams);
    for (const char* sub : {"run", "config"})
        fs::create_directories(dir / sub);
    fs::permissions(dir / "run", fs::perms::owner_all);
    kvbench::ChildProcess kelvane(
        {o.kelvane.empty() ? kv::ExecutableFolder() + "Kelvane" : o.kelvane}, dir / "kelvane.out",
        {"KELVANE_HOME=" + home.string() + "/", "KELVANE_CONTROL=1", "KELVANE_MSGBOX=auto",
         "XDG_RUNTIME_DIR=" + (dir / "run").string(), "XDG_CONFIG_HOME=" + (dir / "config").string()});
    const std::string socket = (home / "control.sock").string();

    // Ready: every window of the page with a stream has painted a second's pictures.
    const auto readyBy = Clock::now() + std::chrono::seconds(90);
    std::map<int, unsigned long long> painted;
    for (;;) {
        if (!kelvane.Running()) {
            std::fprintf(stderr, "bench_kelvane_live: Kelvane ended (see %s/kelvane.out)\n", dir.c_str());
            return 1;
        }
        painted = Painted(socket);
        int ready = 0;
        for (int w = 0; w < o.streams; ++w)
            ready += painted.count(w) && painted[w] >= kvbench::kLiveFps;
        if (ready == o.streams) break;
        if (Clock::now() > readyBy) {
            std::fprintf(stderr, "bench_kelvane_live: only %d of %d windows show video after 90 s\n", ready,
                         o.streams);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    std::printf("Kelvane pid %d: %d windows of %s show video\n", static_cast<int>(kelvane.Pid()), o.streams,
                o.clip.c_str());
    if (!o.screenshot.empty()) {
        const std::string path = fs::absolute(o.screenshot).string();
        const std::string answer = kv::HubControlSocket::Send(socket, "screenshot " + path, 10000);
        std::printf("screenshot %s: %s", path.c_str(), answer.empty() ? "no answer\n" : answer.c_str());
    }
    // Switches per picture: every hand-over between threads that sleeps costs one, and on a
    // virtual machine each is dear.
    // "per pict": the ratio per picture shown, what the figures mean when the machine is so
    // busy that the windows fall below 25 pictures a second.
    std::printf("%-4s %11s %11s %7s %9s %9s %9s %9s  %s\n", "run", "cpu/stream", "ffmpeg", "ratio", "min fps",
                "med fps", "per pict", "sw/pict", "load");
    std::vector<double> ratios, perStreams, perPictures, switches;
    std::map<std::string, std::vector<double>> threadShares, threadSwitches;
    const pid_t pid = kelvane.Pid();
    for (int run = 1; run <= o.repeat; ++run) {
        const auto before = Painted(socket);
        const CpuSample a = SampleCpu(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
        const CpuSample b = SampleCpu(pid);
        const auto after = Painted(socket);
        const double elapsed = std::chrono::duration<double>(b.at - a.at).count();
        const double perStream = (b.process - a.process) / elapsed / o.streams;
        std::vector<double> fps;
        for (int w = 0; w < o.streams; ++w) {
            const auto x = before.find(w), y = after.find(w);
            fps.push_back(x == before.end() || y == after.end() ? 0 : (y->second - x->second) / elapsed);
        }
        std::sort(fps.begin(), fps.end());
        double meanFps = 0;
        for (double f : fps)
            meanFps += f / static_cast<double>(fps.size());
        const double switchesPerPicture =
            (b.switches - a.switches) / elapsed / (o.streams * std::max(meanFps, 1.0));
        for (const auto& [name, seconds] : b.byName) {
            const auto was = a.byName.find(name);
            threadShares[name].push_back((seconds - (was == a.byName.end() ? 0 : was->second)) / elapsed /
                                         o.streams);
        }
        // Per unit a device sent (25 a second a stream), not per picture shown: the receiving
        // side's wake-ups do not fall with the pictures a busy machine leaves undrawn.
        for (const auto& [name, n] : b.switchesByName) {
            const auto was = a.switchesByName.find(name);
            threadSwitches[name].push_back((n - (was == a.switchesByName.end() ? 0 : was->second)) / elapsed /
                                           (o.streams * kvbench::kLiveFps));
        }
        // FFmpeg alone on this thread, the same clip, one CPU second: per stream at 25 pictures a second.
        const double alone = kvbench::FfmpegAlone(AV_CODEC_ID_H264, units, 1.0) * kvbench::kLiveFps;
        perStreams.push_back(perStream);
        ratios.push_back(perStream / alone);
        const double perPicture = perStream / std::max(meanFps, 1.0) / (alone / kvbench::kLiveFps);
        perPictures.push_back(perPicture);
        switches.push_back(switchesPerPicture);
        std::printf("%-4d %10.2f%% %10.2f%% %7.2f %9.1f %9.1f %9.2f %9.2f  %s\n", run, perStream * 100,
                    alone * 100, perStream / alone, fps.front(), fps[fps.size() / 2], perPicture,
                    switchesPerPicture, kvbench::LoadAverage().c_str());
        std::fflush(stdout);
    }
    const auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf(
        "cpu/stream: min %.2f%%, median %.2f%% of a core; ratio to FFmpeg alone: min %.2f, median %.2f; "
        "per picture shown: min %.2f, median %.2f; switches per picture: median %.2f\n",
        least(perStreams) * 100, Median(perStreams) * 100, least(ratios), Median(ratios), least(perPictures),
        Median(perPictures), Median(switches));
    std::printf("by thread, median %% of a core per stream:");
    for (const auto& [name, shares] : threadShares)
        if (Median(shares) >= 0.00005) std::printf(" %s %.3f", name.c_str(), Median(shares) * 100);
    std::printf("\n");
    std::printf("by thread, median context switches per unit sent:");
    for (const auto& [name, n] : threadSwitches)
        if (Median(n) >= 0.005) std::printf(" %s %.2f", name.c_str(), Median(n));
    std::printf("\n");

    if (!o.perf.empty()) {
        const std::string seconds = std::to_string(static_cast<int>(std::max(1.0, o.seconds)));
        std::printf("perf: recording %s s into %s\n", seconds.c_str(), o.perf.c_str());
        std::fflush(stdout);
        kvbench::ChildProcess perf({"/usr/bin/perf", "record", "--call-graph", "dwarf,16384", "-F", "250",
                                    "-p", std::to_string(pid), "-o", o.perf, "--", "sleep", seconds},
                                   dir / "perf.out");
        while (perf.Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("%s at the end\n", kvbench::LoadAverage().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a file
    if (!std::getenv("DISPLAY"))
        std::printf(
            "note: no DISPLAY; run under xvfb-run -a -s \"-screen 0 1920x1080x24\" for figures that count\n");
    char tmpl[] = "/tmp/bench_kelvane_live_XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    std::printf("cores %u, %s at the start; %d runs of %.0f s\n", std::thread::hardware_concurrency(),
                kvbench::LoadAverage().c_str(), o.repeat, o.seconds);
    const int status = Bench(o, dir);
    if (o.keep || status != 0) {
        std::printf("work folder kept: %s\n", dir.c_str());
    } else {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return status;
}
