#pragma once
// A microphone that hears nothing: starts and never calls its sink.
#include <atomic>

#include "media/audio/AudioInput.h"

namespace kv {

class NullAudioInput final : public AudioInput {
public:
    bool Start(const AudioFormat& format, Sink sink) override;
    void Stop() override;
    bool IsRunning() const override { return running_.load(); }
    std::string LastError() const override { return {}; }

private:
    std::atomic<bool> running_{false};
};

}  // namespace kv
