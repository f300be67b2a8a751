#pragma once
// A reader of RIFF WAVE files held in memory: the format of the "fmt " chunk and the bytes of
// the "data" chunk. Sizes are bounded so that a damaged file cannot make us allocate its
// declared sizes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::alarm {

struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t avgBytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::vector<std::uint8_t> extra;  // the bytes after the 18-byte format of non-PCM tags
};

class WaveFileReader {
public:
    // Larger data chunks are refused: an alarm sound is seconds long.
    static constexpr std::uint32_t kMaxDataBytes = 64u << 20;

    // Reads the file whole; false when it cannot be read or is not a usable wave file.
    bool Open(const std::string& path);
    // The same over bytes already in memory (a resource of the program).
    bool OpenBytes(std::vector<std::uint8_t> bytes);

    const WaveFormat& Format() const { return format_; }
    // The size the "data" chunk declares (bounded by kMaxDataBytes), even when the file ends
    // before it.
    std::uint32_t DataSize() const { return dataSize_; }
    // Back to the start of the data.
    void Rewind() { readPos_ = 0; }
    // Copies at most `size` of the data bytes that remain; returns how many came. A data chunk
    // cut short by the file's end yields fewer than DataSize() in all.
    std::size_t Read(std::uint8_t* out, std::size_t size);
    void Close();

private:
    bool Parse();

    std::vector<std::uint8_t> bytes_;
    WaveFormat format_;
    std::size_t dataOffset_ = 0;
    std::size_t dataAvailable_ = 0;  // data bytes the file actually holds
    std::uint32_t dataSize_ = 0;
    std::size_t readPos_ = 0;
};

}  // namespace kv::alarm
