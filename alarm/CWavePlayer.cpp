/*
 * Loads a wave file's PCM into an IAlarmSoundOutput and starts or stops it. CWavePlayer needs Init
 * to succeed before LoadFile or Install, and a load to succeed before Play. ReadWave is static, so
 * the file can be read away from the player; Install then finishes the load. WaveFileSoundOutput
 * rebuilds a RIFF wave file from the format and PCM on each Play.
 */
#include "alarm/CWavePlayer.h"

#include <cstring>
#include <fstream>

namespace kv::alarm {

namespace {

// Little-endian, as the RIFF header stores its fields.
void Put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::uint32_t v) {
    Put16(s, static_cast<std::uint16_t>(v & 0xffff));
    Put16(s, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

bool WaveFileSoundOutput::SetPcm(const WaveFormat& format, std::vector<std::uint8_t> pcm) {
    format_ = format;
    pcm_ = std::move(pcm);
    return true;
}

void WaveFileSoundOutput::Play(bool loop) {
    ++plays_;
    playing_ = true;
    loop_ = loop;
    const bool pcm = format_.formatTag == 1;
    // PCM (tag 1) has a 16-byte format chunk; other tags add a 2-byte size and their extra bytes,
    // so 2 extra bytes give 20.
    const std::uint32_t fmtSize = pcm ? 16 : static_cast<std::uint32_t>(18 + format_.extra.size());
    std::string h = "RIFF";
    // The RIFF size counts everything after its own field: "WAVE" (4), the fmt chunk header (8)
    // and body, and the data chunk header (8) and data.
    Put32(h, static_cast<std::uint32_t>(20 + fmtSize + 8 + pcm_.size()));
    h += "WAVEfmt ";
    Put32(h, fmtSize);
    Put16(h, format_.formatTag);
    Put16(h, format_.channels);
    Put32(h, format_.samplesPerSecond);
    Put32(h, format_.avgBytesPerSecond);
    Put16(h, format_.blockAlign);
    Put16(h, format_.bitsPerSample);
    if (!pcm) {
        Put16(h, static_cast<std::uint16_t>(format_.extra.size()));
        h.append(format_.extra.begin(), format_.extra.end());
    }
    h += "data";
    Put32(h, static_cast<std::uint32_t>(pcm_.size()));
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    out.write(reinterpret_cast<const char*>(pcm_.data()), static_cast<std::streamsize>(pcm_.size()));
}

void WaveFileSoundOutput::Stop() {
    // Only a stop while playing counts, so repeated stops count once.
    if (playing_) ++stops_;
    playing_ = false;
}

CWavePlayer::CWavePlayer(std::unique_ptr<IAlarmSoundOutput> output) : output_(std::move(output)) {}

int CWavePlayer::Init() {
    // A null output counts as not initialised, so later loads return -1.
    initialised_ = output_ && output_->Init();
    return initialised_ ? 0 : -1;
}

int WaveDurationMs(const WaveFormat& f, std::uint32_t dataBytes) {
    if (f.channels < kMinWaveChannels || f.channels > kMaxWaveChannels || f.samplesPerSecond < kMinWaveRate ||
        f.samplesPerSecond > kMaxWaveRate || f.bitsPerSample < kMinWaveBits || f.bitsPerSample > kMaxWaveBits)
        return -1;
    // Bits, not bytes, per second: 4-bit formats have half a byte per sample.
    const std::uint64_t bitsPerSecond = std::uint64_t(f.channels) * f.samplesPerSecond * f.bitsPerSample;
    // Example: 2 channels at 44100 Hz and 16 bits make 1,411,200 bits per second, so 176,400 bytes
    // last 1000 ms; the limits keep the divisor above zero.
    return static_cast<int>(std::uint64_t(dataBytes) * 8000u / bitsPerSecond);
}

LoadedWave CWavePlayer::ReadWave(const std::string& path) {
    WaveFileReader reader;
    if (!reader.Open(path)) return {};
    return ReadWave(reader);
}

LoadedWave CWavePlayer::ReadWave(WaveFileReader& reader) {
    LoadedWave wave;
    // No data keeps the default result, -2.
    if (reader.DataSize() == 0) return wave;
    const WaveFormat& f = reader.Format();
    wave.format = f;
    wave.durationMs = WaveDurationMs(f, reader.DataSize());
    if (wave.durationMs < 0) {
        wave.durationMs = 0;
        wave.result = -10;
        return wave;
    }
    // The whole declared data is played: what the file lacks is silence.
    wave.pcm.assign(reader.DataSize(), f.bitsPerSample == 8 ? 128 : 0);
    reader.Rewind();
    reader.Read(wave.pcm.data(), wave.pcm.size());
    wave.result = 0;
    return wave;
}

int CWavePlayer::LoadFile(const std::string& path, int* durationMs) {
    if (!initialised_) return -1;
    return Install(ReadWave(path), durationMs);
}

int CWavePlayer::Install(LoadedWave wave, int* durationMs) {
    if (!initialised_) return -1;
    // The old sound is stopped and unloaded first, so a failed load leaves nothing playable.
    if (loaded_) output_->Stop();
    loaded_ = false;
    if (wave.result != 0) return wave.result;
    if (!output_->SetPcm(wave.format, std::move(wave.pcm))) return -3;
    loaded_ = true;
    if (durationMs) *durationMs = wave.durationMs;
    return 0;
}

int CWavePlayer::Play(bool loop) {
    if (!loaded_) return -1;
    // Stopping first restarts a sound that is already running.
    output_->Stop();
    output_->Play(loop);
    return 0;
}

int CWavePlayer::Stop() {
    if (loaded_) output_->Stop();
    return 0;
}

}  // namespace kv::alarm
