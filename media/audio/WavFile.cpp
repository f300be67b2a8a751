/*
 * Builds and reads 16-bit PCM WAV images: Header lays out the canonical 44-byte RIFF header, and
 * Parse walks the chunks after the 12-byte RIFF/WAVE preamble. Parse takes the format from "fmt "
 * and returns samples from the first "data" chunk that follows it. Read loads the whole file, with
 * a size cap, and hands the bytes to Parse. Write builds the header and the samples in one buffer,
 * then writes it with a single fwrite.
 */
#include "media/audio/WavFile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kv {
namespace {

// Appends the low byte first, as RIFF is little-endian; only the low 16 bits of v are kept.
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back((v >> (8 * i)) & 0xFF);
}
std::uint32_t Get16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t Get32(const std::uint8_t* p) {
    // The top byte is widened to uint32_t before the 24-bit shift so that a byte of 0x80 or more
    // does not shift into the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
// A null `error` is allowed; the result is always false.
bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

}  // namespace

std::vector<std::uint8_t> WavFile::Header(const AudioFormat& format, std::uint32_t dataBytes) {
    std::vector<std::uint8_t> h;
    h.reserve(44);
    const char* riff = "RIFF";
    h.insert(h.end(), riff, riff + 4);
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data, so 1000 data bytes give 1036.
    Put32(h, 36 + dataBytes);
    const char* wavefmt = "WAVEfmt ";
    h.insert(h.end(), wavefmt, wavefmt + 8);
    Put32(h, 16);
    Put16(h, 1);  // PCM
    Put16(h, static_cast<std::uint32_t>(format.channels));
    Put32(h, static_cast<std::uint32_t>(format.sampleRate));
    // Byte rate is sampleRate times bytes per frame; for 16000 Hz with 4-byte frames that is
    // 64000.
    Put32(h, static_cast<std::uint32_t>(format.sampleRate * format.BytesPerFrame()));
    Put16(h, static_cast<std::uint32_t>(format.BytesPerFrame()));
    Put16(h, 16);
    const char* data = "data";
    h.insert(h.end(), data, data + 4);
    Put32(h, dataBytes);
    return h;
}

std::optional<WavData> WavFile::Parse(const std::vector<std::uint8_t>& b, std::string* error) {
    // At least 12 bytes are needed for "RIFF", the size (ignored here) and "WAVE".
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        Fail(error, "not a RIFF WAVE file");
        return std::nullopt;
    }
    std::optional<AudioFormat> format;
    std::size_t pos = 12;
    // Each chunk starts with an 8-byte header, a 4-byte id and a little-endian length; the walk
    // ends when fewer than 8 bytes remain.
    while (pos + 8 <= b.size()) {
        const std::uint32_t len = Get32(b.data() + pos + 4);
        const std::uint8_t* body = b.data() + pos + 8;
        const std::size_t avail = b.size() - pos - 8;
        if (std::memcmp(b.data() + pos, "fmt ", 4) == 0) {
            // Fewer than 16 bytes cannot hold the fields read below, and a length past `avail`
            // means the chunk is truncated.
            if (len < 16 || len > avail) {
                Fail(error, "bad fmt chunk");
                return std::nullopt;
            }
            // Field offsets in the fmt body: 0 tag, 2 channels, 4 rate, 12 block align, 14 bits
            // per sample.
            if (Get16(body) != 1 || Get16(body + 14) != 16) {
                Fail(error, "only 16-bit PCM is supported");
                return std::nullopt;
            }
            AudioFormat f{static_cast<int>(Get32(body + 4)), static_cast<int>(Get16(body + 2))};
            // The block align must equal the computed frame size, so the data splits into whole
            // frames.
            if (!f.Valid() || Get16(body + 12) != static_cast<std::uint32_t>(f.BytesPerFrame())) {
                Fail(error, "bad sample format");
                return std::nullopt;
            }
            format = f;
        } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
            if (!format) {
                Fail(error, "data chunk before fmt chunk");
                return std::nullopt;
            }
            // A writer that died leaves the size unset or too big: take what is there.
            const std::size_t n =
                std::min<std::size_t>(len, avail) / format->BytesPerFrame() * format->BytesPerFrame();
            WavData out;
            out.format = *format;
            // `n` is rounded down to whole frames: 1003 bytes of stereo (4-byte frames) become
            // 1000 bytes, or 500 samples.
            out.samples.resize(n / 2);
            for (std::size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = static_cast<std::int16_t>(Get16(body + 2 * i));
            return out;
        }
        // Chunk bodies are padded to an even length, so a 17-byte chunk advances 8 + 17 + 1 = 26
        // bytes.
        const std::size_t step = 8 + static_cast<std::size_t>(len) + (len & 1);
        // A chunk claiming more bytes than remain ends the walk, which then reports "no data
        // chunk".
        if (step > b.size() - pos) break;
        pos += step;
    }
    Fail(error, "no data chunk");
    return std::nullopt;
}

std::optional<WavData> WavFile::Read(const std::string& path, std::string* error) {
    // Opening at the end lets tellg give the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        Fail(error, "cannot open file");
        return std::nullopt;
    }
    // The whole file is held in memory: a huge one is refused instead of exhausting it.
    const std::streamoff size = in.tellg();
    // tellg returns -1 on failure, which is refused here along with oversize files.
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes) {
        Fail(error, "file too large for a sound file");
        return std::nullopt;
    }
    in.seekg(0);
    // The extra parentheses keep this from parsing as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Parse(bytes, error);
}

bool WavFile::Write(const std::string& path, const WavData& data) {
    if (!data.format.Valid()) return false;
    std::vector<std::uint8_t> bytes =
        Header(data.format, static_cast<std::uint32_t>(data.samples.size() * 2));
    for (std::int16_t s : data.samples)
        Put16(bytes, static_cast<std::uint16_t>(s));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write; closing flushes buffered data, so its failure also
    // makes the result false.
    return std::fclose(f) == 0 && ok;
}

}  // namespace kv
