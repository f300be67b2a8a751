#pragma once
// The sound of one port: G.711 A-law payloads (8 kHz mono, what the cameras send) decoded to
// PCM and written to an audio output while sound is on. Safe to call from any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/audio/AudioOutput.h"

namespace kv {

class PlayAudio {
public:
    static constexpr int kMaxVolume = 10000;

    // Opens the output; false when there is no sound device (nothing else is affected).
    bool Start();
    void Stop();
    bool On() const;
    // 0 (silent) to 10000 (full).
    void SetVolume(int volume);
    int Volume() const;
    void Play(const std::uint8_t* alaw, std::size_t size);

private:
    mutable std::mutex m_;
    std::unique_ptr<AudioOutput> out_;
    int volume_ = kMaxVolume;
    std::vector<std::int16_t> pcm_;
};

}  // namespace kv
