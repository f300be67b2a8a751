// recsim: records simulated channels into real record drives through the program's recording
// writer and record index, then reads every file back. Each channel sends numbered packets
// (the payload begins with the packet's number) at the given bit rate, 25 a second, a key frame
// every second that tells the picture size as a camera's does; the files are split at the
// package size and, with --switch-at, the current drive moves to the next letter mid-way.
// --verify checks that every file reads back without damage, that no packet is missing or
// doubled, and that the index rows match the files; on its own (--verify-only) it checks a home
// left by an earlier run, killed or not.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recorder/CRecordFile.h"
#include "record/RecordFileName.h"
#include "record/RecordFileReader.h"
#include "record/RecordType.h"
#include "recorder/RecordingRepair.h"
#include "recorder/StandaloneRecorderHost.h"
#include "wire/MediaPacket.h"

namespace {

const char kUsage[] =
    "usage: recsim --home DIR --drive L=FOLDER [--drive L=FOLDER ...] [--channels N] [--mbps R]\n"
    "              [--seconds S] [--package MB] [--min-free MB] [--switch-at S] [--restart-every S]\n"
    "              [--fast] [--verify]\n"
    "       recsim --home DIR --drive L=FOLDER ... --verify-only [--allow-unfinished | --repair]\n"
    "              [--channels N --seconds S: each channel must end at its last packet]\n"
    "  --folder L=FOLDER  a folder chosen on a shared disk as drive L (no mount needed)\n"
    "  --repair    first finishes the files a killed run left unfinished, as the program does\n"
    "              at start, then checks them as finished files\n"
    "  --fast      sends the packets of S seconds as fast as the disk takes them\n"
    "  --restart-every S  stops every channel's recording and starts it again each S seconds\n"
    "  drives are used only when their folder is a mounted, writable file system of its own\n"
    "exit codes: 0 done (and verified), 1 a check failed, 2 bad arguments\n";

struct Options {
    std::string home;
    std::vector<std::pair<char, std::string>> drives;
    std::vector<bool> chosen;  // per drive: a folder chosen on a shared disk
    int channels = 4;
    double mbps = 4.0;
    double seconds = 10;
    bool secondsGiven = false;
    std::uint64_t package = 250;
    std::uint64_t minFree = 2048;
    double switchAt = -1;
    double restartEvery = 0;
    bool fast = false;
    bool verify = false;
    bool verifyOnly = false;
    bool allowUnfinished = false;
    bool repair = false;
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--fast") {
            o.fast = true;
        } else if (a == "--verify") {
            o.verify = true;
        } else if (a == "--verify-only") {
            o.verifyOnly = true;
        } else if (a == "--allow-unfinished") {
            o.allowUnfinished = true;
        } else if (a == "--repair") {
            o.repair = true;
        } else {
            const char* v = value();
            if (!v) return false;
            if (a == "--home") {
                o.home = v;
            } else if (a == "--drive" || a == "--folder") {
                const std::string d = v;
                if (d.size() < 3 || d[1] != '=') return false;
                o.drives.emplace_back(d[0], d.substr(2));
                o.chosen.push_back(a == "--folder");
            } else if (a == "--channels") {
                o.channels = std::atoi(v);
            } else if (a == "--mbps") {
                o.mbps = std::atof(v);
            } else if (a == "--seconds") {
                o.seconds = std::atof(v);
                o.secondsGiven = true;
            } else if (a == "--package") {
                o.package = std::strtoull(v, nullptr, 10);
            } else if (a == "--min-free") {
                o.minFree = std::strtoull(v, nullptr, 10);
            } else if (a == "--switch-at") {
                o.switchAt = std::atof(v);
            } else if (a == "--restart-every") {
                o.restartEvery = std::atof(v);
            } else {
                return false;
            }
        }
    }
    return !o.home.empty() && !o.drives.empty() && o.channels > 0 && o.channels <= CDevice::kMaxChannels &&
           o.mbps > 0 && o.seconds > 0 && o.package >= 2 && o.restartEvery >= 0;
}

constexpr int kFps = 25;

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// What the payload of a packet holds after its number: a key packet begins with the stream's
// sequence parameter set (H.264, 1920 x 1080) as a camera's does, so the writer learns the
// picture size from the first one; the others begin with a slice.
constexpr std::uint8_t kKeyUnits[] = {0,    0,    0,    1,    0x67, 0x42, 0xC0, 0x28, 0xDA, 0x01,
                                      0xE0, 0x08, 0x9F, 0x95, 0,    0,    0,    1,    0x65};
constexpr std::uint8_t kOtherUnits[] = {0, 0, 0, 1, 0x41};

// Makes `b` the timed video packet of `channel` number `number` (the layout the device layer
// delivers); every 25th is a key frame. A packet of the same channel and size is rewritten in
// place: only its number, time and kind change.
void MakePacket(std::vector<std::uint8_t>& b, std::uint64_t number, std::size_t payloadBytes,
                std::uint32_t time, int channel) {
    const std::size_t size = std::max<std::size_t>(payloadBytes, 8 + sizeof kKeyUnits);
    if (b.size() != kv::MediaPacketLayout::kVideoPrefix + size) {
        b.assign(kv::MediaPacketLayout::kVideoPrefix + size, 0x6B);
        std::fill(b.begin(), b.begin() + kv::MediaPacketLayout::kVideoPrefix, 0);
        std::copy(kv::MediaPacketLayout::kVideoMagic.begin(), kv::MediaPacketLayout::kVideoMagic.end(),
                  b.begin());
        b[7] = static_cast<std::uint8_t>(channel);
        b[11] = 3;
        b[13] = 1;
        Put32(b, 18, static_cast<std::uint32_t>(size));
        b[28] = static_cast<std::uint8_t>(size);
        b[29] = static_cast<std::uint8_t>(size >> 8);
    }
    const bool key = number % kFps == 0;
    b[kv::MediaPacketLayout::kFrameTypeByte] = key ? kv::MediaPacketLayout::kKeyFrameType : 1;
    Put32(b, 22, time);
    Put32(b, kv::MediaPacketLayout::kTimeOffset, time);
    std::uint8_t* payload = b.data() + kv::MediaPacketLayout::kVideoPrefix;
    std::memcpy(payload, &number, 8);
    std::fill(payload + 8, payload + 8 + sizeof kKeyUnits, 0x6B);
    if (key)
        std::memcpy(payload + 8, kKeyUnits, sizeof kKeyUnits);
    else
        std::memcpy(payload + 8, kOtherUnits, sizeof kOtherUnits);
}

// The CPU time of the whole process, or with CLOCK_THREAD_CPUTIME_ID of the calling thread, to
// the nanosecond.
double CpuSeconds(clockid_t which = CLOCK_PROCESS_CPUTIME_ID) {
    timespec t{};
    clock_gettime(which, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Reads back every row and every recording file; prints what is wrong; true when nothing is.
// `sentPackets` is the number of packets each channel sent (0 when not known).
bool Verify(kv::StandaloneRecorderHost& host, const Options& o, bool numbered, std::int64_t sentPackets = 0) {
    int problems = 0;
    const auto problem = [&](const std::string& what) {
        ++problems;
        std::printf("PROBLEM %s\n", what.c_str());
    };
    auto rows = host.Database().AllRows();
    // In the order they were recorded: a file's name carries the moment of its first data (to the
    // millisecond), whichever drive it is on.
    const auto nameOf = [](const std::string& path) { return path.substr(path.rfind('\\') + 1); };
    std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return std::pair(nameOf(a.allPatch), a.allPatch) < std::pair(nameOf(b.allPatch), b.allPatch);
    });
    std::map<std::string, int> rowCount;
    std::map<std::int64_t, std::vector<std::int64_t>> numbers;  // per channel, in file order
    std::uint64_t bytes = 0;
    for (const auto& r : rows) {
        if (++rowCount[r.allPatch] > 1) problem("two rows for " + r.allPatch);
        const auto native = host.Drives().ToNative(r.allPatch);
        std::string error;
        auto reader = native ? kv::RecordFileReader::Open(*native, &error) : nullptr;
        if (!reader) {
            problem("row without a readable file: " + r.allPatch + " (" + error + ")");
            continue;
        }
        const auto& h = reader->Header();
        const bool unfinished = h.dataLength == 0 && r.fileLen == "0";
        if (unfinished && !o.allowUnfinished) problem("never finished: " + r.allPatch);
        if (r.fileLen != std::to_string(h.dataLength))
            problem("FileLen " + r.fileLen + " but the file holds " + std::to_string(h.dataLength) + ": " +
                    r.allPatch);
        if (r.time != h.startTime) problem("Time differs from the header: " + r.allPatch);
        if (!unfinished && r.endTime != h.endTime) problem("EndTime differs from the header: " + r.allPatch);
        if (r.recordType != "SCH" || !r.chanId) problem("type or channel: " + r.allPatch);
        if (reader->SkippedBytes() || reader->DamagedRegions()) problem("damaged data in " + r.allPatch);
        if (!unfinished && reader->IncompleteTail()) problem("a torn last packet in " + r.allPatch);
        if (!unfinished && !reader->StoredIndex().empty() && !reader->StoredIndexAgrees())
            problem("stored index disagrees: " + r.allPatch);
        bytes += reader->DataEnd() - reader->DataBegin();
        if (!numbered) continue;
        std::vector<std::uint8_t> payload;
        auto& seen = numbers[r.chanId.value_or(0)];
        for (std::size_t i = 0; i < reader->Packets().size(); ++i) {
            if (!reader->ReadPayload(i, payload) || payload.size() < 8) break;
            std::int64_t n = 0;
            std::memcpy(&n, payload.data(), 8);
            if (!seen.empty() && n != seen.back() + 1 && !(o.allowUnfinished && n > seen.back()))
                problem("packet " + std::to_string(n) + " follows " + std::to_string(seen.back()) + " in " +
                        r.allPatch);
            seen.push_back(n);
        }
    }
    // Every recording file on the drives has its row.
    std::size_t files = 0;
    for (const auto& [letter, folder] : o.drives) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file() ||
                !kv::RecordFileName::IsRecordingName(it->path().filename().string()))
                continue;
            ++files;
            const auto logical = host.Drives().ToLogical(it->path().string());
            if (!logical || !rowCount.count(*logical)) {
                if (!o.allowUnfinished) problem("file without a row: " + it->path().string());
                continue;
            }
        }
    }
    if (numbered && !o.allowUnfinished)
        for (const auto& [channel, seen] : numbers)
            if (seen.empty() || seen.front() != 0)
                problem("channel " + std::to_string(channel) + " does not begin at its first packet");
    // After a run of its own the tool knows what was sent: every channel up to its last packet.
    if (numbered && sentPackets > 0)
        for (int c = 0; c < o.channels; ++c) {
            const auto it = numbers.find(c + 1);  // the index counts channels from 1
            if (it == numbers.end() || it->second.empty() || it->second.back() != sentPackets - 1)
                problem("channel " + std::to_string(c + 1) + " does not end at its last packet " +
                        std::to_string(sentPackets - 1));
        }
    std::printf("verified: %zu rows, %zu files, %.1f MB of data, %zu channels, %d problems\n", rows.size(),
                files, static_cast<double>(bytes) / 1e6, numbers.size(), problems);
    return problems == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::filesystem::create_directories(o.home);
    kv::StandaloneRecorderHost host(kv::Clock::System(), o.home + "/Orvik.db");
    std::string letters;
    for (std::size_t i = 0; i < o.drives.size(); ++i) {
        const auto& [l, folder] = o.drives[i];
        if (!host.MutableDrives().Map(l, folder, o.chosen[i])) {
            std::fprintf(stderr, "recsim: %c=%s is no drive mapping\n", l, folder.c_str());
            return 2;
        }
        letters.push_back(kv::RecordDrives::NormalLetter(l));
        if (!o.verifyOnly && !host.Drives().IsUsable(l))
            std::fprintf(stderr,
                         "recsim: %s is not a mounted, writable file system of its own: %c is skipped\n",
                         folder.c_str(), l);
    }
    const std::int64_t frames = static_cast<std::int64_t>(o.seconds * kFps);
    // Given the channels and seconds of the run, a check alone also knows where each channel ends.
    if (o.verifyOnly && o.repair) {
        const auto r = kv::RecordingRepair::RepairIndex(host.Database(), host.Drives(), host.OpenFiles());
        host.Database().WaitIdle(std::chrono::seconds(30));
        std::printf("repaired: %zu files finished, %zu rows removed\n", r.repaired, r.removedRows);
    }
    if (o.verifyOnly) return Verify(host, o, true, o.secondsGiven && !o.allowUnfinished ? frames : 0) ? 0 : 1;

    host.SetSettings({o.package, o.minFree, letters});
    host.AddDevice(1, "Sim", "SIM-0001");
    std::vector<std::unique_ptr<CRecordFile>> writers;
    for (int c = 0; c < o.channels; ++c) {
        writers.push_back(std::make_unique<CRecordFile>(1, c, "Sim", host));
        writers.back()->Start(RECORD_TYPE_SCHEDULE);
    }
    const std::size_t payload = static_cast<std::size_t>(o.mbps * 1e6 / 8 / kFps);
    std::vector<std::vector<std::uint8_t>> packets(static_cast<std::size_t>(o.channels));
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBefore = CpuSeconds();
    const auto written = [&] {
        std::uint64_t bytes = 0;
        for (auto& w : writers)
            bytes += w->GetStats().bytesWritten;
        return bytes;
    };
    // Once every channel has had its buffers for a while (a recording takes them from the
    // system, their pages zeroed, in its first seconds only): the figure of a long recording.
    const std::int64_t warmFrame = std::chrono::seconds(3 * CRecordFile::kFlushAge).count() * kFps;
    const auto restartFrames = static_cast<std::int64_t>(o.restartEvery * kFps);
    double cpuWarm = 0;
    double feedWarm = 0;  // the feeding thread's: it makes and paces the packets and copies them in
    // The feeding thread's CPU inside the writers' calls after the first seconds: the rest of its
    // CPU is the simulator's own (making and pacing the packets), not the writer's.
    double inWriters = 0;
    const auto writersDo = [&](std::int64_t frame, auto&& calls) {
        const double before = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        calls();
        if (frame >= warmFrame) inWriters += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
    };
    std::uint64_t bytesWarm = 0;
    bool switched = false;
    std::uint64_t sent = 0;
    for (std::int64_t f = 0; f < frames; ++f) {
        const auto due = begin + std::chrono::microseconds(f * 1000000 / kFps);
        if (!o.fast) std::this_thread::sleep_until(due);
        if (o.switchAt >= 0 && !switched && f >= static_cast<std::int64_t>(o.switchAt * kFps)) {
            host.SetCurrentDriveIndex(host.CurrentDriveIndex() + 1);
            switched = true;
        }
        if (restartFrames > 0 && f > 0 && f % restartFrames == 0) {
            // As alarm recordings do: every channel stops (its file ends) and starts again.
            writersDo(f, [&] {
                for (auto& w : writers)
                    w->Stop();
                for (auto& w : writers)
                    w->Start(RECORD_TYPE_SCHEDULE);
            });
        }
        if (f == warmFrame) {
            cpuWarm = CpuSeconds();
            feedWarm = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            bytesWarm = written();
        }
        const auto now = static_cast<std::uint32_t>(std::time(nullptr));
        for (int c = 0; c < o.channels; ++c)
            MakePacket(packets[static_cast<std::size_t>(c)], static_cast<std::uint64_t>(f), payload, now, c);
        writersDo(f, [&] {
            for (int c = 0; c < o.channels; ++c) {
                const auto& p = packets[static_cast<std::size_t>(c)];
                writers[static_cast<std::size_t>(c)]->Write(p.data(), static_cast<std::uint32_t>(p.size()),
                                                            1);
                sent += p.size();
            }
        });
    }
    writersDo(frames, [&] {
        for (auto& w : writers)
            w->Stop();
        host.Database().WaitIdle(std::chrono::seconds(30));
    });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double cpu = CpuSeconds() - cpuBefore;
    const double cpuAfterWarm = CpuSeconds() - cpuWarm;
    const double feedAfterWarm = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - feedWarm;
    CRecordFile::Stats total;
    for (auto& w : writers) {
        const auto s = w->GetStats();
        total.filesOpened += s.filesOpened;
        total.bytesWritten += s.bytesWritten;
        total.bytesDropped += s.bytesDropped;
        total.packetsRefused += s.packetsRefused;
        total.writeErrors += s.writeErrors;
    }
    writers.clear();
    std::printf("recorded: %d channels, %.1f MB sent, %.1f MB written in %" PRIu64 " files, %" PRIu64
                " bytes dropped, %" PRIu64 " packets refused, %" PRIu64
                " write errors; %.2f s wall, %.1f MB/s, %.2f ms CPU per MB\n",
                o.channels, static_cast<double>(sent) / 1e6, static_cast<double>(total.bytesWritten) / 1e6,
                total.filesOpened, total.bytesDropped, total.packetsRefused, total.writeErrors, wall,
                static_cast<double>(total.bytesWritten) / 1e6 / wall,
                cpu * 1000 / std::max(1.0, static_cast<double>(total.bytesWritten) / 1e6));
    if (bytesWarm > 0 && total.bytesWritten > bytesWarm) {
        const double mb = static_cast<double>(total.bytesWritten - bytesWarm) / 1e6;
        const double simulator = feedAfterWarm - inWriters;
        std::printf(
            "after the first %d s: %.2f ms CPU per MB: the writer %.2f (its calls on the feeding thread "
            "%.2f: the copy into the buffers, the stops; the disk side and the index %.2f), the "
            "simulator's own packets and pacing %.2f\n",
            static_cast<int>(warmFrame / kFps), cpuAfterWarm * 1000 / mb,
            (cpuAfterWarm - simulator) * 1000 / mb, inWriters * 1000 / mb,
            (cpuAfterWarm - feedAfterWarm) * 1000 / mb, simulator * 1000 / mb);
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("buffers taken from the system: %" PRIu64 " (%" PRIu64
                " MiB); peak resident memory %.0f MB\n",
                CRecordFile::BuffersMade(), CRecordFile::BuffersMade() * CRecordFile::kBufferSize >> 20,
                static_cast<double>(u.ru_maxrss) / 1024);
    std::fflush(stdout);
    if (o.verify) return Verify(host, o, true, frames) ? 0 : 1;
    return 0;
}
