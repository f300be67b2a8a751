#pragma once
// Plays a 16-bit PCM WAV file into the sink as if it were a microphone: chunks of `chunkMs`
// on a thread of its own, paced in real time or as fast as the sink takes them. The file's
// format must match the one asked for (no resampling).
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "media/audio/AudioInput.h"
#include "platform/WorkerThread.h"

namespace kv {

class WavFileAudioInput final : public AudioInput {
public:
    explicit WavFileAudioInput(std::string path, bool realTime = true, int chunkMs = 20);
    ~WavFileAudioInput() override;

    bool Start(const AudioFormat& format, Sink sink) override;
    void Stop() override;
    bool IsRunning() const override { return running_.load(); }
    std::string LastError() const override;
    // Waits until the whole file was delivered (or Stop); false on time-out.
    bool WaitFinished(std::chrono::milliseconds timeout);

private:
    std::string path_;
    bool realTime_;
    int chunkMs_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool finished_ = false;
    std::string error_;
    std::atomic<bool> running_{false};
    WorkerThread thread_{"wav-input"};
};

}  // namespace kv
