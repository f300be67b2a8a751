#pragma once
// Sound is handled as interleaved signed 16-bit PCM throughout the engine.
#include <cstdint>

namespace kv {

struct AudioFormat {
    int sampleRate = 8000;
    int channels = 1;
    bool Valid() const { return sampleRate > 0 && sampleRate <= 192000 && channels >= 1 && channels <= 8; }
    int BytesPerFrame() const { return 2 * channels; }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

}  // namespace kv
