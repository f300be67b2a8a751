#pragma once
// The remote playback dialog's link to the device: one vendor engine at a time and the two
// threads that call it, so that the dialog never waits on a device. The control thread runs
// the login, search, playback and picture commands in the order given; the download thread
// starts a download and follows its progress. Answers come back through the callbacks the
// dialog passes, on those threads (the dialog posts them to itself).
//
// Whatever a device does, each step ends within a bound: a search waits at most searchLimit
// for its records, a download gives up when its progress stops for stallLimit. Closing the
// session stops and logs out on the control thread and waits closeWait; a thread still held by
// a device after that is left to end on its own with the engine it holds.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/remoteplay/RemoteFileInfo.h"
#include "media/MediaTypes.h"

namespace kv::remote {

// What the engine needs of a device, copied on the GUI thread.
struct DeviceLogin {
    int type = -1;
    std::string address;
    std::uint16_t port = 0;
    std::string user, password, name;
};

struct SearchRequest {
    DeviceLogin device;
    int channelIndex = 0;  // from 0
    std::int64_t begin = 0, end = 0;
    int recordTypeIndex = 0;
};

struct SearchResult {
    // Empty when the search ran; else why not ("login failed", "the device does not answer",
    // no engine, timed out).
    std::string problem;
    std::vector<_stRemoteFileInfo> records;
};

struct DownloadRequest {
    DeviceLogin device;  // logged in first when the session's engine is another device's
    std::int64_t begin = 0, end = 0;
    int channelIndex = 0;
    std::string folder;  // ends in "/"
};

struct DownloadEnd {
    bool done = false;       // 100 % reached and the file is in the folder
    bool cancelled = false;  // stopped on request; no file is left
    std::string problem;     // why it failed otherwise
    std::vector<std::string> files;
};

// The name a downloaded file gets in the operator's folder: the device's name (fit for a file
// name), "_", the name the engine gave it.
std::string DownloadFileName(const std::string& deviceName, const std::string& engineName);
// Moves `from` into `folder` under `name`, or "<stem> (2)<ext>", "(3)" ... when a file of that
// name is there: an existing file is never replaced. The path it got; nothing on failure.
std::optional<std::string> MoveBesideExisting(const std::string& from, const std::string& folder,
                                              const std::string& name);

struct SessionTiming {
    std::chrono::milliseconds searchLimit{15000};
    std::chrono::milliseconds searchQuiet{1000};  // a library that never says a search ended
    std::chrono::milliseconds downloadPoll{250};
    std::chrono::milliseconds stallLimit{15000};
    std::chrono::milliseconds closeWait{5000};
    // A login or a search that fails only after this long was not answered: a refusal comes at
    // once, a device that sits on the question makes the library wait out its reply time.
    std::chrono::milliseconds noAnswerAfter{2500};
};

class RemotePlaySession {
public:
    explicit RemotePlaySession(SessionTiming timing = {});
    ~RemotePlaySession();  // Close()
    RemotePlaySession(const RemotePlaySession&) = delete;
    RemotePlaySession& operator=(const RemotePlaySession&) = delete;

    // Logs in when the device's address or type changed (one login per device), then searches.
    void Search(const SearchRequest& request, std::function<void(SearchResult)> done);
    // Stops the channel played before, plays the record's span into the window; done(false)
    // when the engine opened no playback, else with whether it can pause and seek.
    void Play(const _stRemoteFileInfo& record, SurfaceId window,
              std::function<void(bool ok, bool pauses)> done);
    void PauseResume();
    // The speed controls. Each tells, on the control thread, the speed the playback then plays
    // at: the power of two of the normal speed (0 normal, 1 twice, -2 a quarter).
    // Resume continues a paused playback at the normal speed; NormalSpeed brings a playing one
    // back to it.
    void Resume(std::function<void(int level)> told);
    void NormalSpeed(std::function<void(int level)> told);
    void Fast(std::function<void(int level)> told);
    void Slow(std::function<void(int level)> told);
    void Stop();
    // A family whose library cannot move a playback starts it again, at the normal speed.
    void Seek(std::int64_t time, int percent, std::function<void(int level)> told);
    // The picture shown, written as a BMP at the path makePath gives on the control thread
    // (with its folders made; nothing: no picture); done(ok, path).
    void Capture(std::function<std::optional<std::string>()> makePath,
                 std::function<void(bool, std::string)> done);
    // Where the playback is: percent of the record (-1: nothing plays) and, where the engine
    // tells it, the media time (ms since 1970) of the picture on screen. With that time the
    // percent is the picture's place in the record, else the engine's own position.
    struct Position {
        int percent = -1;
        std::optional<std::int64_t> pictureMs;
    };
    // Nothing while one is asked.
    void Poll(std::function<void(Position)> done);
    bool Playing() const;

    // One download at a time: false when one runs. It is written into a hidden folder inside the
    // request's folder and moved out only when complete. progress(percent) while it runs.
    bool Download(const DownloadRequest& request, std::function<void(int)> progress,
                  std::function<void(DownloadEnd)> end);
    void CancelDownload();
    bool Downloading() const;

    // Stops playback and download and logs out on the control thread without waiting for it;
    // closed() runs on that thread when it ended. Nothing asked afterwards runs.
    void RequestClose(std::function<void()> closed);
    // The same, waiting: true when both threads ended within twice closeWait (the control
    // thread is let go otherwise).
    bool Close();

    // Sessions whose control thread has not ended yet, closed or not.
    static int Running();

private:
    struct Shared;
    std::shared_ptr<Shared> s_;
};

}  // namespace kv::remote
