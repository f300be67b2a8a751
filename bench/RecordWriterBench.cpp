// Figures of the recording core on this machine:
//  1. the disk's sequential write speed, measured in the same run the way dd with oflag=direct
//     does (1 GiB in 4 MiB blocks, O_DIRECT, then fsync);
//  2. sustained write throughput of 16 and 64 channels at 4 Mbit/s through the recording writer
//     (packets fed as fast as the writers take them for --seconds of stream time each, files
//     split at the package size, index rows queued), as MB/s and as a ratio to (1); the CPU
//     time of the process per MB written; packets refused (the disk fell behind);
//  3. the record index's inserts per second (typed operations, batched by the worker).
// Each channel count runs --reps times; the figures are the min and the median, with the load
// average of the machine when they were taken (other work skews them).
// Usage: bench_record_writer [--dir PATH] [--seconds S] [--disk-mb N] [--rows N] [--reps N]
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
#include <vector>

#include "LoadAverage.h"
#include "record/CRecordFile.h"
#include "record/RecordType.h"
#include "record/StandaloneRecorderHost.h"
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
    double cpuMsPerMb = 0;
    std::uint64_t refused = 0;
    std::uint64_t files = 0;
};

Throughput RecordChannels(const std::string& dir, int channels, double seconds) {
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
        const double cpu0 = CpuSeconds();
        const auto start = Clock::now();
        for (std::int64_t f = 0; f < frameCount; ++f)
            for (int c = 0; c < channels; ++c) {
                const auto& p = frames[static_cast<std::size_t>(c * 25 + f % 25)];
                writers[static_cast<std::size_t>(c)]->Write(p.data(), static_cast<std::uint32_t>(p.size()),
                                                            1);
            }
        for (auto& w : writers)
            w->Stop();
        host.Database().WaitIdle(std::chrono::seconds(60));
        const double wall = Seconds(start);
        std::uint64_t written = 0;
        for (auto& w : writers) {
            const auto s = w->GetStats();
            written += s.bytesWritten;
            t.refused += s.packetsRefused;
            t.files += s.filesOpened;
        }
        writers.clear();
        const double mb = static_cast<double>(written) / 1e6;
        t.mbPerSecond = mb / wall;
        t.cpuMsPerMb = (CpuSeconds() - cpu0) * 1000 / mb;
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

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp";
    double seconds = 60;
    int diskMb = 1024;
    int rows = 100000;
    int reps = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--dir")
            dir = argv[i + 1];
        else if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--disk-mb")
            diskMb = std::atoi(argv[i + 1]);
        else if (a == "--rows")
            rows = std::atoi(argv[i + 1]);
        else if (a == "--reps")
            reps = std::max(1, std::atoi(argv[i + 1]));
    }
    const double disk = DirectWriteSpeed(dir, diskMb);
    std::printf("disk %s: sequential O_DIRECT write %.1f MB/s (%d MiB); %s\n", dir.c_str(), disk, diskMb,
                LoadAverage().c_str());
    for (int channels : {16, 64}) {
        std::vector<double> speed, cpu;
        for (int r = 0; r < reps; ++r) {
            const Throughput t = RecordChannels(dir, channels, seconds);
            std::printf(
                "%2d channels x 4 Mbit/s (%.0f s of stream): %.1f MB/s written = %.2f x the disk's direct "
                "write, needs %.1f MB/s; %.2f ms CPU per MB; %llu files; %llu packets refused; %s\n",
                channels, seconds, t.mbPerSecond, disk > 0 ? t.mbPerSecond / disk : 0.0, channels * 0.5,
                t.cpuMsPerMb, static_cast<unsigned long long>(t.files),
                static_cast<unsigned long long>(t.refused), LoadAverage().c_str());
            speed.push_back(t.mbPerSecond);
            cpu.push_back(t.cpuMsPerMb);
        }
        std::printf(
            "%2d channels over %d runs: CPU per MB min %.2f ms, median %.2f ms; MB/s max %.1f, median %.1f\n",
            channels, reps, *std::min_element(cpu.begin(), cpu.end()), Median(cpu),
            *std::max_element(speed.begin(), speed.end()), Median(speed));
    }
    std::printf("record index: %.0f inserts/s (%d rows)\n", IndexInsertsPerSecond(dir, rows), rows);
    return 0;
}
