#pragma once
// The audio player a platform device holds for platform talk: relayed G.711 A-law frames
// (8000 Hz, mono) are decoded and played on the program's sound output.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "wire/DeviceTypes.h"

namespace kv {
class AudioOutput;
}

class CPlayAudio {
public:
    // `outputSpec` chooses the sound output (see kv::CreateAudioOutput); empty = the default.
    explicit CPlayAudio(std::string outputSpec = {});
    ~CPlayAudio();
    CPlayAudio(const CPlayAudio&) = delete;
    CPlayAudio& operator=(const CPlayAudio&) = delete;

    // Opens the sound output; 1 on success, 0 when there is no output (the talk goes on silent).
    int StartAudio(kv::SurfaceId window, int flag);
    void StopAudio();
    // One A-law frame; 1 when it was played.
    int SendOneFrame(const void* frame, int length, int flag);
    std::uint64_t SamplesPlayed() const { return samples_.load(); }

private:
    std::string spec_;
    std::mutex mutex_;
    std::unique_ptr<kv::AudioOutput> output_;
    std::atomic<std::uint64_t> samples_{0};
};
