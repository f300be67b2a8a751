// The live grid at full load, as the program runs it: devsim (a separate process) plays 128
// channels of the maker's devices at 25 fps in real time; the hub logs them in from a group file
// and opens them into the grid's windows; the grid (CPreviewDialog, 1648 x 1016 as on a
// 1920 x 1080 screen) shows 16, 36 or 64 of them, then 64 with 64 more on the hidden page.
// For each run it prints pictures shown per window per second (min, median), pictures not
// shown, the process's CPU per stream as a ratio to FFmpeg decoding the same clip alone on one
// thread (measured in the same run), resident memory, and packet-to-paint latency (p50, p99:
// the simulator's send time, carried as the picture's time stamp, to the end of its paint).
// Under each row: FFmpeg alone on as many decoders taking turns on one thread (what many streams
// cost the decoder itself), and the process's CPU split by thread name (receiving: kv-sim-recv,
// callbacks and hand-over: kv-sim-call, decoding, conversion: kv-decode, painting: gui).
//
// Run it on a real X server (the figures of the offscreen platform do not count):
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench_liveview [--seconds N] [--only cif|d1]
//       [--streams 16|36|64|128]
// The machine may be shared: CPU figures are CPU time, and ratios come from the same run.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DevsimLive.h"
#include "FfmpegAlone.h"
#include "device/families/AllFamilies.h"
#include "hub/COrvikHub.h"
#include "liveview/CPreviewDialog.h"
#include "platform/AppPaths.h"
#include "sdk/sim/AnnexBClip.h"
#include "support/AllRightsLiveViewHost.h"
#include "uikit/CVideoStatic.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDevices = 8;
constexpr int kFps = kvbench::kLiveFps;
constexpr int kGridWidth = 1648, kGridHeight = 1016;

double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
}

long ResidentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// CPU seconds of each of the process's threads, summed by thread name (the GUI thread as
// "gui"): the run time the scheduler counted, in nanoseconds, so a busy machine changes it
// little, unlike wall time.
std::map<std::string, double> CpuByThreadName() {
    std::map<std::string, double> byName;
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (task.path().filename() == self) name = "gui";
        double ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        byName[name] += ns * 1e-9;
    }
    return byName;
}

double LoadAverage() {
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

// Runs the event loop for a while (sleeping in it, as the program does).
void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// FFmpeg alone on this thread, on every unit of the clip: CPU seconds per picture. With more
// than one decoder they take one unit each in turn, as the grid's decoding pool does: what many
// streams cost the decoder itself.
double FfmpegPerPicture(const kv::sim::AnnexBClip& clip, double cpu, int decoders = 1) {
    std::vector<std::string_view> units;
    for (std::size_t i = 0; i < clip.Count(); ++i)
        units.push_back(clip.Bytes(i));
    return kvbench::FfmpegInTurn(AV_CODEC_ID_H264, units, decoders, cpu);
}

using kvbench::SimDevice;
using kvbench::Simulator;

class BenchHost : public kvtest::AllRightsLiveViewHost {
public:
    explicit BenchHost(COrvikHub& hub) : hub_(hub) {}
    void RunWithDeviceState(const std::function<void()>& work) override { hub_.WithDeviceState(work); }

private:
    COrvikHub& hub_;
};

struct Result {
    double minFps = 0, medianFps = 0;
    long notShown = 0;
    double cpuPerStream = 0;  // CPU seconds per second per stream
    long rssKiB = 0;
    double p50 = 0, p99 = 0;
    int shownWindows = 0;
    std::map<std::string, double> threadCpu;  // CPU seconds per second per stream, by thread name
    bool ok = false;
};

Result Run(const std::map<std::string, SimDevice>& sim, const fs::path& dir, int mode, int streams,
           double seconds) {
    Result r;
    const fs::path home = dir / ("home" + std::to_string(mode) + "_" + std::to_string(streams));
    kvbench::WriteLiveHome(home, sim, mode, streams);
    HubSettings settings;
    settings.programFolder = home.string() + "/";
    settings.loginType = 1;
    settings.timing = kv::HubTiming::FromEnvironment();
    auto hub = std::make_unique<COrvikHub>(settings);
    BenchHost host(*hub);
    QWidget screen;
    screen.resize(1920, 1080);
    auto* grid = new CPreviewDialog(hub->Wiring().windows, hub->Commands(), host, &screen);
    grid->setGeometry(62, 0, kGridWidth, kGridHeight);
    grid->Grid().SetLayoutMode(mode);
    screen.show();
    hub->OnInitialUpdate();
    hub->Connection().EnableReopenAfterReconnect();

    // Every shown window paints pictures before the measurement starts.
    std::vector<CVideoStatic*> cells;
    for (int w = 0; w < mode; ++w)
        cells.push_back(grid->Cell(w));
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 30000) {
        Pump(200);
        if (std::all_of(cells.begin(), cells.end(), [](CVideoStatic* c) { return c->PaintedFrames() >= 10; }))
            break;
    }
    Pump(1000);

    std::vector<double> latencies;
    std::vector<quint64> lastPainted(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        CVideoStatic* c = cells[i];
        lastPainted[i] = c->PaintedFrames();
        c->SetPaintHook([&latencies, &lastPainted, c, i](QPainter&, const QSize&) {
            if (c->PaintedFrames() == lastPainted[i]) return;  // a repaint of the same picture
            lastPainted[i] = c->PaintedFrames();
            latencies.push_back(static_cast<double>(QDateTime::currentMSecsSinceEpoch() - c->PaintedPts()));
        });
    }
    std::vector<quint64> before;
    for (CVideoStatic* c : cells)
        before.push_back(c->PaintedFrames());
    const double cpu0 = ProcessCpuSeconds();
    const auto threads0 = CpuByThreadName();
    QElapsedTimer measured;
    measured.start();
    Pump(static_cast<int>(seconds * 1000));
    const double elapsed = measured.elapsed() / 1000.0;
    const double cpu = ProcessCpuSeconds() - cpu0;
    for (const auto& [name, seconds] : CpuByThreadName()) {
        const auto was = threads0.find(name);
        r.threadCpu[name] = (seconds - (was == threads0.end() ? 0 : was->second)) / elapsed / streams;
    }
    for (CVideoStatic* c : cells)
        c->SetPaintHook({});

    std::vector<double> fps;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const double shown = static_cast<double>(cells[i]->PaintedFrames() - before[i]);
        fps.push_back(shown / elapsed);
        r.notShown += std::max(0L, static_cast<long>(kFps * elapsed - shown + 0.5));
        if (shown > 0) ++r.shownWindows;
    }
    std::sort(fps.begin(), fps.end());
    std::sort(latencies.begin(), latencies.end());
    r.minFps = fps.front();
    r.medianFps = fps[fps.size() / 2];
    if (!latencies.empty()) {
        r.p50 = latencies[latencies.size() / 2];
        r.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    r.cpuPerStream = cpu / elapsed / streams;
    r.rssKiB = ResidentKiB();
    r.ok = true;
    hub->Cleanup();
    delete grid;
    hub.reset();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    double seconds = 5;
    std::string only;
    int onlyStreams = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
        if (!std::strcmp(argv[i], "--streams")) onlyStreams = std::atoi(argv[i + 1]);
    }
    if (QGuiApplication::platformName() != "xcb")
        std::printf("note: platform %s; run under xvfb-run for figures that count\n",
                    qPrintable(QGuiApplication::platformName()));
    kv::RegisterAllFamilies();
    char tmpl[] = "/tmp/bench_liveview_XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    std::printf("cores %u, load average %.1f at the start; %.0f s per run\n",
                std::thread::hardware_concurrency(), LoadAverage(), seconds);
    std::printf("%-5s %-12s %8s %8s %9s %11s %7s %8s %8s %8s\n", "clip", "windows", "min fps", "med fps",
                "not shown", "cpu/stream", "ratio", "rss MiB", "p50 ms", "p99 ms");
    for (const char* clipName : {"cif", "d1"}) {
        if (!only.empty() && only != clipName) continue;
        const std::string clipFile = std::string(clipName) + ".h264";
        std::string error;
        const auto clip = kvbench::MakeLiveClip(clipName, dir / "clips", &error);
        if (!clip) {
            std::fprintf(stderr, "bench_liveview: %s\n", error.c_str());
            return 1;
        }
        fs::create_directories(dir / clipName);
        Simulator sim(dir / clipName, dir / "clips", clipFile, kDevices);
        const auto devices = sim.WaitReady();
        if (devices.size() != kDevices) {
            std::fprintf(stderr, "bench_liveview: devsim did not start\n");
            return 1;
        }
        double cpu64 = 0;
        const struct {
            int mode, streams;
            const char* label;
        } runs[] = {{16, 16, "16"}, {36, 36, "36"}, {64, 64, "64"}, {64, 128, "64 + 64 hid"}};
        for (const auto& run : runs) {
            if (onlyStreams && run.streams != onlyStreams) continue;
            const double alone = FfmpegPerPicture(*clip, 1.0) * kFps;  // CPU s per stream-second
            const Result r = Run(devices, dir / clipName, run.mode, run.streams, seconds);
            if (!r.ok) continue;
            const int decoding = run.mode;  // hidden streams decode nothing
            const double perDecoding = r.cpuPerStream * run.streams / decoding;
            std::printf("%-5s %-12s %8.1f %8.1f %9ld %10.2f%% %7.2f %8.0f %8.0f %8.0f\n", clipName, run.label,
                        r.minFps, r.medianFps, r.notShown, perDecoding * 100, perDecoding / alone,
                        r.rssKiB / 1024.0, r.p50, r.p99);
            const double inTurn = FfmpegPerPicture(*clip, 2.0, decoding) * kFps;
            std::printf(
                "      FFmpeg alone, %d decoders in turn on one thread: %.2f%% per stream (%.2f x one "
                "decoder alone; the row's ratio against it: %.2f)\n",
                decoding, inTurn * 100, inTurn / alone, perDecoding / inTurn);
            std::printf("      by thread, %% of a core per stream:");
            for (const auto& [name, share] : r.threadCpu)
                if (share >= 0.00005) std::printf(" %s %.3f", name.c_str(), share * 100);
            std::printf("\n");
            if (run.streams == 64) cpu64 = r.cpuPerStream * 64;
            if (run.streams == 128 && cpu64 > 0)
                std::printf("      64 hidden streams add %.1f%% CPU to the 64 shown ones\n",
                            (r.cpuPerStream * 128 / cpu64 - 1) * 100);
            std::fflush(stdout);
        }
    }
    std::printf("load average %.1f at the end\n", LoadAverage());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
