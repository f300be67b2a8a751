#pragma once
// Reading and writing 16-bit PCM WAV data (RIFF "WAVE" with "fmt " and "data" chunks).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/audio/AudioFormat.h"

namespace kv {

struct WavData {
    AudioFormat format;
    std::vector<std::int16_t> samples;  // interleaved
};

class WavFile {
public:
    // Read refuses larger files (over an hour of 16 kHz stereo).
    static constexpr std::uint64_t kMaxFileBytes = 256u << 20;

    // The 44-byte header of a 16-bit PCM file with `dataBytes` of samples.
    static std::vector<std::uint8_t> Header(const AudioFormat& format, std::uint32_t dataBytes);
    // Parses a whole file image; nullopt (and `error`) for anything but 16-bit PCM, a
    // truncated header or chunk sizes that run past the end.
    static std::optional<WavData> Parse(const std::vector<std::uint8_t>& bytes, std::string* error = nullptr);
    // Reads and parses a file of at most kMaxFileBytes.
    static std::optional<WavData> Read(const std::string& path, std::string* error = nullptr);
    static bool Write(const std::string& path, const WavData& data);
};

}  // namespace kv
