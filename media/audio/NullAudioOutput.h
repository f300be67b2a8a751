#pragma once
// Accepts sound and discards it, counting what it was given (machines without sound).
#include <atomic>
#include <mutex>

#include "media/audio/AudioOutput.h"

namespace kv {

class NullAudioOutput final : public AudioOutput {
public:
    bool Open(const AudioFormat& format) override;
    void Close() override;
    bool IsOpen() const override;
    std::size_t Write(const std::int16_t* samples, std::size_t frames) override;
    void SetVolume(double volume) override;
    double Volume() const override;
    std::string LastError() const override;

    std::uint64_t FramesWritten() const { return frames_.load(); }

private:
    mutable std::mutex m_;
    bool open_ = false;
    double volume_ = 1.0;
    std::atomic<std::uint64_t> frames_{0};
};

}  // namespace kv
