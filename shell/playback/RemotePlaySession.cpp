#include "shell/playback/RemotePlaySession.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "device/remoteplay/CDlgPlayRemoteTime.h"
#include "device/remoteplay/PlaybackRules.h"
#include "device/remoteplay/RemotePlayFactory.h"
#include "platform/WorkerThread.h"
#include "record/RecordFileName.h"

namespace kv::remote {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kNoAnswerText = "the device does not answer";

namespace {

// The records of the running search, as the engine's file callback hands them over. It lives
// as long as the session's engine, which may call it until it is destroyed.
struct Found {
    std::mutex m;
    bool open = false;
    std::vector<_stRemoteFileInfo> records;
    Clock::time_point last = Clock::now();

    static void OnFile(const _stRemoteFileInfo* record, int, void* user) {
        auto* self = static_cast<Found*>(user);
        std::lock_guard l(self->m);
        if (!self->open || !record) return;
        self->records.push_back(*record);
        self->last = Clock::now();
    }
};

std::atomic<int> running{0};

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
    const auto end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace

std::string DownloadFileName(const std::string& deviceName, const std::string& engineName) {
    return RecordFileName::SafeName(deviceName) + "_" + engineName;
}

std::optional<std::string> MoveBesideExisting(const std::string& from, const std::string& folder,
                                              const std::string& name) {
    const fs::path n(name);
    for (int i = 1; i <= 1000; ++i) {
        const fs::path to = fs::path(folder) /
                            (i == 1 ? n : fs::path(n.stem().string() + " (" + std::to_string(i) + ")" +
                                                   n.extension().string()));
        // A hard link fails when the name exists, where a rename would replace it.
        if (::link(from.c_str(), to.c_str()) == 0) {
            std::error_code ec;
            fs::remove(from, ec);
            return to.string();
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

struct RemotePlaySession::Shared {
    SessionTiming timing;
    Found found;  // before the engine: the engine may call it until it goes
    std::shared_ptr<CDlgPlayRemoteTime> engine;
    int engineType = -1;
    std::string address;  // of the engine's login
    DeviceLogin login;     // what the engine logged in with
    int playingChannel = -1;
    // The record played and the start of what the engine plays now: an engine that restarts
    // its playback at a seek tells positions within [playFrom, recordEnd].
    std::int64_t recordBegin = 0, recordEnd = 0, playFrom = 0;
    std::atomic<bool> playing{false};
    std::atomic<bool> polling{false};

    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool closing = false;
    std::function<void()> closed;
    kv::WorkerThread control{"remote-control"};
    bool controlLetGo = false;  // joined or abandoned by Close (the owner's thread only)

    kv::WorkerThread download{"remote-download"};
    std::atomic<bool> downloading{false};
    std::atomic<bool> cancelDownload{false};

    void Post(std::function<void()> task) {
        {
            std::lock_guard l(m);
            if (closing) return;
            tasks.push_back(std::move(task));
        }
        cv.notify_one();
    }

    void RunControl() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock l(m);
                cv.wait(l, [&] { return closing || !tasks.empty(); });
                if (tasks.empty()) break;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
        StopPlaying();
        if (engine) engine->Logout(0);
        engine.reset();
        // The download thread was started here; it ends here too, or is abandoned to end alone
        // (it holds the shared state and its engine).
        download.Stop(timing.closeWait);
        std::function<void()> tell;
        {
            std::lock_guard l(m);
            tell = std::move(closed);
        }
        if (tell) tell();
        --running;
    }

    // Runs a speed control on the playing channel, then tells the speed it plays at.
    void Speed(std::function<void(CDlgPlayRemoteTime&, int channel)> control, std::function<void(int)> told) {
        Post([this, control = std::move(control), told = std::move(told)] {
            const bool plays = engine && playingChannel >= 0;
            if (plays) control(*engine, playingChannel);
            if (told) told(plays ? engine->PlaySpeedLevel() : 0);
        });
    }

    void StopPlaying() {
        if (engine && playingChannel >= 0) engine->Stop(playingChannel);
        playingChannel = -1;
        playing = false;
    }

    // A new engine logged in to the device; false (with the problem) when there is none or the
    // login failed (the next search logs in again).
    bool LogIn(const DeviceLogin& device, std::string* problem) {
        StopPlaying();
        if (engine) {
            // A download of the old engine keeps it until the download ends.
            engine->Logout(0);
            engine.reset();
        }
        engineType = device.type;
        address = device.address;
        login = device;
        engine = kv::CreateRemotePlay(device.type);
        if (!engine) {
            *problem = "the device has no remote playback";
            return false;
        }
        const auto asked = Clock::now();
        engine->Login(device.user.c_str(), device.password.c_str(), device.address.c_str(), device.port,
                      device.name.c_str());
        if (!engine->LoginSucceeded()) {
            address.clear();
            *problem = Clock::now() - asked >= timing.noAnswerAfter ? kNoAnswerText : "login failed";
            return false;
        }
        return true;
    }

    SearchResult DoSearch(const SearchRequest& r) {
        bool loggedIn = false;
        SearchResult out = SearchOnce(r, &loggedIn);
        // A login of an earlier search may have gone with the device's connection (dropped,
        // restarted): the refused search is tried once more on a new login.
        if (out.problem == "the device refused the search" && out.records.empty() && !loggedIn) {
            address.clear();
            out = SearchOnce(r, &loggedIn);
        }
        return out;
    }

    SearchResult SearchOnce(const SearchRequest& r, bool* loggedIn) {
        SearchResult out;
        if (!engine || engineType != r.device.type || address != r.device.address) {
            if (!LogIn(r.device, &out.problem)) return out;
            *loggedIn = true;
        } else {
            StopPlaying();
        }
        {
            std::lock_guard l(found.m);
            found.records.clear();
            found.open = true;
            found.last = Clock::now();
        }
        engine->SetFileCallback(&Found::OnFile, &found);
        const auto asked = Clock::now();
        const int answer = engine->FindFile(r.begin, r.end, r.channelIndex + 1, r.recordTypeIndex);
        // A library that asks the device within FindFile refuses a device sitting on the
        // question only once its reply time ran out.
        const bool unanswered = answer != 1 && Clock::now() - asked >= timing.noAnswerAfter;
        const auto limit = timing.searchLimit;
        const auto start = Clock::now();
        bool ended = WaitUntil([&] { return !engine->Searching(); }, limit, std::chrono::milliseconds(10));
        // A library that searches on its own thread never says it ended: the search counts as
        // done once no record has come for a while.
        if (ended && answer == 1) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(limit - (Clock::now() - start));
            ended = WaitUntil(
                [&] {
                    std::lock_guard l(found.m);
                    return Clock::now() - found.last >= timing.searchQuiet;
                },
                std::max(left, std::chrono::milliseconds(0)), std::chrono::milliseconds(20));
        }
        std::lock_guard l(found.m);
        found.open = false;
        out.records = std::move(found.records);
        found.records.clear();
        if (!ended)
            out.problem = "the search timed out";
        else if (answer != 1)
            out.problem = unanswered ? kNoAnswerText : "the device refused the search";
        return out;
    }

    void RunDownload(std::shared_ptr<CDlgPlayRemoteTime> eng, DownloadRequest r,
                     std::function<void(int)> progress, std::function<void(DownloadEnd)> end) {
        DownloadEnd result;
        std::error_code ec;
        // The engine writes into a hidden folder of its own; only a finished file leaves it.
        static std::atomic<int> serial{0};
        const fs::path staging =
            fs::path(r.folder) / (".download-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(staging, ec);
        if (ec || !eng) {
            result.problem = eng ? "the folder cannot be written" : "search the device first";
        } else {
            const std::string target = staging.string() + "/";
            const int handle = eng->DownloadByTime(r.begin, r.end, r.channelIndex, target.c_str());
            if (handle < 0) {
                result.problem = "the device refused the download";
            } else {
                int last = -2;
                auto lastChange = Clock::now();
                for (;;) {
                    if (cancelDownload) {
                        eng->StopDownload(r.channelIndex);
                        result.cancelled = true;
                        break;
                    }
                    const int p = eng->GetDownloadPos(r.channelIndex);
                    if (p != last) {
                        last = p;
                        lastChange = Clock::now();
                        if (p >= 0) progress(std::min(p, 100));
                    }
                    if (p >= 100) {
                        result.done = true;
                        break;
                    }
                    if (p < 0) {
                        result.problem = "the download broke off";
                        break;
                    }
                    if (Clock::now() - lastChange > timing.stallLimit) {
                        eng->StopDownload(r.channelIndex);
                        result.problem = "the device stopped sending the download";
                        break;
                    }
                    std::this_thread::sleep_for(timing.downloadPoll);
                }
            }
            if (result.done) {
                for (const auto& e : fs::directory_iterator(staging, ec)) {
                    if (!e.is_regular_file() || e.path().extension() == ".part") continue;
                    const auto to = MoveBesideExisting(e.path().string(), r.folder,
                                                       DownloadFileName(r.device.name, e.path().filename().string()));
                    if (!to) {
                        result.done = false;
                        result.problem = "the file cannot be moved into the folder";
                        break;
                    }
                    result.files.push_back(*to);
                }
                if (result.done && result.files.empty()) {
                    result.done = false;
                    result.problem = "the download left no file";
                }
            }
        }
        fs::remove_all(staging, ec);
        downloading = false;
        end(std::move(result));
    }
};

RemotePlaySession::RemotePlaySession(SessionTiming timing) : s_(std::make_shared<Shared>()) {
    s_->timing = timing;
    ++running;
    // The thread holds the shared state, so a thread left to a hung device never reaches freed
    // memory.
    s_->control.Start([s = s_](kv::WorkerThread&) { s->RunControl(); });
}

RemotePlaySession::~RemotePlaySession() {
    if (s_->controlLetGo) return;
    bool asked;
    {
        std::lock_guard l(s_->m);
        asked = s_->closing;
    }
    if (!asked) {
        Close();
        return;
    }
    // Closing was asked without waiting: a control thread still held by a device is abandoned
    // to end alone.
    s_->control.Stop(std::chrono::milliseconds(0));
}

void RemotePlaySession::Search(const SearchRequest& request, std::function<void(SearchResult)> done) {
    s_->Post([s = s_.get(), request, done = std::move(done)] { done(s->DoSearch(request)); });
}

void RemotePlaySession::Play(const _stRemoteFileInfo& record, SurfaceId window,
                             std::function<void(bool, bool)> done) {
    s_->Post([s = s_.get(), record, window, done = std::move(done)] {
        if (!s->engine) return done(false, false);
        s->StopPlaying();
        s->engine->PlayByTime(record.startTime, record.endTime, record.channel, window);
        bool ok = s->engine->PlaybackOpened(record.channel);
        // The login may have gone with the device's connection since the search: once more on a
        // new one.
        std::string problem;
        if (!ok && s->engine && s->LogIn(s->login, &problem)) {
            s->engine->PlayByTime(record.startTime, record.endTime, record.channel, window);
            ok = s->engine->PlaybackOpened(record.channel);
        }
        if (!s->engine) return done(false, false);
        if (ok) s->playingChannel = record.channel;
        s->recordBegin = s->playFrom = record.startTime;
        s->recordEnd = record.endTime;
        s->playing = ok;
        done(ok, s->engine->CanPauseAndSeek());
    });
}

void RemotePlaySession::PauseResume() {
    s_->Post([s = s_.get()] {
        if (s->engine && s->playingChannel >= 0) s->engine->PauseResume(s->playingChannel);
    });
}

void RemotePlaySession::Resume(std::function<void(int)> told) {
    s_->Speed(
        [](CDlgPlayRemoteTime& engine, int channel) {
            engine.PauseResume(channel);
            // Most libraries go on at the speed they were paused at.
            if (engine.PlaySpeedLevel() != 0) engine.NormalSpeed(channel);
        },
        std::move(told));
}

void RemotePlaySession::NormalSpeed(std::function<void(int)> told) {
    s_->Speed([](CDlgPlayRemoteTime& engine, int channel) { engine.NormalSpeed(channel); }, std::move(told));
}

void RemotePlaySession::Stop() {
    s_->Post([s = s_.get()] { s->StopPlaying(); });
}

void RemotePlaySession::Fast(std::function<void(int)> told) {
    s_->Speed([](CDlgPlayRemoteTime& engine, int channel) { engine.Fast(channel); }, std::move(told));
}

void RemotePlaySession::Slow(std::function<void(int)> told) {
    s_->Speed([](CDlgPlayRemoteTime& engine, int channel) { engine.Slow(channel); }, std::move(told));
}

void RemotePlaySession::Seek(std::int64_t time, int percent, std::function<void(int)> told) {
    s_->Speed(
        [s = s_.get(), time, percent](CDlgPlayRemoteTime& engine, int channel) {
            const int before = engine.PlaybackHandle(channel);
            engine.SeekByTime(time, channel, percent);
            const int after = engine.PlaybackHandle(channel);
            s->playFrom = after != before ? time : s->recordBegin;
        },
        std::move(told));
}

void RemotePlaySession::Capture(std::function<std::optional<std::string>()> makePath,
                                std::function<void(bool, std::string)> done) {
    s_->Post([s = s_.get(), makePath = std::move(makePath), done = std::move(done)] {
        if (!s->engine || s->playingChannel < 0) return done(false, {});
        const auto path = makePath();
        if (!path) return done(false, {});
        s->engine->CapturePicture(s->playingChannel, path->c_str());
        std::error_code ec;
        const auto size = fs::file_size(*path, ec);
        done(!ec && size > 0, *path);
    });
}

void RemotePlaySession::Poll(std::function<void(Position)> done) {
    if (s_->polling.exchange(true)) return;
    s_->Post([s = s_.get(), done = std::move(done)] {
        Position at;
        if (s->engine && s->playingChannel >= 0) {
            s->engine->GetOsdTime(s->playingChannel);
            int pos = s->engine->GetPlayPos(s->playingChannel);
            if (s->playFrom != s->recordBegin && pos >= 0)
                pos = SliderPercent(s->recordBegin, s->recordEnd, SliderTime(s->playFrom, s->recordEnd, pos));
            at.pictureMs = s->engine->ShownPictureMs(s->playingChannel);
            // The picture's own time places it in the record more closely than a percent
            // the engine counts from what it received.
            // The engine's 100 stands also for a transfer that broke off: the picture tells.
            if (at.pictureMs && pos >= 0 && (pos < 100 || !PlaybackReachedEnd(at.pictureMs, s->recordEnd, pos)))
                pos = SliderPercent(s->recordBegin, s->recordEnd, *at.pictureMs / 1000);
            at.percent = pos;
        }
        s->polling = false;
        done(at);
    });
}

bool RemotePlaySession::Playing() const {
    return s_->playing;
}

bool RemotePlaySession::Download(const DownloadRequest& request, std::function<void(int)> progress,
                                 std::function<void(DownloadEnd)> end) {
    if (s_->downloading.exchange(true)) return false;
    s_->cancelDownload = false;
    // The engine is read on the control thread, after what was asked before; the thread of the
    // last download has ended its work (it cleared the flag) and is joined there.
    s_->Post([s = s_, request, progress = std::move(progress), end = std::move(end)]() mutable {
        s->download.Join();
        // A download of a device other than the one searched last logs in to it first.
        const DeviceLogin& d = request.device;
        if (d.type >= 0 && (!s->engine || s->engineType != d.type || s->address != d.address)) {
            std::string problem;
            if (!s->LogIn(d, &problem)) {
                s->downloading = false;
                DownloadEnd failed;
                failed.problem = problem;
                return end(std::move(failed));
            }
        }
        s->download.Start(
            [s, eng = s->engine, request, progress = std::move(progress), end = std::move(end)](
                kv::WorkerThread&) mutable {
                s->RunDownload(std::move(eng), std::move(request), std::move(progress), std::move(end));
            });
    });
    return true;
}

int RemotePlaySession::Running() {
    return running.load();
}

void RemotePlaySession::CancelDownload() {
    s_->cancelDownload = true;
}

bool RemotePlaySession::Downloading() const {
    return s_->downloading;
}

void RemotePlaySession::RequestClose(std::function<void()> closed) {
    s_->cancelDownload = true;
    {
        std::lock_guard l(s_->m);
        if (s_->closing) return;
        s_->closing = true;
        s_->closed = std::move(closed);
        s_->tasks.clear();
    }
    s_->cv.notify_one();
}

bool RemotePlaySession::Close() {
    if (s_->controlLetGo) return true;
    RequestClose({});
    s_->controlLetGo = true;
    // The control thread waits for the download thread as long again.
    return s_->control.Stop(2 * s_->timing.closeWait);
}

}  // namespace kv::remote
