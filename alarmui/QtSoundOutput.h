#pragma once
// The alarm sound on the sound card through Qt Multimedia: the whole sound in memory, fed to an
// audio sink by a device that starts over at its end while looping. Runs on the thread that
// made it (the GUI thread); nothing in it waits.
#include <QIODevice>
#include <memory>

#include "alarm/CWavePlayer.h"

class QAudioSink;

namespace kv::alarm {

// The sound's bytes, read from the start, again and again when looping.
class LoopingPcmDevice : public QIODevice {
public:
    explicit LoopingPcmDevice(QObject* parent = nullptr) : QIODevice(parent) {}
    void SetPcm(std::vector<std::uint8_t> pcm) { pcm_ = std::move(pcm); }
    void Rewind(bool loop) {
        pos_ = 0;
        loop_ = loop;
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::vector<std::uint8_t> pcm_;
    std::size_t pos_ = 0;
    bool loop_ = false;
};

class QtSoundOutput : public IAlarmSoundOutput {
public:
    QtSoundOutput();
    ~QtSoundOutput() override;
    // False without a default audio output (no sound server).
    bool Init() override;
    // False for formats other than 8-bit unsigned, 16- and 32-bit signed PCM.
    bool SetPcm(const WaveFormat& format, std::vector<std::uint8_t> pcm) override;
    void Play(bool loop) override;
    void Stop() override;

private:
    std::unique_ptr<LoopingPcmDevice> device_;
    std::unique_ptr<QAudioSink> sink_;
};

}  // namespace kv::alarm
