#pragma once
// The alarm sound: one wave file held whole in the output's buffer, played once or looping.
// Where the sound goes is an IAlarmSoundOutput: the sound card in the program, a null or a
// wave-file output in tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "alarm/WaveFileReader.h"

namespace kv::alarm {

class IAlarmSoundOutput {
public:
    virtual ~IAlarmSoundOutput() = default;
    // False when there is no device to play on.
    virtual bool Init() = 0;
    // Takes the whole sound; false when the output cannot hold it in this format.
    virtual bool SetPcm(const WaveFormat& format, std::vector<std::uint8_t> pcm) = 0;
    // From the start of the sound; returns at once.
    virtual void Play(bool loop) = 0;
    virtual void Stop() = 0;
};

// Plays nothing and says so: for a machine without sound and for tests.
class NullSoundOutput : public IAlarmSoundOutput {
public:
    explicit NullSoundOutput(bool available = true) : available_(available) {}
    bool Init() override { return available_; }
    bool SetPcm(const WaveFormat&, std::vector<std::uint8_t>) override { return true; }
    void Play(bool) override {}
    void Stop() override {}

private:
    bool available_;
};

// Writes each sound it is given to play into a wave file, and counts plays and stops, so that
// a test can read back what would have been heard.
class WaveFileSoundOutput : public IAlarmSoundOutput {
public:
    explicit WaveFileSoundOutput(std::string path) : path_(std::move(path)) {}
    bool Init() override { return true; }
    bool SetPcm(const WaveFormat& format, std::vector<std::uint8_t> pcm) override;
    void Play(bool loop) override;
    void Stop() override;

    int Plays() const { return plays_; }
    int Stops() const { return stops_; }
    bool Playing() const { return playing_; }
    bool Looping() const { return loop_; }
    const std::vector<std::uint8_t>& Pcm() const { return pcm_; }

private:
    std::string path_;
    WaveFormat format_;
    std::vector<std::uint8_t> pcm_;
    int plays_ = 0;
    int stops_ = 0;
    bool playing_ = false;
    bool loop_ = false;
};

// A wave file read for the player: its PCM with the missing part as silence, or why not.
struct LoadedWave {
    int result = -2;  // 0, -2 or -10 as LoadFile gives them
    WaveFormat format;
    std::vector<std::uint8_t> pcm;
    int durationMs = 0;
};

// The limits of a playable format: with them the longest data chunk lasts well within an int of
// milliseconds.
inline constexpr std::uint16_t kMinWaveChannels = 1, kMaxWaveChannels = 32;
inline constexpr std::uint32_t kMinWaveRate = 1000, kMaxWaveRate = 768000;
inline constexpr std::uint16_t kMinWaveBits = 1, kMaxWaveBits = 64;
// How long `dataBytes` of the format play, in milliseconds; -1 for a format outside the limits.
int WaveDurationMs(const WaveFormat& format, std::uint32_t dataBytes);

class CWavePlayer {
public:
    // Reads and checks the file; touches no player, so it may run on any thread.
    static LoadedWave ReadWave(const std::string& path);
    // The same over a reader already open.
    static LoadedWave ReadWave(WaveFileReader& reader);

    explicit CWavePlayer(std::unique_ptr<IAlarmSoundOutput> output);

    // 0, or -1 when there is no output device.
    int Init();
    // 0; -1 not initialised; -2 the file is missing, damaged or without data; -3 the output
    // refused the sound; -10 a format without channels, rate or sample size, or past their limits.
    int LoadFile(const std::string& path, int* durationMs = nullptr);
    // The second half of LoadFile, with a wave read elsewhere.
    int Install(LoadedWave wave, int* durationMs = nullptr);
    // 0, or -1 when no sound is loaded. Plays from the start.
    int Play(bool loop);
    int Stop();

    IAlarmSoundOutput& Output() { return *output_; }
    // False when no audio output could be opened.
    bool Initialised() const { return initialised_; }

private:
    std::unique_ptr<IAlarmSoundOutput> output_;
    bool initialised_ = false;
    bool loaded_ = false;
};

}  // namespace kv::alarm
