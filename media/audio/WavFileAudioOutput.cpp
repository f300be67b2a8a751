/*
 * Streams samples into a WAV file. Open writes a header that claims no data, Write appends
 * volume-scaled little-endian samples and counts their bytes, and closing seeks back to rewrite
 * the header with the real sizes. Every member is guarded by `m_`; CloseLocked expects the caller
 * to hold it.
 */
#include "media/audio/WavFileAudioOutput.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/audio/WavFile.h"

namespace kv {

WavFileAudioOutput::WavFileAudioOutput(std::string path) : path_(std::move(path)) {}

WavFileAudioOutput::~WavFileAudioOutput() {
    Close();
}

bool WavFileAudioOutput::Open(const AudioFormat& format) {
    std::lock_guard<std::mutex> l(m_);
    // Reopening finishes and closes any file already open.
    CloseLocked();
    if (!format.Valid()) {
        error_ = "invalid audio format";
        return false;
    }
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) {
        error_ = "cannot create " + path_;
        return false;
    }
    format_ = format;
    dataBytes_ = 0;
    // Sizes are patched at Close; until then the header says "empty".
    const std::vector<std::uint8_t> header = WavFile::Header(format, 0);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        error_ = "cannot write " + path_;
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    error_.clear();
    return true;
}

void WavFileAudioOutput::Close() {
    std::lock_guard<std::mutex> l(m_);
    CloseLocked();
}

void WavFileAudioOutput::CloseLocked() {
    if (!file_) return;
    // The data size is capped so that 36 plus it still fits the 32-bit RIFF size field; past about
    // 4 GiB both sizes stay at that cap.
    const auto bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes_, 0xFFFFFFFFu - 36));
    const std::vector<std::uint8_t> header = WavFile::Header(format_, bytes);
    // A failed patch is only recorded for LastError; the file is closed either way.
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_) != header.size())
        error_ = "cannot finish " + path_;
    std::fclose(file_);
    file_ = nullptr;
}

bool WavFileAudioOutput::IsOpen() const {
    std::lock_guard<std::mutex> l(m_);
    return file_ != nullptr;
}

std::size_t WavFileAudioOutput::Write(const std::int16_t* samples, std::size_t frames) {
    std::lock_guard<std::mutex> l(m_);
    if (!file_ || !samples) return 0;
    // Interleaved samples: frames times channels, two bytes each.
    const std::size_t n = frames * static_cast<std::size_t>(format_.channels);
    std::vector<std::uint8_t> bytes(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v =
            static_cast<std::int16_t>(std::lround(std::clamp(samples[i] * volume_, -32768.0, 32767.0)));
        bytes[2 * i] = static_cast<std::uint16_t>(v) & 0xFF;
        bytes[2 * i + 1] = (static_cast<std::uint16_t>(v) >> 8) & 0xFF;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        error_ = "cannot write " + path_;
        return 0;
    }
    // A 64-bit count, so it cannot wrap before the cap is applied at close.
    dataBytes_ += bytes.size();
    return frames;
}

void WavFileAudioOutput::SetVolume(double volume) {
    std::lock_guard<std::mutex> l(m_);
    // Volume is kept within 0 to 1, so samples are only ever attenuated.
    volume_ = std::clamp(volume, 0.0, 1.0);
}

double WavFileAudioOutput::Volume() const {
    std::lock_guard<std::mutex> l(m_);
    return volume_;
}

std::string WavFileAudioOutput::LastError() const {
    std::lock_guard<std::mutex> l(m_);
    return error_;
}

}  // namespace kv
