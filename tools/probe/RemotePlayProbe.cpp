/*
 * Runs the probe's remote playback steps against one device. RunRemotePlayback makes an engine for
 * the device type, logs in, and collects search results through FoundList::OnFile into a locked
 * list. It waits for the search to end, and when FindFile answered 1 it also waits for a quiet
 * second. It then copies and sorts the records by start time, prints them, and passes the chosen
 * one to Play and then Download. Every outcome goes through the caller's StepReporter; only a
 * failed login returns early, and later failures are folded into the result.
 */
#include "tools/probe/RemotePlayProbe.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "device/remoteplay/PlaybackRules.h"
#include "device/remoteplay/RemotePlayFactory.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "wire/DeviceTypes.h"

namespace probe {

namespace {

using namespace std::chrono_literals;

// The found recordings, as the dialog's list keeps them: a copy of each record.
struct FoundList {
    // Guards records: OnFile appends while the quiet-time wait and the final copy read them.
    std::mutex mutex;
    std::vector<_stRemoteFileInfo> records;

    // The int argument is ignored. `user` must be the FoundList given to SetFileCallback. Each
    // record is copied into the vector.
    static void OnFile(const _stRemoteFileInfo* record, int, void* user) {
        auto* self = static_cast<FoundList*>(user);
        std::lock_guard lock(self->mutex);
        self->records.push_back(*record);
    }
};

// Waits for a condition, asking every `step`, at most `limit`.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit, std::chrono::milliseconds step = 10ms) {
    // The deadline is fixed once, and pred is tested before each deadline check. A 20000 ms limit
    // with 10 ms steps makes about 2000 tests, and pred always gets a last test after the final
    // sleep.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Errors go to ec, so a missing or unreadable folder gives an empty set instead of throwing.
std::set<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) files.insert(e.path());
    return files;
}

bool Play(CDlgPlayRemoteTime& engine, const _stRemoteFileInfo& rec, double seconds,
          std::uint64_t frameGoal, const StepReporter& step) {
    // A fresh surface for each call, so PresentCount counts this playback's frames only.
    auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{704, 576});
    auto& registry = kv::SurfaceRegistry::Instance();
    const kv::SurfaceId window = registry.Register(surface);
    const int channel = rec.channel;
    // As the dialog does on a double-click: the channel stops, then plays the record's span.
    engine.Stop(channel);
    engine.PlayByTime(rec.startTime, rec.endTime, channel, window);
    const bool opened = engine.PlaybackOpened(channel);
    step("playback open", opened, "channel " + std::to_string(channel) + " window " + std::to_string(window));
    bool ok = false;
    if (opened) {
        // The dialog's timer: the on-screen time and the position, once a second; the frame
        // goal is looked at more often, so a busy machine plays longer and an idle one no longer
        // than it needs.
        const auto start = std::chrono::steady_clock::now();
        // Fractions below a millisecond are dropped: 2.5 s gives 2500 ms.
        const auto end = start + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        auto nextReport = start + 1s;
        int pos = 0;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            // A frameGoal of 0 leaves only the time limit.
            const bool done = now >= end || (frameGoal > 0 && surface->PresentCount() >= frameGoal);
            // Reports once a second and once more when done, so the last printed position is the
            // final one.
            if (now >= nextReport || done) {
                nextReport = now + 1s;
                engine.GetOsdTime(channel);
                pos = engine.GetPlayPos(channel);
                std::printf("playback position %d%% frames %llu\n", pos,
                            static_cast<unsigned long long>(surface->PresentCount()));
                std::fflush(stdout);
            }
            if (done) break;
            // Never sleeps past the end: with 20 ms left it sleeps 20 ms, not 50.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, 50ms));
        }
        engine.Stop(channel);
        const auto frames = surface->PresentCount();
        ok = step("playback", frames > 0,
                  std::to_string(frames) + " frames presented, position " + std::to_string(pos) + "%");
    }
    // Runs whether or not playback opened, after the engine was stopped.
    registry.Unregister(window);
    return opened && ok;
}

bool Download(CDlgPlayRemoteTime& engine, const _stRemoteFileInfo& rec, const RemotePlayOptions& o,
              const StepReporter& step) {
    std::string folder = o.downloadFolder;
    // Needs a non-empty folder; the caller only calls Download when downloadFolder is not empty.
    if (folder.back() != '/') folder += '/';
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return step("download", false, "no folder " + folder);
    // The listing taken before the download, so only files it created are checked afterwards.
    const auto before = FilesIn(folder);
    const std::int64_t start = rec.startTime;
    std::int64_t end = rec.endTime;
    // Only shortens the span, never lengthens it. For a 10:00:00–10:05:00 record with 30 s asked,
    // the end is 10:00:30; fractional seconds are truncated.
    if (o.downloadSeconds > 0)
        end = std::min<std::int64_t>(end, start + static_cast<std::int64_t>(o.downloadSeconds));
    const int handle = engine.DownloadByTime(start, end, o.channel, folder.c_str());
    if (!step("download start", handle >= 0,
              LocalTimeText(start) + " to " + LocalTimeText(end) + " into " + folder))
        return false;
    // The dialog's download worker: the position until it reaches 100 or the download fails.
    int pos = 0, shown = -2;
    const bool ended = WaitUntil(
        [&] {
            pos = engine.GetDownloadPos(o.channel);
            if (pos != shown) {
                std::printf("download progress %d%%\n", pos);
                std::fflush(stdout);
                shown = pos;
            }
            // A negative position ends the wait as a failure; 100 or more ends it as done.
            return pos >= 100 || pos < 0;
        },
        o.downloadLimit, 100ms);
    // On timeout the unfinished download is stopped before the step is reported.
    if (!ended) engine.StopDownload(o.channel);
    if (!step("download", ended && pos >= 100, ended ? std::to_string(pos) + "%" : "timed out")) return false;
    bool ok = false;
    for (const auto& f : FilesIn(folder)) {
        // Skips files that existed before and unfinished .part files.
        if (before.count(f) || f.extension() == ".part") continue;
        const auto size = std::filesystem::file_size(f, ec);
        // step is called first, so every new file is reported; ok becomes true if any file has a
        // size above zero.
        ok = step("download file", !ec && size > 0,
                  f.string() + " " + std::to_string(ec ? 0 : size) + " bytes") ||
             ok;
    }
    if (!ok) step("download file", false, "no new file in " + folder);
    return ok;
}

}  // namespace

std::optional<std::int64_t> ParseLocalDay(const std::string& text) {
    std::tm tm{};
    // Uses today's local date; the time of day is zeroed below.
    if (text == "today") {
        const std::time_t now = std::time(nullptr);
        if (!localtime_r(&now, &tm)) return std::nullopt;
    } else {
        int y = 0, m = 0, d = 0;
        char tail = 0;
        // A fourth conversion means trailing text, so "2024-05-01x" gives 4 and is rejected.
        if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || y < 1970 || y > 2037 ||
            m < 1 || m > 12 || d < 1 || d > 31)
            return std::nullopt;
        tm.tm_year = y - 1900;
        tm.tm_mon = m - 1;
        tm.tm_mday = d;
    }
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // -1 lets mktime decide whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    const int day = tm.tm_mday;
    const std::time_t t = std::mktime(&tm);
    // mktime moves 31 February to March: such a date does not exist.
    if (t == static_cast<std::time_t>(-1) || tm.tm_mday != day) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

bool RunRemotePlayback(const RemotePlayOptions& o, const StepReporter& step) {
    // Null when the factory has no remote playback engine for the type.
    std::unique_ptr<CDlgPlayRemoteTime> engine = kv::CreateRemotePlay(o.type);
    if (!engine) {
        std::printf("no remote playback for this device type\n");
        return step("remote playback", false, "type " + std::to_string(o.type));
    }
    engine->Login(o.user.c_str(), o.password.c_str(), o.address.c_str(), o.port, o.deviceName.c_str());
    // A failed login skips the search, as in the dialog.
    if (!step("remote login", engine->LoginSucceeded(), o.address + ":" + std::to_string(o.port)))
        return false;

    // Collects the step results so the later steps still run after an earlier failure.
    bool ok = true;
    FoundList found;
    engine->SetFileCallback(&FoundList::OnFile, &found);
    // The engine counts channels from 1: option channel 0 searches engine channel 1.
    const int engineChannel = o.channel + 1;
    // The last second of a 24-hour day that starts at dayStart.
    const std::int64_t dayEnd = o.dayStart + 86399;
    const int r = engine->FindFile(o.dayStart, dayEnd, engineChannel, o.recordType);
    // Some engines search on a thread of their own: the records come until it ends. Others
    // (LangChi) hand the search to the library, which reports records with no end notice:
    // for those the search is taken as done once no record has come for a second.
    bool ended = WaitUntil([&] { return !engine->Searching(); }, o.searchLimit);
    // The quiet wait is used only after a successful FindFile, and never after a search timeout.
    if (ended && r == 1) {
        const auto quiet = 1000ms;
        // Starts at the largest size so the first test counts as a change and starts the quiet
        // timer.
        std::size_t seen = static_cast<std::size_t>(-1);
        auto lastChange = std::chrono::steady_clock::now();
        WaitUntil(
            [&] {
                std::size_t n;
                {
                    std::lock_guard lock(found.mutex);
                    n = found.records.size();
                }
                const auto now = std::chrono::steady_clock::now();
                if (n != seen) {
                    seen = n;
                    lastChange = now;
                }
                // With records at 0.2 s and 0.5 s and none after, this holds at about 1.5 s.
                return now - lastChange >= quiet;
            },
            o.searchLimit);
    }
    // A copy under the lock, because the callback may still append.
    std::vector<_stRemoteFileInfo> records;
    {
        std::lock_guard lock(found.mutex);
        records = found.records;
    }
    // Sorted so that index 0 is the earliest recording, which is what --record counts from.
    std::sort(records.begin(), records.end(),
              [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    ok = step("records", r == 1 && ended,
              std::to_string(records.size()) + " recording(s) of channel " + std::to_string(engineChannel) +
                  " from " + LocalTimeText(o.dayStart) + (ended ? "" : ", search timed out")) &&
         ok;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& rec = records[i];
        std::printf("record %zu channel %u type %u %s start %s end %s size %u name %.128s\n", i, rec.channel,
                    rec.recordType, kv::remote::EngineRecordTypeText(rec.recordType), LocalTimeText(rec.startTime).c_str(),
                    LocalTimeText(rec.endTime).c_str(), rec.fileSize, rec.fileName.data());
    }
    std::fflush(stdout);

    const bool wantsRecord = o.playSeconds > 0 || !o.downloadFolder.empty();
    // A missing index fails the step only when playback or download was asked for.
    if (wantsRecord && (o.record < 0 || static_cast<std::size_t>(o.record) >= records.size())) {
        ok = step("remote playback", false, "no recording " + std::to_string(o.record)) && ok;
    } else if (wantsRecord) {
        const _stRemoteFileInfo rec = records[static_cast<std::size_t>(o.record)];
        // Download still runs after a failed playback; each result is folded into ok.
        if (o.playSeconds > 0) ok = Play(*engine, rec, o.playSeconds, o.playFrames, step) && ok;
        if (!o.downloadFolder.empty()) ok = Download(*engine, rec, o, step) && ok;
    }
    // Engines answer Logout differently (LangChi always answers 0): it is shown, not judged.
    std::printf("remote logout: result %d\n", engine->Logout(0));
    return ok;
}

}  // namespace probe
