#pragma once
// The microphone through Qt Multimedia (QAudioSource on a thread of its own). Start fails
// cleanly without an input device.
#include <memory>

#include "media/audio/AudioInput.h"

namespace kv {

class QtAudioInput final : public AudioInput {
public:
    QtAudioInput();
    ~QtAudioInput() override;

    bool Start(const AudioFormat& format, Sink sink) override;
    void Stop() override;
    bool IsRunning() const override;
    std::string LastError() const override;

    static bool DeviceAvailable();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv
