#pragma once
// Sound output (a channel's sound, the alarm sound). Backends: the sound card through Qt
// Multimedia, null (accepts and discards), and a WAV file. Open fails cleanly on a machine
// without an audio device; nothing else depends on it succeeding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media/audio/AudioFormat.h"

namespace kv {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // False (and LastError()) when the device or file cannot be opened.
    virtual bool Open(const AudioFormat& format) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Queues `frames` interleaved frames; callable from any thread. Returns the frames taken
    // (fewer when the backend's queue is full; live sound then drops the rest).
    virtual std::size_t Write(const std::int16_t* samples, std::size_t frames) = 0;
    // 0.0 (silent) to 1.0.
    virtual void SetVolume(double volume) = 0;
    virtual double Volume() const = 0;
    virtual std::string LastError() const = 0;
};

// Which backend CreateAudioOutput builds: "qt" (default), "null", or "file:<path.wav>". The
// environment variable KV_AUDIO_OUTPUT overrides the default (headless demos, CI).
std::unique_ptr<AudioOutput> CreateAudioOutput(const std::string& backend = {});

}  // namespace kv
