/*
 * Plays a PCM sound held in memory through Qt Multimedia's default audio output. SetPcm checks the
 * wave format, moves the bytes into the LoopingPcmDevice and builds a new QAudioSink for that
 * format. Play rewinds and reopens the device, then hands it to the sink, which pulls bytes
 * through readData. Every failure path in SetPcm leaves sink_ empty, so Play and Stop do nothing
 * until a SetPcm has succeeded.
 */
#include "alarmui/QtSoundOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <algorithm>

namespace kv::alarm {

qint64 LoopingPcmDevice::bytesAvailable() const {
    if (pcm_.empty()) return QIODevice::bytesAvailable();
    // While looping, the whole sound counts as available at any position, so the sink never sees
    // an end; otherwise only the bytes after pos_ count.
    return (loop_ ? static_cast<qint64>(pcm_.size()) : static_cast<qint64>(pcm_.size() - pos_)) +
           QIODevice::bytesAvailable();
}

qint64 LoopingPcmDevice::readData(char* data, qint64 maxSize) {
    qint64 done = 0;
    while (done < maxSize && !pcm_.empty()) {
        // At the end, a one-shot play returns short (possibly 0) and a looping one wraps. With
        // 1,000 bytes, pos_ 900 and maxSize 300 while looping: 100 bytes are copied, pos_ wraps to
        // 0, 200 more are copied, and 300 is returned.
        if (pos_ >= pcm_.size()) {
            if (!loop_) break;
            pos_ = 0;
        }
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(maxSize - done), pcm_.size() - pos_);
        std::copy_n(pcm_.data() + pos_, n, data + done);
        pos_ += n;
        done += static_cast<qint64>(n);
    }
    return done;
}

QtSoundOutput::QtSoundOutput() : device_(std::make_unique<LoopingPcmDevice>()) {}

QtSoundOutput::~QtSoundOutput() {
    if (sink_) sink_->stop();
}

bool QtSoundOutput::Init() {
    return !QMediaDevices::defaultAudioOutput().isNull();
}

bool QtSoundOutput::SetPcm(const WaveFormat& f, std::vector<std::uint8_t> pcm) {
    // The old sink is stopped and dropped before any check, so a rejected format leaves nothing
    // playable.
    if (sink_) sink_->stop();
    sink_.reset();
    // Only format tag 1, PCM in the wave format, passes.
    if (f.formatTag != 1) return false;
    QAudioFormat format;
    format.setChannelCount(f.channels);
    format.setSampleRate(static_cast<int>(f.samplesPerSecond));
    switch (f.bitsPerSample) {
        case 8:
            format.setSampleFormat(QAudioFormat::UInt8);
            break;
        case 16:
            format.setSampleFormat(QAudioFormat::Int16);
            break;
        case 32:
            format.setSampleFormat(QAudioFormat::Int32);
            break;
        default:
            return false;
    }
    const QAudioDevice out = QMediaDevices::defaultAudioOutput();
    if (out.isNull() || !out.isFormatSupported(format)) return false;
    device_->close();
    device_->SetPcm(std::move(pcm));
    sink_ = std::make_unique<QAudioSink>(out, format);
    return true;
}

void QtSoundOutput::Play(bool loop) {
    if (!sink_) return;
    // The sink is stopped and the device closed, rewound and reopened, so each Play starts at byte
    // 0 with the new loop mode.
    sink_->stop();
    device_->close();
    device_->Rewind(loop);
    device_->open(QIODevice::ReadOnly);
    sink_->start(device_.get());
}

void QtSoundOutput::Stop() {
    if (sink_) sink_->stop();
}

}  // namespace kv::alarm
