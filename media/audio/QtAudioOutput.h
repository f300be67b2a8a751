#pragma once
// The sound card through Qt Multimedia (QAudioSink in pull mode on a thread of its own, fed
// from a bounded buffer that any thread writes). Open fails cleanly without an output device.
#include <memory>
#include <mutex>

#include "media/audio/AudioOutput.h"

namespace kv {

class QtAudioOutput final : public AudioOutput {
public:
    QtAudioOutput();
    ~QtAudioOutput() override;

    bool Open(const AudioFormat& format) override;
    void Close() override;
    bool IsOpen() const override;
    std::size_t Write(const std::int16_t* samples, std::size_t frames) override;
    void SetVolume(double volume) override;
    double Volume() const override;
    std::string LastError() const override;

    // True when the system has a default audio output device.
    static bool DeviceAvailable();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv
