// Figures of the video engine on this machine, on camera-like clips: its own (a test pattern
// with noise that changes every frame, x264/x265 "veryfast", no B pictures, a key frame every 50
// frames; CIF at 1, D1 at 2, 720p at 3 and 1080p at 4 Mbit/s) and, for H.264, the same made by
// the ffmpeg program from testsrc2 with noise (bench/FfmpegClip.h; skipped without ffmpeg):
//  1. the CPU converters on the same decoded frames: libswscale and libyuv, for every cell of a
//     1, 4, 16 and 64 window grid on a 1920x1080 screen (converted at the cell's size, as the
//     engine does);
//  2. engine CPU per frame (probe, keep, decode, convert, present to a surface without a screen)
//     against FFmpeg decoding alone, for the same cases;
//  3. live streams at 25 fps on the decoding pool, staggered key frames: the most streams kept
//     without a drop, beside what eight parallel single-thread FFmpeg decoders sustain in the
//     same run (goal: >= 0.85 of it), with the cores the process used and what it decoded,
//     showed and dropped; shrunk, enlarged and 1080p cells, with and without hidden streams;
//  4. (built with the widgets) the whole process's CPU per picture for one real video widget
//     painting a stream, Qt's threads and the feeding included, against FFmpeg decoding plus
//     libyuv's conversion to the cell's size alone, measured in the same round (goal: <= 1.1
//     for enlargements, <= 1.15 x decoding alone for shrinking cells); a shrinking case also
//     prints the least a player of FFmpeg's pictures does, measured in the same round: FFmpeg
//     decoding and libyuv shrinking one picture at a time, each picture copied into an image by a
//     second thread before the next is decoded. Run it on a screen:
//     xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench_media --painted-only
//     (the CPU path shows its pictures in the widget's own X window with shared-memory images;
//     KV_VIDEO_SHM=0 measures painting through Qt's backing store instead)
//     (--widget-only runs the widget alone, for a profiler: perf record -g; --only takes a
//     picture name or one case such as cif-1920x1080)
// Figures are CPU time (thread or process), taken at least --min-cpu seconds per measurement;
// other work on the machine still moves them, ratios taken in the same run less so, and every
// figure line carries the load average. Sections 2 and 4 repeat --rounds times (min, median);
// within a round of section 4 the widget and its yardsticks take turns a quarter of the clip at
// a time, so that a machine whose speed drifts moves them alike.
// Usage: bench_media [--quick] [--seconds N] [--min-cpu S] [--rounds N] [--only cif|d1|720p|1080p]
//                    [--clip own|ffmpeg|both] [--streams-only | --painted-only | --widget-only]
//                    [--overload F] [--cost | --cost-case W:K] [--lone] [--ladder FROM:STEP]
// --ladder FROM:STEP: section 3 tries FROM, FROM + STEP, ... times FFmpeg's capacity in streams
// until one is not kept (0.5:0.1; 0.6:0.2 with --quick). A run that drops prints where: the ticks
// that dropped, and over the 400 ms before them the pool's waits for work, the process's cores and its
// threads' waits for a core (other processes on the same cores) and the cores' time the
// hypervisor gave to others.
// --overload F runs section 3 once per case at F times FFmpeg's capacity and prints where the
// time went by thread (CPU, sleeps, preemptions and page faults per second) and the pool's CPU
// per decoded unit beside FFmpeg alone's per picture (below 1.0 nothing is dropped and the two
// compare), for a profiler.
// --cost splits a picture's cost for section 3's cases: on one thread per usable core, FFmpeg
// alone (as bench/FfmpegAlone.h), our decoder, our decoder keeping the newest picture, and a
// stream on the calling thread converting to the cell, each with one stream per thread and with
// as many as the pool has per thread at FFmpeg's capacity (their caches go cold between turns),
// plus the conversion alone. --cost-case W:K runs case W (0-3) with K streams per thread alone
// (for perf record). --lone runs each case with one stream against FFmpeg, --rounds times.
// The FFmpeg reference follows the process's affinity (taskset -c 4-7: four
// decoders against a pool of four).
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FfmpegAlone.h"
#include "FfmpegClip.h"
#include "LoadAverage.h"
#include "TestClips.h"
#include "media/DecodePolicy.h"
#include "media/DecodePool.h"
#include "media/FrameScaler.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "media/VideoDecoder.h"
#include "media/VideoStream.h"

#ifdef KV_BENCH_WIDGETS
#include <QApplication>
#include <QEventLoop>
#include <QTest>

#include "media/widgets/VideoSurfaceWidget.h"
#endif

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv.h>

namespace {

using Clock = std::chrono::steady_clock;
using kv::FrameScaler;
using kv::FrameSize;
using kv::VideoCodec;

using kvbench::ThreadCpuSeconds;

double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
}


int rounds = 3;
int costCase = -1, costStreams = 0;  // --cost-case W[:K]
double lastPictures = 0;             // of the last InTurnCost
std::string clipChoice = "both";

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Res {
    const char* name;
    int w, h, kbps;
};
const Res kPictures[] = {
    {"CIF", 352, 288, 1024}, {"D1", 704, 576, 2048}, {"720p", 1280, 720, 3072}, {"1080p", 1920, 1080, 4096}};
// The cells of a 1, 4, 16 and 64 window grid on a 1920x1080 screen.
const FrameSize kCells[] = {{1920, 1080}, {960, 540}, {480, 270}, {240, 135}};

double minCpu = 2.0;

std::vector<kvtest::AccessUnit> Clip(VideoCodec codec, const Res& r, int frames) {
    kvtest::ClipSpec spec;
    spec.codec = codec;
    spec.width = r.w;
    spec.height = r.h;
    spec.frames = frames;
    spec.gop = 50;
    spec.noise = 16;
    spec.preset = "veryfast";
    spec.kbps = r.kbps;
    return kvtest::MakeClip(spec);
}

struct NamedClip {
    std::string name;
    std::vector<kvtest::AccessUnit> units;
};

// The clips a case runs on: ours, and for H.264 the one the ffmpeg program makes.
std::vector<NamedClip> Clips(VideoCodec codec, const Res& r, int frames) {
    std::vector<NamedClip> clips;
    if (clipChoice != "ffmpeg") clips.push_back({"own", Clip(codec, r, frames)});
    if (clipChoice != "own" && codec == VideoCodec::H264) {
        auto units = kvbench::FfmpegClip(r.w, r.h, r.kbps, frames);
        if (units.empty())
            std::printf("  (no ffmpeg clip: the ffmpeg program is missing or failed)\n");
        else
            clips.push_back({"ffmpeg testsrc2", std::move(units)});
    }
    return clips;
}

// FFmpeg alone on this thread (bench/FfmpegAlone.h).
double PlainDecode(VideoCodec codec, const std::vector<kvtest::AccessUnit>& clip, double cpu) {
    std::vector<std::string_view> units;
    for (const auto& au : clip)
        units.push_back(au.bytes);
    return kvbench::FfmpegAlone(codec == VideoCodec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264, units, cpu);
}

// The engine on the caller's thread: probe, keep, decode, convert to the surface, present.
double EngineCpuPerFrame(const std::vector<kvtest::AccessUnit>& clip, FrameSize surfaceSize,
                         FrameScaler::Converter converter) {
    kv::SurfaceRegistry registry;
    auto surface = std::make_shared<kv::HeadlessSurface>(surfaceSize, true);
    const kv::SurfaceId id = registry.Register(surface);
    kv::VideoStream::Options o;
    o.threading = kv::VideoStream::Threading::CallerThread;
    o.converter = converter;
    kv::VideoStream stream(id, o, registry);
    const double t0 = ThreadCpuSeconds();
    std::int64_t pts = 0;
    while (ThreadCpuSeconds() - t0 < minCpu)
        for (const auto& au : clip)
            stream.Feed(au.bytes, au.key, pts++);
    const double t = ThreadCpuSeconds() - t0;
    return t / static_cast<double>(std::max<std::uint64_t>(surface->PresentCount(), 1));
}

// Conversion alone on decoded pictures of the clip.
double ConvertCpuPerFrame(const std::vector<kv::PicturePtr>& pictures, FrameSize target,
                          FrameScaler::Converter converter) {
    FrameScaler scaler;
    scaler.SetConverter(converter);
    kv::VideoFrame out;
    std::uint64_t n = 0;
    const double t0 = ThreadCpuSeconds();
    while (ThreadCpuSeconds() - t0 < minCpu / 2)
        for (const auto& p : pictures) {
            scaler.ToRgb32(*p, {}, target, out);
            ++n;
        }
    return (ThreadCpuSeconds() - t0) / static_cast<double>(n);
}

// What the threads of one name (summed) spent: CPU seconds, and how often they went to sleep
// (voluntary context switches: waiting for work or a lock) or were put aside by the scheduler.
struct ThreadFigures {
    double cpu = 0;
    long sleeps = 0;
    long preempted = 0;
    long faults = 0;  // minor page faults (memory given back to the kernel and touched again)
    int threads = 0;
};

std::map<std::string, ThreadFigures> ThreadsFigures() {
    std::map<std::string, ThreadFigures> figures;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return figures;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream stat(task + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        for (int i = 0; i < 7; ++i)  // state .. flags
            rest >> field;
        long minflt = 0, utime = 0, stime = 0;
        rest >> minflt;
        for (int i = 0; i < 3; ++i)  // cminflt .. cmajflt
            rest >> field;
        rest >> utime >> stime;
        ThreadFigures& f = figures[line.substr(open + 1, close - open - 1)];
        f.faults += minflt;
        f.cpu += (utime + stime) / tick;
        ++f.threads;
        std::ifstream status(task + "/status");
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) f.sleeps += std::atol(line.c_str() + 24);
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) f.preempted += std::atol(line.c_str() + 27);
        }
    }
    closedir(dir);
    return figures;
}

// Time this process's threads spent runnable but waiting for a core, summed (the scheduler's
// run delay): other processes on the same cores, or more runnable threads than cores.
double RunDelaySeconds() {
    double delay = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return delay;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/schedstat");
        unsigned long long run = 0, wait = 0;
        if (stat >> run >> wait) delay += static_cast<double>(wait) * 1e-9;
    }
    closedir(dir);
    return delay;
}

// Time the hypervisor gave the cores this process may run on to others (the steal column of
// /proc/stat), summed over those cores: a virtual machine's threads neither run nor wait for a
// core meanwhile.
double StolenSeconds() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    std::ifstream stat("/proc/stat");
    std::string line;
    double stolen = 0;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (std::getline(stat, line)) {
        int cpu = -1;
        unsigned long long f[8] = {};
        if (std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &f[0], &f[1], &f[2],
                        &f[3], &f[4], &f[5], &f[6], &f[7]) == 9 &&
            cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set))
            stolen += static_cast<double>(f[7]) / tick;
    }
    return stolen;
}

struct Sustain {
    bool kept = false;
    double cpuPerStream = 0;  // share of one core, per visible (decoding) stream
    double cores = 0;         // process CPU over wall time: the cores the whole run kept busy
    std::uint64_t fed = 0, decoded = 0, presented = 0, skipped = 0;  // of the visible streams
    double wall = 0;
    std::uint64_t turns = 0;                        // pool turns run
    double idle = 0;                                // pool threads' waits for work, summed
    double idleFeeding = 0;                         // of which while units still came
    double drain = 0;                               // seconds from the last unit fed to idle
    std::map<std::string, ThreadFigures> threads;  // spent during the run, by thread name
    // The ticks whose units were dropped, and over the kBusyBeforeBehind before each (the time
    // the drop rule looks back): the largest share of the pool threads' time spent waiting for
    // work and the fewest cores the process used. A drop with a thread waiting or a core short
    // of full was taken while the machine had time for the picture, unless the cores were
    // taken from the process meanwhile (the last two).
    int skipTicks = 0;
    double idleBeforeSkip = 0;
    double coresBeforeSkip = 0;
    double delayBeforeSkip = 0;   // the most cores' worth of its threads waiting for a core
    double stolenBeforeSkip = 0;  // the most cores' worth the hypervisor took
};

// `visible` streams draw into visible surfaces of `cell` size, `hidden` more run on hidden
// ones, all on the shared pool; one feeder delivers a unit to every stream each 40 ms for
// `seconds` after every stream started. Each stream starts at another frame of the clip
// (staggered key frames).
Sustain RunStreams(const std::vector<kvtest::AccessUnit>& clip, int visible, int hidden, FrameSize cell,
                   double seconds) {
    kv::SurfaceRegistry registry;
    std::vector<std::shared_ptr<kv::HeadlessSurface>> surfaces;
    std::vector<std::unique_ptr<kv::VideoStream>> streams;
    for (int i = 0; i < visible + hidden; ++i) {
        surfaces.push_back(std::make_shared<kv::HeadlessSurface>(cell, i < visible));
        streams.push_back(std::make_unique<kv::VideoStream>(registry.Register(surfaces.back()),
                                                            kv::VideoStream::Options{}, registry));
    }
    // Each stream runs from its own place in the clip; its units are of no use until its first
    // key frame, so the streams start one after the other over the first group of pictures.
    // That start is fed but not measured: counted in, it left a fifth of the pool idle on
    // average over a 4 s run, a figure of the start and not of the pool.
    std::vector<std::size_t> keys;
    for (std::size_t i = 0; i < clip.size(); ++i)
        if (clip[i].key) keys.push_back(i);
    std::size_t group = keys.empty() ? clip.size() : keys.front() + clip.size() - keys.back();
    for (std::size_t k = 1; k < keys.size(); ++k)
        group = std::max(group, keys[k] - keys[k - 1]);
    const int startTicks = static_cast<int>(group);
    const int ticks = startTicks + static_cast<int>(seconds * 25);
    std::map<std::string, ThreadFigures> threads0;
    std::uint64_t turns0 = 0;
    double idle0 = 0, idleFed = 0, cpu0 = 0;
    std::vector<kv::VideoStream::Stats> stats0(static_cast<std::size_t>(visible));
    // One sample after each tick's feeding, the last kBusyBeforeBehind of them kept.
    struct TickSample {
        Clock::time_point at;
        double idle = 0, cpu = 0, delay = 0, stolen = 0;
        std::uint64_t skipped = 0;
    };
    std::deque<TickSample> samples;
    const std::size_t window = static_cast<std::size_t>(kv::decodepolicy::kBusyBeforeBehind.count() / 40);
    Sustain r;
    std::vector<std::uint64_t> presented0(static_cast<std::size_t>(visible));
    const auto first = Clock::now();
    Clock::time_point start = first;
    for (int t = 0; t <= ticks; ++t) {
        std::this_thread::sleep_until(first + std::chrono::milliseconds(40 * t));
        if (t == startTicks) {
            threads0 = ThreadsFigures();
            turns0 = kv::DecodePool::Shared().TurnsRun();
            idle0 = kv::DecodePool::Shared().IdleSeconds();
            cpu0 = ProcessCpuSeconds();
            start = Clock::now();
            for (int i = 0; i < visible; ++i) {
                stats0[static_cast<std::size_t>(i)] = streams[static_cast<std::size_t>(i)]->GetStats();
                presented0[static_cast<std::size_t>(i)] = surfaces[static_cast<std::size_t>(i)]->PresentCount();
            }
        }
        if (t == ticks) break;
        for (std::size_t s = 0; s < streams.size(); ++s) {
            const std::size_t at = keys.empty() ? 0 : keys[s % keys.size()] + (s / keys.size()) * 7;
            const auto& unit = clip[(at + static_cast<std::size_t>(t)) % clip.size()];
            streams[s]->Feed(unit.bytes, unit.key, t);
        }
        // From a window before the measured ticks on, so a drop in the first of them has its
        // window too.
        if (t + static_cast<int>(window) >= startTicks) {
            TickSample now{Clock::now(), kv::DecodePool::Shared().IdleSeconds(), ProcessCpuSeconds(),
                           RunDelaySeconds(), StolenSeconds(), 0};
            for (std::size_t i = 0; i < static_cast<std::size_t>(visible); ++i)
                now.skipped += streams[i]->GetStats().unitsSkipped;
            if (t >= startTicks && !samples.empty() && now.skipped > samples.back().skipped) {
                const TickSample& before = samples.front();
                const double span = std::chrono::duration<double>(now.at - before.at).count();
                const double threads = kv::DecodePool::Shared().Threads();
                r.idleBeforeSkip = std::max(r.idleBeforeSkip, (now.idle - before.idle) / (threads * span));
                const double cores = (now.cpu - before.cpu) / span;
                r.coresBeforeSkip = r.skipTicks ? std::min(r.coresBeforeSkip, cores) : cores;
                r.delayBeforeSkip = std::max(r.delayBeforeSkip, (now.delay - before.delay) / span);
                r.stolenBeforeSkip = std::max(r.stolenBeforeSkip, (now.stolen - before.stolen) / span);
                ++r.skipTicks;
            }
            if (samples.size() == window) samples.pop_front();
            samples.push_back(now);
        }
    }
    const auto fedAll = Clock::now();
    idleFed = kv::DecodePool::Shared().IdleSeconds();
    for (auto& s : streams)
        s->WaitIdle(std::chrono::seconds(30));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ProcessCpuSeconds() - cpu0;
    r.wall = wall;
    r.turns = kv::DecodePool::Shared().TurnsRun() - turns0;
    r.idle = kv::DecodePool::Shared().IdleSeconds() - idle0;
    r.idleFeeding = idleFed - idle0;
    r.drain = std::chrono::duration<double>(Clock::now() - fedAll).count();
    r.threads = ThreadsFigures();
    for (const auto& [name, f] : threads0) {
        ThreadFigures& now = r.threads[name];
        now.cpu -= f.cpu;
        now.sleeps -= f.sleeps;
        now.preempted -= f.preempted;
        now.faults -= f.faults;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(visible); ++i) {
        const auto st = streams[i]->GetStats();
        r.fed += (st.unitsIn - st.unitsUnusable) - (stats0[i].unitsIn - stats0[i].unitsUnusable);
        r.decoded += st.unitsDecoded - stats0[i].unitsDecoded;
        r.presented += surfaces[i]->PresentCount() - presented0[i];
        r.skipped += st.unitsSkipped - stats0[i].unitsSkipped;
    }
    r.cores = cpu / wall;
    r.cpuPerStream = r.cores / std::max(visible, 1);
    // Kept up: nothing dropped undecoded and (almost) every picture shown, not coalesced.
    r.kept = r.skipped == 0 && r.presented >= r.fed * 98 / 100;
    return r;
}

// What single-thread FFmpeg decoders running side by side sustain, in 25 fps streams: one
// decoder per core the process may run on (as many as the pool has threads), each decoding the
// clip back to back. Each decodes the clip once unmeasured first (opening the decoder and
// filling its picture pool cost more than a picture; counted in, they weighed on the short
// 1080p figure, one or two passes of the clip), then whole passes of it for at least `seconds`
// of its own wall time.
double FfmpegCapacity(VideoCodec codec, const std::vector<kvtest::AccessUnit>& clip, double seconds,
                      double* cpuPerPicture = nullptr) {
    const AVCodecID id = codec == VideoCodec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    const int n = kv::DecodePool::UsableCores();
    std::vector<std::uint64_t> frames(static_cast<std::size_t>(n), 0);
    std::vector<double> cpu(static_cast<std::size_t>(n), 0), wall(static_cast<std::size_t>(n), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            const std::size_t slot = static_cast<std::size_t>(i);
            AVCodecContext* ctx = kvbench::OpenPlainDecoder(id);
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            for (const auto& au : clip)
                kvbench::PlainDecodeUnit(ctx, pkt, frame, au.bytes);
            const double c0 = ThreadCpuSeconds();
            const auto w0 = Clock::now();
            do
                for (const auto& au : clip)
                    frames[slot] += kvbench::PlainDecodeUnit(ctx, pkt, frame, au.bytes);
            while (std::chrono::duration<double>(Clock::now() - w0).count() < seconds);
            cpu[slot] = ThreadCpuSeconds() - c0;
            wall[slot] = std::chrono::duration<double>(Clock::now() - w0).count();
            av_frame_free(&frame);
            av_packet_free(&pkt);
            avcodec_free_context(&ctx);
        });
    for (auto& t : threads)
        t.join();
    std::uint64_t total = 0;
    double spent = 0, perSecond = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        total += frames[i];
        spent += cpu[i];
        perSecond += static_cast<double>(frames[i]) / std::max(wall[i], 1e-9);
    }
    if (cpuPerPicture) *cpuPerPicture = spent / static_cast<double>(std::max<std::uint64_t>(total, 1));
    return perSecond / 25.0;
}

const char* ConverterName(FrameScaler::Converter c) {
    return c == FrameScaler::Converter::Libyuv ? "libyuv" : "swscale";
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
}

std::vector<kv::PicturePtr> DecodeSome(VideoCodec codec, const std::vector<kvtest::AccessUnit>& clip, std::size_t n) {
    std::vector<kv::PicturePtr> pictures;
    kv::VideoDecoder dec(codec);
    for (std::size_t i = 0; i < clip.size() && pictures.size() < n; ++i)
        dec.Decode(reinterpret_cast<const std::uint8_t*>(clip[i].bytes.data()), clip[i].bytes.size(),
                   static_cast<std::int64_t>(i), pictures);
    return pictures;
}

// Sections 1 and 2 for one picture size and clip.
void ConvertersAndEngine(VideoCodec codec, const Res& r, const NamedClip& clip) {
    std::size_t bytes = 0;
    for (const auto& au : clip.units)
        bytes += au.bytes.size();
    std::printf("\n%s %s %dx%d, %s clip: %zu frames, %.0f kbit/s at 25 fps (%s)\n", kv::VideoCodecName(codec),
                r.name, r.w, r.h, clip.name.c_str(), clip.units.size(),
                bytes * 8.0 * 25 / clip.units.size() / 1000, kvbench::LoadAverage().c_str());
    const std::vector<kv::PicturePtr> pictures = DecodeSome(codec, clip.units, 25);
    std::printf("  %-10s %10s %10s %8s | %10s %10s %8s %8s %6s\n", "cell", "swscale", "libyuv", "faster",
                "ffmpeg ms", "engine ms", "ratio", "median", "goal");
    for (FrameSize cell : kCells) {
        const double sws = ConvertCpuPerFrame(pictures, cell, FrameScaler::Converter::Swscale);
        const double yuv = ConvertCpuPerFrame(pictures, cell, FrameScaler::Converter::Libyuv);
        // FFmpeg alone and the engine in turn, each round judged against its own.
        std::vector<double> ratios;
        double plainBest = 1e9, engineBest = 1e9;
        for (int round = 0; round < rounds; ++round) {
            const double plain = PlainDecode(codec, clip.units, minCpu);
            const double engine = EngineCpuPerFrame(clip.units, cell, FrameScaler::Converter::Auto);
            ratios.push_back(engine / plain);
            plainBest = std::min(plainBest, plain);
            engineBest = std::min(engineBest, engine);
        }
        const bool smaller = cell.width < r.w && cell.height < r.h;
        const double goal = smaller ? 1.15 : 1.5;
        const double best = *std::min_element(ratios.begin(), ratios.end());
        char c1[24];
        std::snprintf(c1, sizeof c1, "%dx%d", cell.width, cell.height);
        std::printf("  %-10s %10.3f %10.3f %8s | %10.3f %10.3f %8.3f %8.3f %6.2f %s (%s)\n", c1, sws * 1e3,
                    yuv * 1e3,
                    ConverterName(yuv < sws ? FrameScaler::Converter::Libyuv : FrameScaler::Converter::Swscale),
                    plainBest * 1e3, engineBest * 1e3, best, Median(ratios), goal, best <= goal ? "met" : "MISSED",
                    kvbench::LoadAverage().c_str());
        std::fflush(stdout);
    }
}

// Where a picture's cost goes (--cost): one thread per usable core, each with `k` streams that
// take one unit each in turn (as the pool's threads do with many streams), for `seconds` of
// wall time. `what`: 0 FFmpeg alone (bench/FfmpegAlone.h), 1 our decoder with each picture let
// go at once, 2 our decoder keeping the newest picture until the next (as a stream does),
// 3 a stream on the calling thread (decode, convert to the cell, present). Returns CPU
// seconds per picture of the decoding threads; `capacity` gets the 25 fps streams kept.
double InTurnCost(int what, const std::vector<kvtest::AccessUnit>& clip, int k, FrameSize cell, double seconds,
                  double& capacity) {
    const int n = kv::DecodePool::UsableCores();
    std::atomic<bool> stop{false};
    std::vector<std::uint64_t> frames(static_cast<std::size_t>(n), 0);
    std::vector<double> cpu(static_cast<std::size_t>(n), 0), wall(static_cast<std::size_t>(n), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            const std::size_t slot = static_cast<std::size_t>(i);
            const std::size_t streams = static_cast<std::size_t>(std::max(k, 1));
            // FFmpeg alone: as bench/FfmpegAlone.h does it.
            std::vector<AVCodecContext*> contexts;
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            // Ours.
            std::vector<std::unique_ptr<kv::VideoDecoder>> decoders;
            std::vector<kv::PicturePtr> kept(streams), out;
            kv::SurfaceRegistry registry;
            std::vector<std::shared_ptr<kv::HeadlessSurface>> surfaces;
            std::vector<std::unique_ptr<kv::VideoStream>> streamsOnThread;
            for (std::size_t d = 0; d < streams; ++d) {
                if (what == 0) {
                    contexts.push_back(kvbench::OpenPlainDecoder(AV_CODEC_ID_H264));
                } else if (what == 1 || what == 2) {
                    decoders.push_back(std::make_unique<kv::VideoDecoder>(VideoCodec::H264));
                } else {
                    kv::VideoStream::Options o;
                    o.threading = kv::VideoStream::Threading::CallerThread;
                    surfaces.push_back(std::make_shared<kv::HeadlessSurface>(cell, true));
                    streamsOnThread.push_back(
                        std::make_unique<kv::VideoStream>(registry.Register(surfaces.back()), o, registry));
                }
            }
            std::uint64_t pictures = 0;
            std::int64_t pts = 0;
            const auto pass = [&] {
                for (const auto& au : clip) {
                    for (std::size_t d = 0; d < streams; ++d) {
                        if (what == 0) {
                            pictures += kvbench::PlainDecodeUnit(contexts[d], pkt, frame, au.bytes);
                        } else if (what == 1 || what == 2) {
                            out.clear();
                            decoders[d]->Decode(reinterpret_cast<const std::uint8_t*>(au.bytes.data()),
                                                au.bytes.size(), pts, out);
                            pictures += out.size();
                            if (what == 2 && !out.empty()) kept[d] = out.back();
                        } else {
                            streamsOnThread[d]->Feed(au.bytes, au.key, pts);
                        }
                    }
                    ++pts;
                }
            };
            const auto presented = [&] {
                std::uint64_t p = 0;
                for (const auto& sf : surfaces)
                    p += sf->PresentCount();
                return p;
            };
            // The first pass opens the decoders and fills their pools: not counted.
            pass();
            const std::uint64_t p0 = pictures + presented();
            const double t0 = ThreadCpuSeconds();
            const auto w0 = Clock::now();
            do
                pass();
            while (!stop);
            cpu[slot] = ThreadCpuSeconds() - t0;
            wall[slot] = std::chrono::duration<double>(Clock::now() - w0).count();
            frames[slot] = pictures + presented() - p0;
            for (AVCodecContext* ctx : contexts)
                avcodec_free_context(&ctx);
            av_frame_free(&frame);
            av_packet_free(&pkt);
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads)
        t.join();
    std::uint64_t total = 0;
    double spent = 0;
    capacity = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        total += frames[i];
        spent += cpu[i];
        capacity += static_cast<double>(frames[i]) / std::max(wall[i], 1e-9) / 25.0;
    }
    lastPictures = static_cast<double>(total);
    return spent / static_cast<double>(std::max<std::uint64_t>(total, 1));
}

void Cost(const Res& r, FrameSize cell, const std::vector<kvtest::AccessUnit>& clip, double seconds) {
    const char* names[] = {"ffmpeg alone", "our decoder", "decoder, kept", "stream+convert"};
    double capacity = 0;
    if (costCase >= 0 && costStreams > 0) {  // one case alone, for a profiler
        const double ms = InTurnCost(costCase, clip, costStreams, cell, seconds, capacity) * 1e3;
        std::printf("     %s x%d %.3f (%.0f), %.0f pictures\n", names[costCase], costStreams, ms, capacity,
                    lastPictures);
        return;
    }
    InTurnCost(0, clip, 1, cell, seconds, capacity);
    // As many streams per thread as the pool has at FFmpeg's capacity.
    const int k = std::max(1, static_cast<int>(capacity / kv::DecodePool::UsableCores() + 0.5));
    std::printf("   H.264 %s, cells %dx%d, %d threads; CPU ms per picture (25 fps streams kept) (%s)\n", r.name,
                cell.width, cell.height, kv::DecodePool::UsableCores(), kvbench::LoadAverage().c_str());
    if (costCase >= 0) {
        const double ms = InTurnCost(costCase, clip, k, cell, seconds, capacity) * 1e3;
        std::printf("     %s x%d %.3f (%.0f)\n", names[costCase], k, ms, capacity);
        return;
    }
    // The conversion alone, on one thread, pictures decoded before: to the cell, never larger
    // than the picture (the window enlarges), as the stream converts.
    const std::vector<kv::PicturePtr> pictures = DecodeSome(VideoCodec::H264, clip, 25);
    const FrameSize target{std::min(cell.width, r.w), std::min(cell.height, r.h)};
    std::printf("     convert alone to %dx%d %.3f ms\n", target.width, target.height,
                ConvertCpuPerFrame(pictures, target, FrameScaler::Converter::Auto) * 1e3);
    for (int round = 0; round < rounds; ++round) {
        std::printf("    ");
        for (int what = 0; what < 4; ++what)
            for (int kk : {1, k}) {
                const double ms = InTurnCost(what, clip, kk, cell, seconds, capacity) * 1e3;
                std::printf(" %s x%d %.3f (%.0f) |", names[what], kk, ms, capacity);
                std::fflush(stdout);
            }
        std::printf(" (%s)\n", kvbench::LoadAverage().c_str());
    }
}

// For a profiler: the streams `load` times what FFmpeg sustains, once, with where the time went.
void Overload(const Res& r, FrameSize cell, const std::vector<kvtest::AccessUnit>& clip, double seconds,
              double load) {
    double plainCpu = 0;
    const double capacity = FfmpegCapacity(VideoCodec::H264, clip, 1.0, &plainCpu);
    const int n = std::max(1, static_cast<int>(capacity * load));
    const Sustain s = RunStreams(clip, n, 0, cell, seconds);
    std::printf("   H.264 %s in %dx%d cells, %d streams (%.2f x capacity %.1f): cores %4.2f over %.1f s, fed %llu, "
                "decoded %llu, shown %llu, skipped %llu, %.0f turns/s (%s)\n",
                r.name, cell.width, cell.height, n, load, capacity, s.cores, s.wall,
                static_cast<unsigned long long>(s.fed), static_cast<unsigned long long>(s.decoded),
                static_cast<unsigned long long>(s.presented), static_cast<unsigned long long>(s.skipped),
                static_cast<double>(s.turns) / s.wall, kvbench::LoadAverage().c_str());
    // Of the pool's threads over the run: decoding (CPU), waiting for work, and the rest
    // (waiting for a lock or for a core another process holds).
    const auto found = s.threads.find("kv-decode");
    const ThreadFigures pool = found == s.threads.end() ? ThreadFigures{} : found->second;
    const double threads = kv::DecodePool::Shared().Threads();
    std::printf("     pool of %.0f: %4.2f running, %4.2f waiting for work (%.2f core-s while fed, %.2f in the "
                "%.2f s after), %4.2f neither (locks, other processes)\n",
                threads, pool.cpu / s.wall, s.idle / s.wall, s.idleFeeding, s.idle - s.idleFeeding, s.drain,
                threads - pool.cpu / s.wall - s.idle / s.wall);
    // Per picture, comparable only while nothing is dropped: a stream that drops the units
    // before a key frame decodes a larger share of (dearer) key frames.
    std::printf("     pool CPU per decoded unit %.3f ms, FFmpeg alone's %.3f ms: %.2f x%s\n",
                pool.cpu * 1e3 / static_cast<double>(std::max<std::uint64_t>(s.decoded, 1)), plainCpu * 1e3,
                pool.cpu / static_cast<double>(std::max<std::uint64_t>(s.decoded, 1)) / std::max(plainCpu, 1e-9),
                s.skipped ? " (units were dropped)" : "");
    for (const auto& [name, f] : s.threads)
        if (f.cpu > 0.01 * s.wall || f.sleeps > 10)
            std::printf("     %-16s x%-3d %5.2f cores, %8.0f sleeps/s, %7.0f preempted/s, %7.0f page faults/s\n",
                        name.c_str(), f.threads, f.cpu / s.wall, f.sleeps / s.wall, f.preempted / s.wall,
                        f.faults / s.wall);
    std::fflush(stdout);
}

// --lone: one live stream at 25 fps on the pool (woken for each picture, on caches other work
// cooled in the 40 ms between) against FFmpeg decoding the clip back to back, in turn.
void LoneStream(const Res& r, FrameSize cell, const std::vector<kvtest::AccessUnit>& clip, double seconds) {
    std::printf("   H.264 %s in a %dx%d cell (%s)\n", r.name, cell.width, cell.height,
                kvbench::LoadAverage().c_str());
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const double plain = PlainDecode(VideoCodec::H264, clip, minCpu);
        const Sustain s = RunStreams(clip, 1, 0, cell, seconds);
        const double stream =
            s.cpuPerStream * s.wall / static_cast<double>(std::max<std::uint64_t>(s.decoded, 1));
        ratios.push_back(stream / plain);
        std::printf(
            "     FFmpeg %.3f ms, the stream %.3f ms per picture (decoded %llu, shown %llu): %.2f x (%s)\n",
            plain * 1e3, stream * 1e3, static_cast<unsigned long long>(s.decoded),
            static_cast<unsigned long long>(s.presented), ratios.back(), kvbench::LoadAverage().c_str());
        std::fflush(stdout);
    }
    std::printf("   lone stream / FFmpeg: min %.2f, median %.2f\n",
                *std::min_element(ratios.begin(), ratios.end()), Median(ratios));
}

// The streams a capacity run tries, as shares of FFmpeg's capacity: from `from` by `step` until
// one is not kept.
struct Ladder {
    double from = 0.5, step = 0.1, to = 1.3;
};

// Section 3 for one picture size in one cell size. FFmpeg's capacity is taken again before each
// run, and the pool's figure is the most streams kept against the median of those: the machine's
// speed moves by a tenth or more from one minute to the next, which a single figure for the case
// carried into the ratio whole.
void PoolCapacity(const Res& r, FrameSize cell, const std::vector<kvtest::AccessUnit>& clip, double seconds,
                  const Ladder& ladder) {
    std::printf("   H.264 %s in %dx%d cells (%s)\n", r.name, cell.width, cell.height, kvbench::LoadAverage().c_str());
    double plainCpu = 0;
    std::vector<double> capacities{FfmpegCapacity(VideoCodec::H264, clip, 1.0, &plainCpu)};
    std::vector<double> plainCpus{plainCpu};
    int maxKept = 0;
    double cpuAtMax = 0;
    for (double f = ladder.from; f <= ladder.to + 1e-9; f += ladder.step) {
        const int n = std::max(1, static_cast<int>(Median(capacities) * f));
        if (n <= maxKept) continue;  // a small step on few streams
        // A step that dropped while other processes or the hypervisor held the cores for a
        // fifth of one in the time before is run once more: it measured them, not the pool.
        Sustain s;
        for (int attempt = 0; attempt < 2; ++attempt) {
            capacities.push_back(FfmpegCapacity(VideoCodec::H264, clip, 1.0, &plainCpu));
            plainCpus.push_back(plainCpu);
            s = RunStreams(clip, n, 0, cell, seconds);
            // The pool's CPU per picture against FFmpeg's alone: above 1, what the pool pays for
            // many streams per thread, the shrink to the cell and its turns.
            const auto pool = s.threads.find("kv-decode");
            const double perUnit = pool == s.threads.end() ? 0 : pool->second.cpu / std::max<double>(s.decoded, 1);
            std::printf("   %4d visible: %-4s capacity %5.1f (%.2f of it), cores %4.2f, CPU/stream %5.1f%%, pool CPU per "
                        "unit %.2f x FFmpeg's, fed %llu, decoded %llu, shown %llu, skipped %llu",
                        n, s.kept ? "kept" : "NO", capacities.back(), n / capacities.back(), s.cores,
                        s.cpuPerStream * 100, perUnit / std::max(plainCpu, 1e-9), static_cast<unsigned long long>(s.fed),
                        static_cast<unsigned long long>(s.decoded), static_cast<unsigned long long>(s.presented),
                        static_cast<unsigned long long>(s.skipped));
            if (s.skipTicks)
                std::printf(" at %d ticks (before them: pool waiting for work <= %.0f%%, process >= %.2f cores, "
                            "waiting for a core <= %.2f, stolen <= %.2f)",
                            s.skipTicks, s.idleBeforeSkip * 100, s.coresBeforeSkip, s.delayBeforeSkip,
                            s.stolenBeforeSkip);
            std::printf(" (%s)\n", kvbench::LoadAverage().c_str());
            std::fflush(stdout);
            if (s.kept || attempt > 0 || s.delayBeforeSkip + s.stolenBeforeSkip < 0.2) break;
            std::printf("          (the cores were taken from the process before the drops: once more)\n");
        }
        if (!s.kept) break;
        maxKept = n;
        cpuAtMax = s.cpuPerStream;
    }
    capacities.push_back(FfmpegCapacity(VideoCodec::H264, clip, 1.0, &plainCpu));  // after the last run too
    plainCpus.push_back(plainCpu);
    const double capacity = Median(capacities);
    const double best = maxKept / std::max(capacity, 1.0);
    std::printf("   kept up to %d streams (CPU/stream %.1f%%): %.2f of FFmpeg's capacity (median %.1f of %zu, "
                "%.1f-%.1f; FFmpeg's CPU per picture %.2f-%.2f ms) (goal 0.85): %s\n",
                maxKept, cpuAtMax * 100, best, capacity, capacities.size(),
                *std::min_element(capacities.begin(), capacities.end()),
                *std::max_element(capacities.begin(), capacities.end()),
                *std::min_element(plainCpus.begin(), plainCpus.end()) * 1e3,
                *std::max_element(plainCpus.begin(), plainCpus.end()) * 1e3, best >= 0.85 ? "met" : "MISSED");
    // Hidden streams cost nothing: the same visible load with three times as many hidden.
    const int visible = std::max(1, maxKept / 2);
    const Sustain with = RunStreams(clip, visible, 3 * visible, cell, seconds);
    const Sustain without = RunStreams(clip, visible, 0, cell, seconds);
    std::printf("   %d visible + %d hidden: CPU per decoding stream %.1f%% (without the hidden: %.1f%%), %s (%s)\n",
                visible, 3 * visible, with.cpuPerStream * 100, without.cpuPerStream * 100,
                with.kept ? "kept" : "NOT kept", kvbench::LoadAverage().c_str());
    std::fflush(stdout);
}

#ifdef KV_BENCH_WIDGETS
std::map<std::string, ThreadFigures> cpuByThread;  // of the last painted measurement
double paintsPerPicture = 0;                        // of the last painted measurement

// FFmpeg and libyuv showing pictures as a display must, the least a player can do: a decoding
// thread decodes one unit, converts its picture to the cell with libyuv (I420Scale asked for a
// box, which libyuv turns bilinear for a shrink of less than half, then I420ToARGB: cheaper than
// the engine's area means) and hands it to a second thread, which copies it into an image of the
// cell's size (as a paint into a shared-memory image does) and lets the decoder go on; each
// thread sleeps while the other works. Set beside FFmpeg's decoding in a tight loop, it shows
// what showing pictures one by one costs libavcodec itself (its caches cool while the picture is
// shown). Run(units) shows the given units and adds its CPU time: the decoding thread's in
// libavcodec and in libyuv, the second thread's, and the process's.
class FfmpegShower {
public:
    struct Figures {
        double decode = 0, convert = 0, copy = 0, process = 0;
        std::uint64_t pictures = 0;
    };

    explicit FfmpegShower(FrameSize cell)
        : ctx_(kvbench::OpenPlainDecoder(AV_CODEC_ID_H264)),
          pkt_(av_packet_alloc()),
          frame_(av_frame_alloc()),
          cw_(cell.width),
          ch_(cell.height),
          hw_((cell.width + 1) / 2),
          y_(static_cast<std::size_t>(cw_) * ch_),
          u_(static_cast<std::size_t>(hw_) * ((ch_ + 1) / 2)),
          v_(u_.size()),
          rgb_(static_cast<std::size_t>(cw_) * ch_ * 4),
          image_(rgb_.size()),
          shower_([this] { ShowerMain(); }) {}

    ~FfmpegShower() {
        {
            std::lock_guard<std::mutex> l(m_);
            done_ = true;
        }
        cv_.notify_all();
        shower_.join();
        av_frame_free(&frame_);
        av_packet_free(&pkt_);
        avcodec_free_context(&ctx_);
    }

    void Run(const std::vector<kvtest::AccessUnit>& clip, std::size_t from, std::size_t count, Figures& f) {
        const double p0 = ProcessCpuSeconds();
        double copy0;
        {
            std::lock_guard<std::mutex> l(m_);
            copy0 = copyCpu_;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view unit = clip[(from + i) % clip.size()].bytes;
            // As FFmpeg alone decodes (bench/FfmpegAlone.h), each picture shown before the next.
            double t0 = ThreadCpuSeconds();
            kvbench::SendPlainUnit(ctx_, pkt_, unit);
            while (avcodec_receive_frame(ctx_, frame_) == 0) {
                const double t1 = ThreadCpuSeconds();
                libyuv::I420Scale(frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1],
                                  frame_->data[2], frame_->linesize[2], frame_->width, frame_->height, y_.data(),
                                  cw_, u_.data(), hw_, v_.data(), hw_, cw_, ch_, libyuv::kFilterBox);
                libyuv::I420ToARGB(y_.data(), cw_, u_.data(), hw_, v_.data(), hw_, rgb_.data(), cw_ * 4, cw_, ch_);
                const double t2 = ThreadCpuSeconds();
                std::unique_lock<std::mutex> l(m_);
                ++handed_;
                cv_.notify_all();
                cv_.wait(l, [&] { return copied_ == handed_; });
                f.decode += t1 - t0;
                f.convert += t2 - t1;
                ++f.pictures;
                t0 = ThreadCpuSeconds();
            }
        }
        f.process += ProcessCpuSeconds() - p0;
        std::lock_guard<std::mutex> l(m_);
        f.copy += copyCpu_ - copy0;
    }

private:
    void ShowerMain() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait(l, [&] { return done_ || handed_ > copied_; });
            if (done_) return;
            const double t0 = ThreadCpuSeconds();
            std::memcpy(image_.data(), rgb_.data(), rgb_.size());
            copyCpu_ += ThreadCpuSeconds() - t0;
            ++copied_;
            cv_.notify_all();
        }
    }

    AVCodecContext* ctx_;
    AVPacket* pkt_;
    AVFrame* frame_;
    const int cw_, ch_, hw_;
    std::vector<std::uint8_t> y_, u_, v_, rgb_, image_;
    std::mutex m_;
    std::condition_variable cv_;
    std::uint64_t handed_ = 0, copied_ = 0;  // under m_
    bool done_ = false;                      // under m_
    double copyCpu_ = 0;                     // under m_
    std::thread shower_;
};

// One round of section 4 with every measurement interleaved: blocks of a quarter of the clip,
// each shown by the widget (the whole process's CPU), decoded by FFmpeg alone on this thread,
// converted to the cell by libyuv alone (pictures decoded before) and, for a shrink, shown by
// FFmpegShower, until the widget has spent --min-cpu; a machine whose speed drifts (other
// guests, frequency) moves all of them alike. Per picture, CPU seconds: the widget's is the
// whole process's while it is fed, each unit once the picture before it was painted, so that
// every picture is decoded, converted and painted exactly once. The widget's threads go to
// cpuByThread and paintsPerPicture.
// Voluntary context switches of the calling thread so far.
long ThreadSleeps() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_nvcsw;
}

struct Interleaved {
    double engine = 0, decode = 0, convert = 0;
    FfmpegShower::Figures shown;  // per picture
    const char* path = "";
};
// Without `yardsticks` the widget alone is fed (for a profiler).
bool PaintedInterleaved(const std::vector<kvtest::AccessUnit>& clip, const std::vector<kv::PicturePtr>& pictures,
                        FrameSize cell, bool withShown, bool yardsticks, Interleaved& out) {
    kv::VideoSurfaceWidget w(kv::SurfaceRegistry::Instance(), nullptr);
    w.setFixedSize(cell.width, cell.height);
    w.move(0, 0);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) return false;
    out.path = w.OnGpu() ? "GPU" : w.OnOwnWindow() ? "CPU, own X window" : "CPU";
    std::mutex m;
    std::condition_variable cv;
    std::int64_t paintedPts = -1;
    w.SetPaintHook([&](QPainter&, const QSize&) {
        std::lock_guard<std::mutex> l(m);
        paintedPts = w.PaintedPts();
        cv.notify_all();
    });
    kv::VideoStream stream(w.Id());
    // The feeder feeds `asked` units, each once the one before it was painted, then stops the
    // event loop the widget paints in.
    QEventLoop loop;
    std::size_t asked = 0, next = 0;
    bool quit = false, stalled = false;
    std::thread feeder([&] {
        pthread_setname_np(pthread_self(), "feeder");
        std::int64_t pts = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> l(m);
                cv.wait(l, [&] { return quit || asked > 0; });
                if (quit) return;
            }
            bool ok = true;
            for (std::size_t n = 0; ok && n < asked; ++n) {
                const auto& au = clip[next++ % clip.size()];
                stream.Feed(au.bytes, au.key, pts);
                std::unique_lock<std::mutex> l(m);
                ok = cv.wait_for(l, std::chrono::seconds(5), [&] { return paintedPts >= pts; });
                ++pts;
            }
            {
                std::lock_guard<std::mutex> l(m);
                asked = 0;
                stalled = stalled || !ok;
            }
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        }
    });
    const auto show = [&](std::size_t count) {
        {
            std::lock_guard<std::mutex> l(m);
            asked = count;
        }
        cv.notify_all();
        loop.exec();
        std::lock_guard<std::mutex> l(m);
        return !stalled;
    };
    AVCodecContext* ctx = kvbench::OpenPlainDecoder(AV_CODEC_ID_H264);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::optional<FfmpegShower> shower;
    if (withShown && yardsticks) shower.emplace(cell);
    FrameScaler scaler;
    scaler.SetConverter(FrameScaler::Converter::Libyuv);
    kv::VideoFrame converted;
    FfmpegShower::Figures shown;
    // One pass of each to warm up (the decoders, the buffers, the window's backing store).
    bool ok = show(clip.size());
    for (const auto& au : clip)
        if (yardsticks) kvbench::PlainDecodeUnit(ctx, pkt, frame, au.bytes);
    if (shower) shower->Run(clip, 0, clip.size(), shown);
    shown = {};
    const std::size_t block = std::max<std::size_t>(clip.size() / 4, 1);
    double engineCpu = 0, guiCpu = 0, decodeCpu = 0, convertCpu = 0;
    long guiSleeps = 0;
    std::uint64_t engineUnits = 0, decoded = 0, convertedCount = 0;
    const auto threads0 = ThreadsFigures();
    const quint64 painted0 = w.PaintedFrames();
    for (std::size_t at = 0; ok && engineCpu < minCpu; at += block) {
        const double p0 = ProcessCpuSeconds(), g0 = ThreadCpuSeconds();
        const long s0 = ThreadSleeps();
        ok = show(block);
        engineCpu += ProcessCpuSeconds() - p0;
        guiCpu += ThreadCpuSeconds() - g0;
        guiSleeps += ThreadSleeps() - s0;
        engineUnits += block;
        if (!yardsticks) continue;
        const double d0 = ThreadCpuSeconds();
        for (std::size_t i = 0; i < block; ++i)
            decoded += kvbench::PlainDecodeUnit(ctx, pkt, frame, clip[(at + i) % clip.size()].bytes);
        decodeCpu += ThreadCpuSeconds() - d0;
        const double c0 = ThreadCpuSeconds();
        for (std::size_t i = 0; i < block; ++i, ++convertedCount)
            scaler.ToRgb32(*pictures[(at + i) % pictures.size()], {}, cell, converted);
        convertCpu += ThreadCpuSeconds() - c0;
        if (shower) shower->Run(clip, at, block, shown);
    }
    cpuByThread = ThreadsFigures();
    for (const auto& [name, f] : threads0) {
        ThreadFigures& now = cpuByThread[name];
        now.cpu -= f.cpu;
        now.sleeps -= f.sleeps;
        now.preempted -= f.preempted;
    }
    // The main thread also decoded and converted for the yardsticks: only its share while the
    // widget was fed is the widget's.
    cpuByThread["bench_media"].cpu = guiCpu;
    cpuByThread["bench_media"].sleeps = guiSleeps;
    const double units = static_cast<double>(std::max<std::uint64_t>(engineUnits, 1));
    for (auto& [name, f] : cpuByThread)  // per picture from here on
        f.sleeps = static_cast<long>(std::lround(100.0 * static_cast<double>(f.sleeps) / units));
    paintsPerPicture = static_cast<double>(w.PaintedFrames() - painted0) / units;
    {
        std::lock_guard<std::mutex> l(m);
        quit = true;
    }
    cv.notify_all();
    feeder.join();
    w.SetPaintHook(nullptr);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    if (!ok || (yardsticks && decoded == 0)) return false;
    out.engine = engineCpu / units;
    out.decode = decodeCpu / static_cast<double>(decoded);
    out.convert = convertCpu / static_cast<double>(std::max<std::uint64_t>(convertedCount, 1));
    const double n = static_cast<double>(std::max<std::uint64_t>(shown.pictures, 1));
    out.shown = {shown.decode / n, shown.convert / n, shown.copy / n, shown.process / n, shown.pictures};
    return true;
}

// Where the last painted measurement's process time went, by thread (the main thread paints),
// with the thread's sleeps per picture (its wake-ups) and how often a picture was painted.
void PrintThreads() {
    std::printf("         by thread (CPU, sleeps per picture):");
    for (const auto& [name, f] : cpuByThread)
        if (f.cpu > 0.005) std::printf(" %s %.2f s %.2f", name.c_str(), f.cpu, f.sleeps / 100.0);
    std::printf("; paints per picture %.2f\n", paintsPerPicture);
}

std::string CaseName(const Res& r, FrameSize cell) {
    return Lower(r.name) + "-" + std::to_string(cell.width) + "x" + std::to_string(cell.height);
}

// Section 4. `widgetOnly`: the painting widget alone, for a profiler (no yardsticks, no ratios).
void PaintedCells(const std::string& only, bool widgetOnly) {
    struct Case {
        const Res& r;
        FrameSize cell;
    };
    const Case cases[] = {
        {kPictures[0], {1920, 1080}}, {kPictures[0], {960, 540}}, {kPictures[1], {1920, 1080}},
        {kPictures[2], {1920, 1080}}, {kPictures[3], {960, 540}}, {kPictures[3], {480, 270}},
        {kPictures[1], {480, 270}},
    };
    std::printf("\n4. One video widget painting, whole process (%s platform), %d rounds per case\n",
                qPrintable(QGuiApplication::platformName()), rounds);
    std::printf("   enlargement: engine / (FFmpeg decoding + libyuv converting to the cell), goal <= 1.1\n");
    std::printf("   shrinking:   engine / FFmpeg decoding, goal <= 1.15\n");
    for (const Case& c : cases) {
        if (!only.empty() && only != Lower(c.r.name) && only != CaseName(c.r, c.cell)) continue;
        const bool enlarged = c.cell.width > c.r.w || c.cell.height > c.r.h;
        for (const NamedClip& clip : Clips(VideoCodec::H264, c.r, 100)) {
            const std::vector<kv::PicturePtr> pictures = DecodeSome(VideoCodec::H264, clip.units, 25);
            std::vector<double> ratios, decodes, converts, engines;
            std::vector<double> shownDecodes, shownConverts, shownCopies, shownProcesses, shownRatios,
                shownDecodeRatios;
            const char* path = "";
            for (int round = 0; round < rounds; ++round) {
                if (widgetOnly) {
                    Interleaved m;
                    const double engine =
                        PaintedInterleaved(clip.units, pictures, c.cell, false, false, m) ? m.engine : 0;
                    std::printf(
                        "   %-5s %4dx%-4d %-15s widget alone (%s): process %.3f ms per picture (%s)\n",
                        c.r.name, c.cell.width, c.cell.height, clip.name.c_str(), m.path, engine * 1e3,
                        kvbench::LoadAverage().c_str());
                    PrintThreads();
                    continue;
                }
                Interleaved m;
                if (!PaintedInterleaved(clip.units, pictures, c.cell, !enlarged, true, m)) {
                    std::printf("   %s in %dx%d: painting stalled\n", c.r.name, c.cell.width, c.cell.height);
                    break;
                }
                path = m.path;
                const double decode = m.decode, convert = m.convert, engine = m.engine;
                if (!enlarged) {
                    shownDecodes.push_back(m.shown.decode * 1e3);
                    shownConverts.push_back(m.shown.convert * 1e3);
                    shownCopies.push_back(m.shown.copy * 1e3);
                    shownProcesses.push_back(m.shown.process * 1e3);
                    shownDecodeRatios.push_back(m.shown.decode / decode);
                    shownRatios.push_back(engine / m.shown.process);
                }
                ratios.push_back(engine / (enlarged ? decode + convert : decode));
                decodes.push_back(decode * 1e3);
                converts.push_back(convert * 1e3);
                engines.push_back(engine * 1e3);
            }
            if (ratios.empty()) continue;
            const double goal = enlarged ? 1.1 : 1.15;
            const double best = *std::min_element(ratios.begin(), ratios.end());
            const auto least = [](const std::vector<double>& v) {
                return *std::min_element(v.begin(), v.end());
            };
            // Min / median of each over the rounds, every round's figures interleaved.
            std::printf(
                "   %-5s %4dx%-4d %-15s %s: decode %.3f / %.3f ms, convert %.3f / %.3f ms, process %.3f / "
                "%.3f ms per picture; ratio min %.3f median %.3f, goal %.2f %s (median) (%s)\n",
                c.r.name, c.cell.width, c.cell.height, clip.name.c_str(), path, least(decodes),
                Median(decodes), least(converts), Median(converts), least(engines), Median(engines), best,
                Median(ratios), goal, Median(ratios) <= goal ? "met" : "MISSED",
                kvbench::LoadAverage().c_str());
            PrintThreads();
            if (!shownRatios.empty()) {
                std::printf(
                    "         FFmpeg + libyuv shown one by one (min / median): decode %.3f / %.3f ms (%.3f / "
                    "%.3f x the tight loop's), convert %.3f / %.3f, copy %.3f / %.3f, process %.3f / %.3f "
                    "ms; the engine %.3f / %.3f x that\n",
                    least(shownDecodes), Median(shownDecodes), least(shownDecodeRatios),
                    Median(shownDecodeRatios), least(shownConverts), Median(shownConverts),
                    least(shownCopies), Median(shownCopies), least(shownProcesses), Median(shownProcesses),
                    least(shownRatios), Median(shownRatios));
            }
            std::fflush(stdout);
        }
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    double seconds = 4;
    std::string only;
    bool streamsOnly = false, paintedOnly = false, widgetOnly = false;
    double overload = 0;
    Ladder ladder;
    bool ownLadder = false;
    bool cost = false, lone = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--lone")) streamsOnly = lone = true;
        if (!std::strcmp(argv[i], "--quick")) quick = true;
        if (!std::strcmp(argv[i], "--ladder") && i + 1 < argc) {
            std::sscanf(argv[++i], "%lf:%lf", &ladder.from, &ladder.step);
            ladder.step = std::max(ladder.step, 0.01);
            ownLadder = true;
        }
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        if (!std::strcmp(argv[i], "--min-cpu") && i + 1 < argc) minCpu = std::atof(argv[++i]);
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
        if (!std::strcmp(argv[i], "--clip") && i + 1 < argc) clipChoice = argv[++i];
        if (!std::strcmp(argv[i], "--streams-only")) streamsOnly = true;
        if (!std::strcmp(argv[i], "--overload") && i + 1 < argc)
            streamsOnly = (overload = std::atof(argv[++i])) > 0;
        if (!std::strcmp(argv[i], "--cost")) streamsOnly = cost = true;
        if (!std::strcmp(argv[i], "--cost-case") && i + 1 < argc) {
            streamsOnly = cost = true;
            std::sscanf(argv[++i], "%d:%d", &costCase, &costStreams);
            costCase = std::clamp(costCase, 0, 3);
        }
        if (!std::strcmp(argv[i], "--painted-only")) paintedOnly = true;
        if (!std::strcmp(argv[i], "--widget-only")) paintedOnly = widgetOnly = true;
    }
    if (quick) {
        seconds = 2;
        minCpu = 0.5;
        rounds = std::min(rounds, 2);
        if (!ownLadder) ladder = {0.6, 0.2};
    }
    std::printf("bench_media: %u cores, decoding pool of %d threads, %s at start\n",
                std::thread::hardware_concurrency(), kv::DecodePool::Shared().Threads(),
                kvbench::LoadAverage().c_str());
    std::printf("(CPU time, at least %.1f s per measurement; ratios are taken in the same run)\n", minCpu);

    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::H265}) {
        if (streamsOnly || paintedOnly) break;
        for (const Res& r : kPictures) {
            if (!only.empty() && only != Lower(r.name)) continue;
            for (const NamedClip& clip : Clips(codec, r, quick ? 50 : 100))
                ConvertersAndEngine(codec, r, clip);
        }
    }

    if (!paintedOnly) {
        // 3. Live streams on the decoding pool against FFmpeg's own capacity.
        std::printf("\n3. Live 25 fps streams on the decoding pool (%d threads), %.0f s per run\n",
                    kv::DecodePool::Shared().Threads(), seconds);
        std::printf("   kept = no unit dropped undecoded and >= 98%% of pictures shown; cores = process CPU / wall\n");
        struct PoolCase {
            const Res& r;
            FrameSize cell;
        };
        const PoolCase cases[] = {{kPictures[0], {240, 135}}, {kPictures[0], {960, 540}}, {kPictures[1], {480, 270}},
                                  {kPictures[2], {480, 270}}, {kPictures[3], {480, 270}}, {kPictures[3], {960, 540}}};
        for (const PoolCase& c : cases) {
            if (!only.empty() && only != Lower(c.r.name)) continue;
            for (const NamedClip& clip : Clips(VideoCodec::H264, c.r, 100)) {
                std::printf("   %s clip:", clip.name.c_str());
                if (lone)
                    LoneStream(c.r, c.cell, clip.units, seconds);
                else if (cost)
                    Cost(c.r, c.cell, clip.units, seconds);
                else if (overload > 0)
                    Overload(c.r, c.cell, clip.units, seconds, overload);
                else
                    PoolCapacity(c.r, c.cell, clip.units, seconds, ladder);
            }
        }
    }

#ifdef KV_BENCH_WIDGETS
    if (!streamsOnly) {
        int qargc = 1;
        QApplication app(qargc, argv);
        PaintedCells(only, widgetOnly);
    }
#else
    if (paintedOnly) std::printf("\n4. needs the widgets (a build with KV_BUILD_GUI)\n");
#endif
    std::printf("\n%s at end (other work on the machine moves the figures)\n", kvbench::LoadAverage().c_str());
    return 0;
}
