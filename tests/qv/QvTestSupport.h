#pragma once
// Shared pieces of the QV family's tests: a recording player, a sink for the application's
// message and data callbacks, and a device wired to a fake camera.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/qv/CQVDevice.h"
#include "sdk/qvplayer/IQvPlayer.h"

// Passed to posix_spawn so ffmpeg runs with the test's own environment.
extern "C" char** environ;

namespace qvtest {

// An H.264 clip of 320x240 test pictures made by the ffmpeg program (a key frame every 10);
// false when the program (or its libx264) is missing.
inline bool MakeClip(const std::string& path, int frames) {
    std::string ffmpeg = "/usr/bin/ffmpeg";
    // A missing program fails here; a missing libx264 only shows as a nonzero exit below.
    if (access(ffmpeg.c_str(), X_OK) != 0) return false;
    // -g 10 puts a key frame every 10 frames, -bf 0 leaves out B frames, and -f h264 writes a raw
    // stream with no container.
    std::vector<std::string> args = {ffmpeg,      "-nostdin",
                                     "-loglevel", "error",
                                     "-f",        "lavfi",
                                     "-i",        "testsrc=size=320x240:rate=25",
                                     "-frames:v", std::to_string(frames),
                                     "-c:v",      "libx264",
                                     "-g",        "10",
                                     "-bf",       "0",
                                     "-pix_fmt",  "yuv420p",
                                     "-f",        "h264",
                                     path};
    // The pointers point into args' strings, so args must outlive the spawn; posix_spawn needs the
    // trailing nullptr.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, ffmpeg.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Blocks until ffmpeg exits, with no time limit.
    waitpid(pid, &status, 0);
    // A run killed by a signal counts as failure, as does any nonzero exit.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One call into the player, as the adapter made it.
struct PlayerCall {
    std::string name;
    kv::qv::QvPlayerHandle handle = 0;
    std::vector<std::uint32_t> words;  // attribute words, window, mode, lengths
    std::string bytes;                 // data fed, or the path given
};

// Records every call and answers as a healthy player unless told otherwise.
class RecordingQvPlayer final : public kv::qv::IQvPlayer {
public:
    // Only Play returns this; every other call answers 0 apart from a failing SnapBMP.
    int playResult = 0;
    int snapResult = 0;
    std::string snapBytes = std::string("BM") + std::string(60, 'x');

    // Handles count up from 1, one per Initialize, so calls on different player instances can be
    // told apart in the log.
    int Initialize(kv::qv::QvPlayerHandle* handle) override {
        std::lock_guard l(m_);
        *handle = next_++;
        calls_.push_back({"Initialize", *handle, {}, {}});
        return 0;
    }
    int Release(kv::qv::QvPlayerHandle h) override { return Log("Release", h); }
    int SetDrawWnd(kv::qv::QvPlayerHandle h, kv::SurfaceId window) override {
        return Log("SetDrawWnd", h, {window});
    }
    int SetMediaAttr(kv::qv::QvPlayerHandle h, int kind, const std::uint32_t* words) override {
        // The number of words read depends on kind: the video count for kQvVideoAttr, the audio
        // count for anything else. The kind itself is stored as the first word.
        const int n = kind == kv::qv::kQvVideoAttr ? kv::qv::kQvVideoAttrWords : kv::qv::kQvAudioAttrWords;
        std::vector<std::uint32_t> w{static_cast<std::uint32_t>(kind)};
        w.insert(w.end(), words, words + n);
        return Log("SetMediaAttr", h, w);
    }
    int Play(kv::qv::QvPlayerHandle h, int mode) override {
        Log("Play", h, {static_cast<std::uint32_t>(mode)});
        return playResult;
    }
    int Stop(kv::qv::QvPlayerHandle h) override { return Log("Stop", h); }
    // The last argument is ignored; the time stamp is the only word and the payload is kept as
    // bytes.
    int InputVideoData(kv::qv::QvPlayerHandle h, const std::uint8_t* d, std::uint32_t n, std::uint32_t ts,
                       int) override {
        return Log("InputVideoData", h, {ts}, std::string(reinterpret_cast<const char*>(d), n));
    }
    int InputAudioData(kv::qv::QvPlayerHandle h, const std::uint8_t* d, std::uint32_t n, std::uint32_t ts,
                       int) override {
        return Log("InputAudioData", h, {ts}, std::string(reinterpret_cast<const char*>(d), n));
    }
    int SnapBMP(kv::qv::QvPlayerHandle h, std::uint8_t* buffer, std::uint32_t* size) override {
        // Logs the capacity the adapter offered before *size is overwritten.
        Log("SnapBMP", h, {*size});
        if (snapResult != 0) {
            *size = 99;  // a failing player may still report a size: nothing may be written
            return snapResult;
        }
        std::memcpy(buffer, snapBytes.data(), snapBytes.size());
        *size = static_cast<std::uint32_t>(snapBytes.size());
        return 0;
    }
    // Locks directly instead of using Log because it must also store the callback that Speak
    // invokes.
    int StartTalk(kv::qv::QvPlayerHandle h, kv::qv::QvTalkCaptureFunc cb, void* user) override {
        std::lock_guard l(m_);
        talk_ = cb;
        talkUser_ = user;
        calls_.push_back({"StartTalk", h, {}, {}});
        return 0;
    }
    int StopTalk(kv::qv::QvPlayerHandle h) override {
        std::lock_guard l(m_);
        talk_ = nullptr;
        calls_.push_back({"StopTalk", h, {}, {}});
        return 0;
    }
    int StartRecord(kv::qv::QvPlayerHandle h, const char* path, int format, int flag, const std::uint32_t* v,
                    const std::uint32_t* a) override {
        // Words are format, flag, then the video attribute words, then the audio ones; the path
        // goes in bytes.
        std::vector<std::uint32_t> w{static_cast<std::uint32_t>(format), static_cast<std::uint32_t>(flag)};
        w.insert(w.end(), v, v + kv::qv::kQvVideoAttrWords);
        w.insert(w.end(), a, a + kv::qv::kQvAudioAttrWords);
        return Log("StartRecord", h, w, path);
    }
    int StopRecord(kv::qv::QvPlayerHandle h) override { return Log("StopRecord", h); }

    // Returns a copy, so callers iterate without the lock while feed threads keep appending.
    std::vector<PlayerCall> Calls() const {
        std::lock_guard l(m_);
        return calls_;
    }
    // Names of the calls other than the stream feed, in order.
    std::vector<std::string> ControlNames() const {
        std::vector<std::string> out;
        for (const auto& c : Calls())
            if (c.name != "InputVideoData" && c.name != "InputAudioData") out.push_back(c.name);
        return out;
    }
    // Matches in call order.
    std::vector<PlayerCall> Named(const std::string& name) const {
        std::vector<PlayerCall> out;
        for (const auto& c : Calls())
            if (c.name == name) out.push_back(c);
        return out;
    }
    void Clear() {
        std::lock_guard l(m_);
        calls_.clear();
    }
    // Plays the microphone: one frame through the registered capture callback.
    int Speak(const std::string& frame, std::uint64_t micros) {
        // The callback is copied under the lock but called outside it, so it may call back into
        // the player (StopTalk, say) without deadlocking.
        kv::qv::QvTalkCaptureFunc cb;
        void* user;
        {
            std::lock_guard l(m_);
            cb = talk_;
            user = talkUser_;
        }
        // -1 before StartTalk or after StopTalk.
        if (!cb) return -1;
        // The 64-bit time goes as low and high 32-bit halves: 0x100000002 gives 2 and 1.
        return cb(reinterpret_cast<const std::uint8_t*>(frame.data()),
                  static_cast<std::uint32_t>(frame.size()), static_cast<std::uint32_t>(micros),
                  static_cast<std::uint32_t>(micros >> 32), user);
    }

private:
    // Always succeeds.
    int Log(const char* name, kv::qv::QvPlayerHandle h, std::vector<std::uint32_t> words = {},
            std::string bytes = {}) {
        std::lock_guard l(m_);
        calls_.push_back({name, h, std::move(words), std::move(bytes)});
        return 0;
    }
    mutable std::mutex m_;
    std::vector<PlayerCall> calls_;
    kv::qv::QvPlayerHandle next_ = 1;
    kv::qv::QvTalkCaptureFunc talk_ = nullptr;
    void* talkUser_ = nullptr;
};

// The application's side: every message and every packet, with bounded waits.
struct AppSink {
    struct Message {
        std::uint32_t device;
        std::uint16_t code;
        std::string text;
    };
    struct Packet {
        std::uint32_t device;
        std::uint8_t channel;
        std::uint32_t kind;
        std::uint32_t kind2;
        std::string bytes;
    };
    // Guards messages and packets; cv is notified after each append.
    mutable std::mutex m;
    std::condition_variable cv;
    std::vector<Message> messages;
    std::vector<Packet> packets;

    // user must be this AppSink. A null text is stored as empty, and text is taken by length, not
    // up to a NUL.
    static int OnMessage(std::uint32_t device, std::uint16_t code, const char* text, std::uint16_t length,
                         void* user) {
        auto* s = static_cast<AppSink*>(user);
        std::lock_guard l(s->m);
        s->messages.push_back({device, code, text ? std::string(text, length) : std::string()});
        s->cv.notify_all();
        return 0;
    }
    // The bytes are copied, so the device may reuse its buffer once this returns.
    static void OnData(std::uint32_t device, std::uint8_t channel, std::uint32_t kind, std::uint32_t kind2,
                       std::uint8_t* packet, std::uint32_t length, void* user) {
        auto* s = static_cast<AppSink*>(user);
        std::lock_guard l(s->m);
        s->packets.push_back(
            {device, channel, kind, kind2, std::string(reinterpret_cast<char*>(packet), length)});
        s->cv.notify_all();
    }
    // The predicate runs with m held, so it must read the fields directly and never call Codes or
    // PacketCount, which would lock m again. It is checked before the first wait, and the result
    // is false if it still fails at the time limit.
    bool WaitFor(const std::function<bool(const AppSink&)>& pred, int ms) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return pred(*this); });
    }
    // Every message code except 0x403, in arrival order.
    std::vector<std::uint16_t> Codes() const {
        std::lock_guard l(m);
        std::vector<std::uint16_t> out;
        for (const auto& msg : messages)
            if (msg.code != 0x403) out.push_back(msg.code);
        return out;
    }
    std::size_t PacketCount() const {
        std::lock_guard l(m);
        return packets.size();
    }
};

// Points the device at loopback on port with fixed credentials and four channels, and routes both
// callbacks to sink. The id defaults to 7.
inline void Wire(CDevice& d, std::uint16_t port, AppSink& sink, int id = 7) {
    d.SetDeviceId(id);
    d.Stored().SetAddress("127.0.0.1");
    d.Stored().SetControlPort(port);
    d.Stored().SetUserName("admin");
    d.Stored().SetPassword("qelvo");
    d.Stored().SetChannelCount(4);
    d.SetMessageCallback(&AppSink::OnMessage, &sink);
    d.SetDataCallback(&AppSink::OnData, &sink);
}

// Short settings for the device's timers and retries.
inline CQVDevice::Options FastOptions() {
    CQVDevice::Options o;
    // The program's own wait: a loaded machine's fake camera may answer late, and no test that
    // uses these options waits for the time-out itself.
    o.connectTimeoutMs = 5000;
    // No jitter: the tests count the pauses exactly.
    o.retry = {std::chrono::milliseconds(5), std::chrono::milliseconds(40), 0.0};
    o.stableTime = std::chrono::milliseconds(1000);
    o.messageInterval = std::chrono::milliseconds(100);
    return o;
}

// Little-endian read: bytes 0x32 0 0 0 at offset 8 give 50, as the simulator test reads hue. The
// top byte is widened to 32 bits before its 24-bit shift so it cannot land in int's sign bit. at+3
// must lie inside b.
inline std::uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
// The same read for two bytes: 0x34 0x12 gives 0x1234.
inline std::uint16_t Le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1])
                                                                             << 8);
}

}  // namespace qvtest
