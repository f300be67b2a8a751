#pragma once
// Sound input (talk to a device). Backends: the microphone through Qt Multimedia, null (opens
// and delivers nothing) and a WAV file (delivers its samples in chunks). Captured PCM goes to
// a callback on a thread of the backend.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/audio/AudioFormat.h"

namespace kv {

class AudioInput {
public:
    using Sink = std::function<void(const std::int16_t* samples, std::size_t frames)>;

    virtual ~AudioInput() = default;
    // Starts capture; false (and LastError()) when there is no device or file.
    virtual bool Start(const AudioFormat& format, Sink sink) = 0;
    // Stops capture; the sink is not called once Stop returns.
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    virtual std::string LastError() const = 0;
};

// "qt" (default), "null", or "file:<path.wav>"; KV_AUDIO_INPUT overrides the default.
std::unique_ptr<AudioInput> CreateAudioInput(const std::string& backend = {});

}  // namespace kv
