/*
 * Parses a RIFF WAVE image held whole in memory and serves its sample bytes. Open loads a file
 * into a buffer and OpenBytes takes one already loaded; both end in Parse, which walks the chunks
 * once and records the format and the data chunk's place, and any failure leaves the reader as
 * Close does. Read then copies from that place onward, and Rewind returns to its start.
 */
#include "alarm/WaveFileReader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kv::alarm {

namespace {

std::uint32_t U32(const std::uint8_t* p) {
    // Little-endian; the top byte is widened first because p[3], promoted to int and shifted by
    // 24, could pass int's range.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The largest wave file read at all: the data bound plus room for the other chunks.
constexpr std::uintmax_t kMaxFileBytes = WaveFileReader::kMaxDataBytes + (1u << 20);

}  // namespace

bool WaveFileReader::Open(const std::string& path) {
    Close();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    // The size is checked before anything is allocated, so a file above the data bound plus 1 MiB
    // is refused unread.
    if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxFileBytes) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
    return OpenBytes(std::move(bytes));
}

bool WaveFileReader::OpenBytes(std::vector<std::uint8_t> bytes) {
    Close();
    bytes_ = std::move(bytes);
    if (Parse()) return true;
    Close();
    return false;
}

bool WaveFileReader::Parse() {
    const std::size_t n = bytes_.size();
    const std::uint8_t* b = bytes_.data();
    if (n < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return false;
    // Chunks are looked for within the file as it is, whatever the RIFF size says.
    bool haveFormat = false;
    std::size_t pos = 12;
    while (pos + 8 <= n) {
        const std::uint32_t size = U32(b + pos + 4);
        const std::size_t body = pos + 8;
        // inFile is the part of the chunk the buffer really holds: a chunk declaring 100 bytes
        // with 40 left in the file gives 40.
        const std::size_t inFile = std::min<std::size_t>(size, n - body);
        // Only the first "fmt " chunk is read; later ones are stepped over like any unknown chunk.
        if (std::memcmp(b + pos, "fmt ", 4) == 0 && !haveFormat) {
            if (size < 16 || inFile < 16) return false;
            format_.formatTag = U16(b + body);
            format_.channels = U16(b + body + 2);
            format_.samplesPerSecond = U32(b + body + 4);
            format_.avgBytesPerSecond = U32(b + body + 8);
            format_.blockAlign = U16(b + body + 12);
            format_.bitsPerSample = U16(b + body + 14);
            if (format_.formatTag != 1) {
                // The extra bytes must lie within the chunk as stored.
                if (inFile < 18) return false;
                const std::uint16_t extra = U16(b + body + 16);
                if (18u + extra > inFile) return false;
                format_.extra.assign(b + body + 18, b + body + 18 + extra);
            }
            haveFormat = true;
        } else if (std::memcmp(b + pos, "data", 4) == 0) {
            // A data chunk before the format is refused; the first one after it ends the walk,
            // even when the file is cut inside it.
            if (!haveFormat || size > kMaxDataBytes) return false;
            dataOffset_ = body;
            dataSize_ = size;
            dataAvailable_ = inFile;
            return true;
        }
        // Any other chunk must fit wholly in the file; an odd size is followed by one pad byte, so
        // a 7-byte chunk moves pos on by 16.
        if (size > n - body) return false;
        pos = body + size + (size & 1u);
    }
    return false;
}

std::size_t WaveFileReader::Read(std::uint8_t* out, std::size_t size) {
    // Once the read position reaches the available bytes, left is 0 and every call returns 0 until
    // Rewind.
    const std::size_t left = readPos_ < dataAvailable_ ? dataAvailable_ - readPos_ : 0;
    const std::size_t n = std::min(size, left);
    std::copy_n(bytes_.data() + dataOffset_ + readPos_, n, out);
    readPos_ += n;
    return n;
}

void WaveFileReader::Close() {
    bytes_.clear();
    // shrink_to_fit gives back the buffer's memory, not only its contents.
    bytes_.shrink_to_fit();
    format_ = {};
    dataOffset_ = dataAvailable_ = readPos_ = 0;
    dataSize_ = 0;
}

}  // namespace kv::alarm
