/*
 * Plays PCM through a QAudioSink that pulls from a bounded in-memory queue; both objects live on a
 * dedicated QThread under a context QObject. Open creates them on that thread through a blocking
 * invocation. Write pushes whole frames into the queue from any thread, and the sink's reads drain
 * it on the audio thread, each side under the queue's own mutex. Close and the destructor go
 * through Shutdown, which stops the sink on its thread, deletes the context with its children and
 * joins the thread.
 */
#include "media/audio/QtAudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <deque>

namespace kv {
namespace {

// What the sink pulls from: a bounded byte queue that any thread fills. When it runs dry the
// sink gets silence, so a late packet is a short gap, not a stopped device.
class PcmQueue final : public QIODevice {
public:
    explicit PcmQueue(std::size_t capacity) : capacity_(capacity) {}

    std::size_t Push(const char* data, std::size_t bytes, std::size_t frameBytes) {
        std::lock_guard<std::mutex> l(m_);
        std::size_t room = capacity_ > q_.size() ? capacity_ - q_.size() : 0;
        // Room is rounded down to whole frames, so a nearly full queue never takes half a frame.
        // Example: with 4-byte frames and 10 free bytes, 8 bytes are accepted.
        room = room / frameBytes * frameBytes;
        const std::size_t n = std::min(room, bytes);
        q_.insert(q_.end(), data, data + n);
        return n;
    }
    bool isSequential() const override { return true; }
    // Reporting 4096 bytes beyond the real count tells the sink data is always there, which
    // readData's silence padding makes true.
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        if (maxlen <= 0) return 0;
        std::lock_guard<std::mutex> l(m_);
        const std::size_t n = std::min<std::size_t>(q_.size(), static_cast<std::size_t>(maxlen));
        std::copy_n(q_.begin(), n, data);
        q_.erase(q_.begin(), q_.begin() + static_cast<std::ptrdiff_t>(n));
        // Whatever the queue lacks is filled with zeros and the full length is reported, so an
        // empty queue plays silence instead of ending the stream.
        std::memset(data + n, 0, static_cast<std::size_t>(maxlen) - n);
        return maxlen;
    }
    // Writes through the QIODevice interface are refused; data enters only through Push.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::mutex m_;
    std::deque<char> q_;
    std::size_t capacity_;
};

}  // namespace

struct QtAudioOutput::Impl {
    mutable std::mutex m;
    std::unique_ptr<QThread> thread;
    QObject* context = nullptr;  // lives on `thread`, parent of the sink and the queue
    QAudioSink* sink = nullptr;
    PcmQueue* queue = nullptr;
    AudioFormat format;
    double volume = 1.0;
    std::string error;

    void Shutdown() {
        if (!thread) return;
        QObject* ctx = context;
        QMetaObject::invokeMethod(
            ctx,
            [ctx] {
                // The sink is stopped before the context deletes the queue it reads from.
                for (QAudioSink* s : ctx->findChildren<QAudioSink*>())
                    s->stop();
                delete ctx;
            },
            Qt::BlockingQueuedConnection);
        // The quit follows the blocking call, because that call needs the thread's event loop.
        thread->quit();
        thread->wait();
        thread.reset();
        context = nullptr;
        // These pointed at children of the deleted context, so they are cleared with it.
        sink = nullptr;
        queue = nullptr;
    }
};

QtAudioOutput::QtAudioOutput() : impl_(std::make_unique<Impl>()) {}

QtAudioOutput::~QtAudioOutput() {
    Close();
}

bool QtAudioOutput::DeviceAvailable() {
    if (!QCoreApplication::instance()) return false;
    return !QMediaDevices::defaultAudioOutput().isNull();
}

bool QtAudioOutput::Open(const AudioFormat& format) {
    Close();
    std::lock_guard<std::mutex> l(impl_->m);
    if (!format.Valid()) {
        impl_->error = "invalid audio format";
        return false;
    }
    if (!QCoreApplication::instance()) {
        impl_->error = "no application object for sound output";
        return false;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        impl_->error = "no audio output device";
        return false;
    }
    QAudioFormat qf;
    qf.setSampleRate(format.sampleRate);
    qf.setChannelCount(format.channels);
    qf.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(qf)) {
        impl_->error = "audio output device does not take this format";
        return false;
    }
    impl_->thread = std::make_unique<QThread>();
    impl_->thread->setObjectName("kv-audio-out");
    impl_->thread->start();
    auto* ctx = new QObject;
    ctx->moveToThread(impl_->thread.get());
    impl_->context = ctx;
    bool ok = false;
    const double volume = impl_->volume;
    // Half a second of sound at most is queued: live sound that falls further behind is
    // dropped rather than heard late.
    const std::size_t capacity = static_cast<std::size_t>(format.sampleRate) * format.BytesPerFrame() / 2;
    QMetaObject::invokeMethod(
        ctx,
        [&, ctx] {
            auto* queue = new PcmQueue(capacity);
            queue->setParent(ctx);
            queue->open(QIODevice::ReadOnly);
            auto* sink = new QAudioSink(device, qf, ctx);
            sink->setVolume(volume);
            sink->start(queue);
            ok = sink->error() == QAudio::NoError;
            // Stored before ok is checked; on failure Shutdown clears them again.
            impl_->sink = sink;
            impl_->queue = queue;
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        impl_->error = "audio output device cannot be started";
        impl_->Shutdown();
        return false;
    }
    // Stored only on success; Write uses it to convert between frames and bytes.
    impl_->format = format;
    impl_->error.clear();
    return true;
}

void QtAudioOutput::Close() {
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->Shutdown();
}

bool QtAudioOutput::IsOpen() const {
    std::lock_guard<std::mutex> l(impl_->m);
    // The queue pointer is set by a successful Open and cleared by Shutdown, so it marks the open
    // state.
    return impl_->queue != nullptr;
}

std::size_t QtAudioOutput::Write(const std::int16_t* samples, std::size_t frames) {
    std::lock_guard<std::mutex> l(impl_->m);
    if (!impl_->queue || !samples) return 0;
    const auto frameBytes = static_cast<std::size_t>(impl_->format.BytesPerFrame());
    // Push counts bytes, so dividing gives the frames taken; the caller drops any samples beyond
    // that.
    return impl_->queue->Push(reinterpret_cast<const char*>(samples), frames * frameBytes, frameBytes) /
           frameBytes;
}

void QtAudioOutput::SetVolume(double volume) {
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->volume = std::clamp(volume, 0.0, 1.0);
    if (QAudioSink* sink = impl_->sink) {
        const double v = impl_->volume;
        QMetaObject::invokeMethod(
            sink, [sink, v] { sink->setVolume(v); }, Qt::QueuedConnection);
    }
}

double QtAudioOutput::Volume() const {
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->volume;
}

std::string QtAudioOutput::LastError() const {
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->error;
}

}  // namespace kv
