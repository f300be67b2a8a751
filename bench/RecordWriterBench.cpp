// Figures of the recording core on this machine:
//  1. the sequential write speed of each folder's file system, measured in the same run the way
//     dd with oflag=direct does (1 GiB in 4 MiB blocks, O_DIRECT, then fsync): the disk (--dir)
//     and tmpfs (--tmpfs);
//  2. sustained write throughput of 16 and 64 channels at 4 Mbit/s through the recording writer
//     into each folder: packets fed as fast as the writers take them (a channel gets its next
//     packet while its writer has room in its queue, so none is refused) for --seconds of stream
//     time each, files split at the package size, index rows queued; as MB/s and as a ratio to
//     (1); the CPU time of the process per MB written, over the whole run and over the part
//     after --warm seconds of stream (half of it unless given: by then every writer's queue has
//     been full, so it holds the buffers it needs and reuses them, as a recording that runs for
//     hours does); the buffers taken from the system (each costs page faults and zeroing, which
//     in a virtual machine can cost several ms per MB); packets refused;
//  3. the record index's inserts per second (typed operations, batched by the worker).
// Each channel count runs --reps times; the figures are the min and the median, with the load
// average of the machine when they were taken (other work skews them).
// Usage: bench_record_writer [--dir PATH] [--tmpfs PATH|none] [--seconds S] [--warm S]
//                            [--disk-mb N] [--rows N] [--reps N] [--channels N[,N...]]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoadAverage.h"
#include "recorder/CRecordFile.h"
#include "record/RecordType.h"
#include "recorder/StandaloneRecorderHost.h"
#include "wire/MediaPacket.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// MB/s of O_DIRECT sequential writes of `mb` MiB into `dir`; 0 when the file system refuses
// direct I/O.
double DirectWriteSpeed(const std::string& dir, int mb) {
    const std::string path = dir + "/bench-direct.bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT, 0600);
    if (fd < 0) return 0;
    constexpr std::size_t kBlock = 4 * 1024 * 1024;
    void* buf = nullptr;
    if (posix_memalign(&buf, 4096, kBlock) != 0) return 0;
    std::memset(buf, 0x5A, kBlock);
    const auto start = Clock::now();
    bool ok = true;
    for (int i = 0; i < mb / 4 && ok; ++i)
        ok = ::write(fd, buf, kBlock) == static_cast<ssize_t>(kBlock);
    ok = ok && ::fsync(fd) == 0;
    const double s = Seconds(start);
    ::close(fd);
    ::unlink(path.c_str());
    std::free(buf);
    return ok ? (mb / 4) * 4.194304 / s : 0;
}

std::vector<std::uint8_t> Packet(std::uint64_t number, std::size_t size, int channel) {
    std::vector<std::uint8_t> b(kv::MediaPacketLayout::kVideoPrefix + size, 0x6B);
    std::fill(b.begin(), b.begin() + kv::MediaPacketLayout::kVideoPrefix, 0);
    std::copy(kv::MediaPacketLayout::kVideoMagic.begin(), kv::MediaPacketLayout::kVideoMagic.end(),
              b.begin());
    b[7] = static_cast<std::uint8_t>(channel);
    b[kv::MediaPacketLayout::kFrameTypeByte] = number % 25 == 0 ? 7 : 1;
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(18, static_cast<std::uint32_t>(size));
    b[28] = static_cast<std::uint8_t>(size);
    b[29] = static_cast<std::uint8_t>(size >> 8);
    return b;
}

using kvbench::LoadAverage;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Throughput {
    double mbPerSecond = 0;
    double cpuMsPerMb = 0;      // the whole run
    double warmCpuMsPerMb = 0;  // after the warm-up
    std::uint64_t refused = 0;
    std::uint64_t files = 0;
    std::uint64_t buffersMade = 0;  // taken from the system (page faults, zeroing)
};

std::uint64_t Written(const std::vector<std::unique_ptr<CRecordFile>>& writers) {
    std::uint64_t n = 0;
    for (const auto& w : writers)
        n += w->GetStats().bytesWritten;
    return n;
}

Throughput RecordChannels(const std::string& dir, int channels, double seconds, double warm) {
    namespace fs = std::filesystem;
    const std::string home = dir + "/bench-home";
    fs::remove_all(home);
    fs::create_directories(home + "/D");
    Throughput t;
    {
        kv::StandaloneRecorderHost host(kv::Clock::System(), home + "/Orvik.db");
        host.MutableDrives().Map('D', home + "/D");
        // The benchmark measures the writer, not the mount rule: any folder is a drive here.
        host.MutableDrives().SetProbe(
            {[](const std::string&) { return true; }, &kv::RecordDrives::StatSpace});
        host.SetSettings({250, 1, "D"});
        host.AddDevice(1, "Bench");
        std::vector<std::unique_ptr<CRecordFile>> writers;
        for (int c = 0; c < channels; ++c) {
            writers.push_back(std::make_unique<CRecordFile>(1, c, "Bench", host));
            writers.back()->Start(RECORD_TYPE_SCHEDULE);
        }
        // 4 Mbit/s at 25 packets a second; a key packet is five times as large.
        const std::size_t size = 4000000 / 8 / 25;
        std::vector<std::vector<std::uint8_t>> frames;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 25; ++i)
                frames.push_back(
                    Packet(static_cast<std::uint64_t>(i), i == 0 ? size * 5 : size * 20 / 24, c));
        const auto frameCount = static_cast<std::int64_t>(seconds * 25);
        const auto warmFrames = static_cast<std::int64_t>(warm * 25);
        // The next frame of each channel; a channel whose writer's queue is full waits its turn.
        std::vector<std::int64_t> next(static_cast<std::size_t>(channels), 0);
        const std::uint64_t made0 = CRecordFile::BuffersMade();
        const double cpu0 = CpuSeconds();
        const auto start = Clock::now();
        double cpuWarm = -1;
        std::uint64_t writtenWarm = 0;
        for (int left = channels; left > 0;) {
            bool fed = false;
            left = 0;
            std::int64_t slowest = frameCount;
            for (int c = 0; c < channels; ++c) {
                auto& f = next[static_cast<std::size_t>(c)];
                CRecordFile& w = *writers[static_cast<std::size_t>(c)];
                // A run of frames while the writer has room: a buffer holds about 50 of them.
                for (int k = 0; k < 25 && f < frameCount && w.QueuedBuffers() < CRecordFile::kMaxQueuedChunks;
                     ++k, ++f) {
                    const auto& p = frames[static_cast<std::size_t>(c * 25 + f % 25)];
                    w.Write(p.data(), static_cast<std::uint32_t>(p.size()), 1);
                    fed = true;
                }
                if (f < frameCount) ++left;
                slowest = std::min(slowest, f);
            }
            if (cpuWarm < 0 && slowest >= warmFrames) {
                cpuWarm = CpuSeconds();
                writtenWarm = Written(writers);
            }
            // Every queue full: the disk side frees a buffer every few milliseconds. (The feeder's
            // own wake-ups count in the CPU time too.)
            if (!fed && left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto& w : writers)
            w->Stop();
        host.Database().WaitIdle(std::chrono::seconds(60));
        const double wall = Seconds(start);
        const double cpu1 = CpuSeconds();
        std::uint64_t written = 0;
        for (auto& w : writers) {
            const auto s = w->GetStats();
            written += s.bytesWritten;
            t.refused += s.packetsRefused;
            t.files += s.filesOpened;
        }
        writers.clear();
        t.buffersMade = CRecordFile::BuffersMade() - made0;
        const double mb = static_cast<double>(written) / 1e6;
        t.mbPerSecond = mb / wall;
        t.cpuMsPerMb = (cpu1 - cpu0) * 1000 / mb;
        if (cpuWarm >= 0 && written > writtenWarm)
            t.warmCpuMsPerMb = (cpu1 - cpuWarm) * 1000 / (static_cast<double>(written - writtenWarm) / 1e6);
    }
    fs::remove_all(home);
    return t;
}

double IndexInsertsPerSecond(const std::string& dir, int rows) {
    const std::string path = dir + "/bench-index.db";
    std::filesystem::remove(path);
    double rate = 0;
    {
        CRecordDatabase db;
        db.Open(path);
        db.CreateTable();
        const auto start = Clock::now();
        for (int i = 0; i < rows; ++i) {
            RecordIndexRow r;
            r.allPatch = "D:\\Record\\Bench\\01\\20260131\\[Bench][20260131][0900" +
                         std::to_string(100000 + i) + "][01][SCH].H264";
            r.patch = "D:\\Record\\Bench\\01\\20260131";
            r.severName = "Bench";
            r.recDrive = "D";
            r.time = r.endTime = 1769850303 + i;
            r.recordType = "SCH";
            r.chanId = 1;
            db.PushInsert(std::move(r));
        }
        db.WaitIdle(std::chrono::seconds(120));
        rate = rows / Seconds(start);
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
    return rate;
}

void RecordInto(const std::string& dir, const std::vector<int>& channelCounts, double seconds, double warm,
                int diskMb, int reps) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const double disk = DirectWriteSpeed(dir, diskMb);
    std::printf("%s: sequential O_DIRECT write %.1f MB/s (%d MiB); %s\n", dir.c_str(), disk, diskMb,
                LoadAverage().c_str());
    for (int channels : channelCounts) {
        std::vector<double> speed, cpu, warmCpu;
        for (int r = 0; r < reps; ++r) {
            const Throughput t = RecordChannels(dir, channels, seconds, warm);
            std::printf(
                "%2d channels x 4 Mbit/s (%.0f s of stream): %.1f MB/s written = %.2f x the direct write, "
                "needs %.1f MB/s; %.2f ms CPU per MB (%.2f after %.0f s); %llu buffers made; %llu files; "
                "%llu packets refused; %s\n",
                channels, seconds, t.mbPerSecond, disk > 0 ? t.mbPerSecond / disk : 0.0, channels * 0.5,
                t.cpuMsPerMb, t.warmCpuMsPerMb, warm, static_cast<unsigned long long>(t.buffersMade),
                static_cast<unsigned long long>(t.files),
                static_cast<unsigned long long>(t.refused), LoadAverage().c_str());
            std::fflush(stdout);
            speed.push_back(t.mbPerSecond);
            cpu.push_back(t.cpuMsPerMb);
            warmCpu.push_back(t.warmCpuMsPerMb);
        }
        const double best = *std::max_element(speed.begin(), speed.end());
        std::printf(
            "%2d channels into %s over %d runs: CPU per MB min %.2f ms, median %.2f ms (after %.0f s: min %.2f, "
            "median %.2f); MB/s max %.1f = %.2f x, median %.1f = %.2f x the direct write\n",
            channels, dir.c_str(), reps, *std::min_element(cpu.begin(), cpu.end()), Median(cpu), warm,
            *std::min_element(warmCpu.begin(), warmCpu.end()), Median(warmCpu), best,
            disk > 0 ? best / disk : 0.0, Median(speed), disk > 0 ? Median(speed) / disk : 0.0);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp";
    std::string tmpfs = "/dev/shm";
    double seconds = 120;
    double warm = -1;  // half the stream
    int diskMb = 1024;
    int rows = 100000;
    int reps = 3;
    std::vector<int> channelCounts = {16, 64};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--dir")
            dir = argv[i + 1];
        else if (a == "--tmpfs")
            tmpfs = argv[i + 1];
        else if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--warm")
            warm = std::atof(argv[i + 1]);
        else if (a == "--disk-mb")
            diskMb = std::atoi(argv[i + 1]);
        else if (a == "--rows")
            rows = std::atoi(argv[i + 1]);
        else if (a == "--reps")
            reps = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--channels") {
            channelCounts.clear();
            for (const char* p = argv[i + 1]; *p;) {
                char* end = nullptr;
                const long n = std::strtol(p, &end, 10);
                if (end == p) break;
                if (n > 0) channelCounts.push_back(static_cast<int>(n));
                p = *end == ',' ? end + 1 : end;
            }
        }
    }
    if (warm < 0) warm = seconds / 2;
    RecordInto(dir, channelCounts, seconds, warm, diskMb, reps);
    if (tmpfs != "none") RecordInto(tmpfs + "/kv-bench-record", channelCounts, seconds, warm, diskMb, reps);
    if (tmpfs != "none") std::filesystem::remove_all(tmpfs + "/kv-bench-record");
    std::printf("record index: %.0f inserts/s (%d rows)\n", IndexInsertsPerSecond(dir, rows), rows);
    return 0;
}
