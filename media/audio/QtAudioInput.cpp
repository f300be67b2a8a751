/*
 * Captures microphone PCM with a QAudioSource that lives on a dedicated QThread, owned by a
 * context QObject. Start builds the source on that thread through a blocking invocation. On each
 * readyRead the bytes are gathered into whole frames and passed to the sink. Stop, a new Start and
 * the destructor all go through Shutdown, which first empties the shared sink, then stops and
 * deletes the source on its own thread and joins that thread.
 */
#include "media/audio/QtAudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <cstring>
#include <mutex>
#include <vector>

namespace kv {

struct QtAudioInput::Impl {
    mutable std::mutex m;
    std::unique_ptr<QThread> thread;
    QObject* context = nullptr;
    std::string error;
    // The sink is swapped out under this lock, so no call reaches it after Stop.
    std::shared_ptr<std::mutex> sinkLock = std::make_shared<std::mutex>();
    std::shared_ptr<Sink> sink;

    void Shutdown() {
        {
            std::lock_guard<std::mutex> l(*sinkLock);
            // Emptying the shared Sink, rather than replacing the pointer, also reaches the
            // handler's copy. A handler already mid-call finishes first because it holds the same
            // lock.
            if (sink) *sink = nullptr;
        }
        if (!thread) return;
        QObject* ctx = context;
        QMetaObject::invokeMethod(
            ctx,
            [ctx] {
                for (QAudioSource* s : ctx->findChildren<QAudioSource*>())
                    s->stop();
                // Deleting the context also deletes its child source, on the thread the source
                // belongs to.
                delete ctx;
            },
            Qt::BlockingQueuedConnection);
        // The thread is quit only after the blocking call returned, because that call needs the
        // thread's event loop running.
        thread->quit();
        thread->wait();
        thread.reset();
        context = nullptr;
    }
};

QtAudioInput::QtAudioInput() : impl_(std::make_unique<Impl>()) {}

QtAudioInput::~QtAudioInput() {
    Stop();
}

bool QtAudioInput::DeviceAvailable() {
    if (!QCoreApplication::instance()) return false;
    return !QMediaDevices::defaultAudioInput().isNull();
}

bool QtAudioInput::Start(const AudioFormat& format, Sink sink) {
    // Any earlier capture is shut down first; Stop takes m and has released it before it is taken
    // here.
    Stop();
    std::lock_guard<std::mutex> l(impl_->m);
    if (!format.Valid()) {
        impl_->error = "invalid audio format";
        return false;
    }
    if (!QCoreApplication::instance()) {
        impl_->error = "no application object for sound input";
        return false;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        impl_->error = "no audio input device";
        return false;
    }
    QAudioFormat qf;
    qf.setSampleRate(format.sampleRate);
    qf.setChannelCount(format.channels);
    qf.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(qf)) {
        impl_->error = "audio input device does not take this format";
        return false;
    }
    impl_->sink = std::make_shared<Sink>(std::move(sink));
    impl_->thread = std::make_unique<QThread>();
    impl_->thread->setObjectName("kv-audio-in");
    impl_->thread->start();
    auto* ctx = new QObject;
    ctx->moveToThread(impl_->thread.get());
    impl_->context = ctx;
    bool ok = false;
    const int frameBytes = format.BytesPerFrame();
    std::shared_ptr<std::mutex> lock = impl_->sinkLock;
    // Copies of the shared pointers are captured so the handler never reaches into impl_.
    std::shared_ptr<Sink> target = impl_->sink;
    QMetaObject::invokeMethod(
        ctx,
        [&, ctx] {
            auto* source = new QAudioSource(device, qf, ctx);
            QIODevice* io = source->start();
            ok = io != nullptr && source->error() == QAudio::NoError;
            if (!ok) return;
            auto pending = std::make_shared<std::vector<char>>();
            QObject::connect(io, &QIODevice::readyRead, ctx, [io, pending, lock, target, frameBytes] {
                const QByteArray bytes = io->readAll();
                pending->insert(pending->end(), bytes.begin(), bytes.end());
                // Bytes that do not fill a whole frame stay in pending for the next call. Example:
                // stereo at 4 bytes per frame with 10 bytes pending gives 2 frames and leaves 2
                // bytes.
                const std::size_t frames = pending->size() / static_cast<std::size_t>(frameBytes);
                if (frames == 0) return;
                std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(frameBytes) / 2);
                std::memcpy(samples.data(), pending->data(), samples.size() * 2);
                pending->erase(pending->begin(),
                               pending->begin() + static_cast<std::ptrdiff_t>(samples.size() * 2));
                std::lock_guard<std::mutex> g(*lock);
                if (*target) (*target)(samples.data(), frames);
            });
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        impl_->error = "audio input device cannot be started";
        // Calls Shutdown directly, since Stop would take m a second time.
        impl_->Shutdown();
        return false;
    }
    impl_->error.clear();
    return true;
}

void QtAudioInput::Stop() {
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->Shutdown();
}

bool QtAudioInput::IsRunning() const {
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->thread != nullptr;
}

std::string QtAudioInput::LastError() const {
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->error;
}

}  // namespace kv
