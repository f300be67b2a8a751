#pragma once
// Writes the sound to a 16-bit PCM WAV file; the RIFF sizes are filled in at Close, so a file
// is complete once it is closed. Volume scales the samples as a sound card would.
#include <cstdio>
#include <mutex>

#include "media/audio/AudioOutput.h"

namespace kv {

class WavFileAudioOutput final : public AudioOutput {
public:
    explicit WavFileAudioOutput(std::string path);
    ~WavFileAudioOutput() override;

    bool Open(const AudioFormat& format) override;
    void Close() override;
    bool IsOpen() const override;
    std::size_t Write(const std::int16_t* samples, std::size_t frames) override;
    void SetVolume(double volume) override;
    double Volume() const override;
    std::string LastError() const override;

private:
    void CloseLocked();

    std::string path_;
    mutable std::mutex m_;
    std::FILE* file_ = nullptr;
    AudioFormat format_;
    std::uint64_t dataBytes_ = 0;
    double volume_ = 1.0;
    std::string error_;
};

}  // namespace kv
