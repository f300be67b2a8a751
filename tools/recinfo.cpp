// recinfo: looks into a recording file without a screen. Prints its header, packets, key
// frames and time span; can seek, step, capture a BMP and convert to AVI through the play
// library, so a person or a test can check any recording headless.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "playlib/ConvertQueue.h"
#include "playlib/FilePlayer.h"
#include "playlib/KLYPlayCtrl.h"
#include "playlib/KLYPlayCtrlExt.h"
#include "record/RecordFileReader.h"

namespace {

const char kUsage[] =
    "usage: recinfo FILE [--packets] [--seek TIME | --pos PERCENT] [--step N] [--back N]\n"
    "               [--capture OUT.bmp] [--convert OUT.avi [--from PERCENT] [--to PERCENT]]\n"
    "  TIME is seconds since 1970 (UTC), or +N for N seconds after the first picture.\n"
    "exit codes: 0 done, 1 not a readable recording file, 2 bad arguments, 3 an operation failed\n";

// Formats seconds since 1970 as a UTC date; 0 gives "1970-01-01 00:00:00", which fits the 32 byte
// buffer with room to spare.
std::string Utc(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Why a capture into `path` failed: the place it goes to, else the picture.
std::string CaptureProblem(const std::string& path, kv::FilePlayer& player) {
    namespace fs = std::filesystem;
    // The checks run from the destination outward, and the first one that fails is the reason
    // given.
    std::error_code ec;
    const fs::path target(path);
    if (fs::is_directory(target, ec)) return path + " is a folder";
    // A bare name such as "out.bmp" has no parent, so the current folder is checked.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) return "the folder " + folder.string() + " does not exist";
    // strerror reads errno right after access, before another call can change it.
    if (access(folder.c_str(), W_OK) != 0)
        return "cannot write in " + folder.string() + ": " + std::strerror(errno);
    if (fs::exists(target, ec) && access(path.c_str(), W_OK) != 0)
        return "cannot write " + path + ": " + std::strerror(errno);
    // Only when every path check passes is the frame decoded again; if that works, the failure is
    // put on writing the file.
    if (!player.CaptureFrame()) return "no picture could be decoded at the shown position";
    return "the picture could not be written to " + path;
}

// pos -1 means no position was asked; from 0 and to 100 convert the whole file.
struct Options {
    std::string file;
    bool packets = false;
    std::string seek;
    int pos = -1;
    int step = 0;
    int back = 0;
    std::string capture;
    std::string convert;
    int from = 0;
    int to = 100;
};

// Rejects empty text, trailing characters and values beyond one million either way; "12x" fails,
// while "-1" passes and for --pos means no position.
bool ParseInt(const char* s, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < -1000000 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Calling value consumes the option's argument by advancing i, and yields null when the
        // option is the last word.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--packets") {
            o.packets = true;
        } else if (a == "--seek") {
            if (!(v = value())) return false;
            // Whole seconds, optionally "+N"; anything else would silently seek to 1970.
            char* end = nullptr;
            errno = 0;
            // The number is parsed only to validate it; errno catches overflow, and the sign that
            // "+N" carries is accepted by strtoll.
            std::strtoll(v, &end, 10);
            if (!*v || *end || errno != 0) return false;
            o.seek = v;
        } else if (a == "--pos" || a == "--step" || a == "--back" || a == "--from" || a == "--to") {
            if (!(v = value())) return false;
            int n;
            if (!ParseInt(v, n)) return false;
            (a == "--pos"    ? o.pos
             : a == "--step" ? o.step
             : a == "--back" ? o.back
             : a == "--from" ? o.from
                             : o.to) = n;
        } else if (a == "--capture") {
            if (!(v = value())) return false;
            o.capture = v;
        } else if (a == "--convert") {
            if (!(v = value())) return false;
            o.convert = v;
        } else if (!a.empty() && a[0] != '-' && o.file.empty()) {
            o.file = a;
        } else {
            return false;
        }
    }
    // Negative step or back counts are refused here, while from and to are passed on unchecked.
    return !o.file.empty() && o.step >= 0 && o.back >= 0;
}

void PrintInfo(const kv::FilePlayer& player) {
    const kv::RecordFileReader& r = player.Reader();
    const _stRecordFileHeader& h = r.Header();
    const kv::PlayTimeline& t = player.Timeline();
    std::printf("file: %s\n", r.Path().c_str());
    std::printf("size: %llu bytes\n", static_cast<unsigned long long>(r.FileSize()));
    std::printf("device number: %s\n", h.devNumId.c_str());
    std::printf("info bytes: %u %u\n", h.infoByte120, h.infoByte121);
    std::printf("header picture: %ux%u\n", h.width, h.height);
    std::printf("start: %u (%s UTC)\n", h.startTime, Utc(h.startTime).c_str());
    std::printf("end: %u (%s UTC)\n", h.endTime, Utc(h.endTime).c_str());
    std::printf("data length: %u%s\n", h.dataLength,
                r.Unfinished() ? " (unfinished: data runs to the end of the file)" : "");
    if (r.Truncated()) std::printf("truncated: the data length reaches past the end of the file\n");
    std::printf("stored index entries: %zu\n", r.StoredIndex().size());
    std::printf("packets: %zu (video %zu, audio %zu)\n", r.Packets().size(), r.VideoPacketCount(),
                r.AudioPacketCount());
    std::printf("damaged regions: %zu (%llu bytes skipped)\n", r.DamagedRegions(),
                static_cast<unsigned long long>(r.SkippedBytes()));
    std::printf("damaged packet times: %zu\n", r.DamagedTimes());
    if (r.IncompleteTail())
        std::printf("incomplete last packet: %llu bytes\n",
                    static_cast<unsigned long long>(r.IncompleteTail()));
    std::printf("codec: %s\n", kv::VideoCodecName(t.Codec()));
    std::printf("frames: %zu\n", t.Size());
    std::printf("key frames: %zu\n", t.KeyFrameCount());
    std::printf("frame rate: %d\n", t.FramesPerSecond());
    // Picture times are printed only when the timeline has frames; the span comes from the
    // millisecond times, so 1500 ms between first and last prints 1.500 s.
    if (!t.Empty()) {
        const auto first = t.Frames().front().seconds, last = t.Frames().back().seconds;
        std::printf("first picture: %u (%s UTC)\n", first, Utc(first).c_str());
        std::printf("last picture: %u (%s UTC)\n", last, Utc(last).c_str());
        std::printf("span: %.3f s\n", static_cast<double>(t.LastMs() - t.FirstMs()) / 1000.0);
    }
}

void PrintPackets(const kv::FilePlayer& player) {
    const auto& packets = player.Reader().Packets();
    std::printf("#  offset  kind  size  time  frame-type  key\n");
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& p = packets[i];
        std::printf("%zu %llu %s %u %u %u %s\n", i, static_cast<unsigned long long>(p.offset),
                    p.video ? "video" : "audio", p.size, p.time, p.frameType, p.key ? "key" : "-");
    }
}

// The percentage and time come from the play library port, the frame number and size from the
// player.
void PrintShown(int port, const kv::FilePlayer& player) {
    const long frame = player.ShownFrame();
    const std::int64_t t = KLYVS_PlAY_GetPlayTime(port);
    const kv::FrameSize size = player.PictureSize();
    std::printf("shown: frame %ld at %lld (%s UTC), position %d%%, picture %dx%d\n", frame,
                static_cast<long long>(t), Utc(t).c_str(), KLYVS_PlAY_GetPlayPos(port), size.width,
                size.height);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    // The file is checked by the reader first, so an unreadable recording exits with 1 and the
    // reader's message before the play library starts.
    if (!kv::RecordFileReader::Open(o.file, &error)) {
        std::fprintf(stderr, "recinfo: %s\n", error.c_str());
        return 1;
    }
    KLYVS_PlAY_Init();
    const int port = KLYVS_PlAY_OpenFile(0, o.file.c_str());
    auto player = kv::playctrl::FindFilePlayer(port);
    if (!player) {
        std::fprintf(stderr, "recinfo: cannot open %s\n", o.file.c_str());
        return 1;
    }
    PrintInfo(*player);
    if (o.packets) PrintPackets(*player);

    int rc = 0;
    // A capture alone also counts as a move, since a picture must be shown before it can be
    // captured.
    const bool moves = !o.seek.empty() || o.pos >= 0 || o.step > 0 || o.back > 0 || !o.capture.empty();
    if (moves) {
        if (!o.seek.empty()) {
            // "+N" is added to the first picture's time, so +10 with a first picture at 1000 seeks
            // to 1010; with no pictures N stays absolute, and the time goes in as low and high 32
            // bit halves.
            std::int64_t t = std::strtoll(o.seek.c_str(), nullptr, 10);
            if (o.seek[0] == '+' && !player->Timeline().Empty())
                t += player->Timeline().Frames().front().seconds;
            if (!KLYVS_PlAY_SetPlayByTime(port, static_cast<std::uint32_t>(t),
                                          static_cast<std::uint32_t>(t >> 32)))
                rc = 3;
        } else if (o.pos >= 0) {
            if (!KLYVS_PlAY_SetPlayPos(port, o.pos)) rc = 3;
        }
        // Forward steps run before backward ones, and both loops stop at the first failure.
        for (int i = 0; i < o.step && rc == 0; ++i)
            if (!KLYVS_PlAY_OneByOne(port)) rc = 3;
        for (int i = 0; i < o.back && rc == 0; ++i)
            if (!KLYVS_PlAY_OneByOneBack(port)) rc = 3;
        // A capture with nothing chosen shows the first picture.
        if (rc == 0 && player->ShownFrame() < 0 && !KLYVS_PlAY_OneByOne(port)) rc = 3;
        if (rc == 0) PrintShown(port, *player);
        // A capture is attempted only after every move succeeded, so the block below reports move
        // failures alone.
        const bool captureTried = rc == 0 && !o.capture.empty();
        if (captureTried) {
            if (KLYVS_PLAY_CapPic(port, o.capture.c_str(), 0)) {
                std::printf("captured: %s\n", o.capture.c_str());
            } else {
                std::fprintf(stderr, "recinfo: capture to %s failed: %s\n", o.capture.c_str(),
                             CaptureProblem(o.capture, *player).c_str());
                rc = 3;
            }
        }
        // The reason given depends on whether the recording has any picture at all, and names the
        // capture when one was asked.
        if (rc == 3 && !captureTried) {
            const char* why = player->Timeline().Empty() ? "the recording holds no picture"
                                                         : "cannot move to the asked picture";
            if (o.capture.empty()) {
                std::fprintf(stderr, "recinfo: %s\n", why);
            } else {
                std::fprintf(stderr, "recinfo: capture to %s failed: %s\n", o.capture.c_str(), why);
            }
        }
    }
    // Conversion runs only if nothing before it failed; outcomes left from earlier are taken first
    // so only this job's result is reported, and the wait is bounded at 24 hours.
    if (rc == 0 && !o.convert.empty()) {
        auto& q = kv::playctrl::Converter();
        q.TakeOutcomes();
        if (!KLYVS_PlAY_ConvertFile(o.file.c_str(), o.convert.c_str(), 1, o.from, o.to) ||
            !q.WaitIdle(std::chrono::hours(24))) {
            rc = 3;
        } else {
            for (const auto& out : q.TakeOutcomes()) {
                if (out.ok) {
                    std::printf("converted: %s\n", out.job.destination.c_str());
                } else {
                    std::fprintf(stderr, "recinfo: conversion failed: %s\n", out.error.c_str());
                    rc = 3;
                }
            }
        }
    }
    // The port is destroyed before the library is shut down, and rc carries 3 for any failed step.
    KLYVS_PlAY_Destory(port);
    KLYVS_PlAY_UnInit();
    return rc;
}
