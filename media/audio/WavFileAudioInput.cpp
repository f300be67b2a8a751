/*
 * Reads a WAV file at Start and feeds its frames to the sink from a worker thread. The worker runs
 * chunk by chunk and is paced either by the clock or by the sink alone. `m_` and `cv_` serve both
 * the pacing waits and WaitFinished, and Stop wakes both by setting `stop_`. A new Start stops and
 * joins any previous run first.
 */
#include "media/audio/WavFileAudioInput.h"

#include "media/audio/WavFile.h"

namespace kv {

WavFileAudioInput::WavFileAudioInput(std::string path, bool realTime, int chunkMs)
    : path_(std::move(path)), realTime_(realTime), chunkMs_(chunkMs > 0 ? chunkMs : 20) {}

WavFileAudioInput::~WavFileAudioInput() {
    Stop();
}

bool WavFileAudioInput::Start(const AudioFormat& format, Sink sink) {
    // Joins any earlier worker before its flags are reset below.
    Stop();
    std::string error;
    std::optional<WavData> wav = WavFile::Read(path_, &error);
    // The lock is taken only after reading, so file I/O never holds `m_`.
    std::lock_guard<std::mutex> l(m_);
    if (!wav) {
        error_ = path_ + ": " + error;
        return false;
    }
    if (!(wav->format == format)) {
        error_ = path_ + ": format differs from the one asked for";
        return false;
    }
    stop_ = false;
    finished_ = false;
    error_.clear();
    running_ = true;
    thread_.Start([this, data = std::move(*wav), sink = std::move(sink)](WorkerThread&) {
        const std::size_t chunk =
            std::max<std::size_t>(1, static_cast<std::size_t>(data.format.sampleRate) * chunkMs_ / 1000);
        const std::size_t ch = static_cast<std::size_t>(data.format.channels);
        // A trailing partial frame is dropped.
        const std::size_t total = data.samples.size() / ch;
        auto next = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < total;) {
            {
                std::unique_lock<std::mutex> l(m_);
                // The first chunk goes at once, because `next` starts at now. Later chunks wait
                // for fixed deadlines spaced chunkMs apart, so time spent in the sink does not add
                // up as drift. The wait ends early on Stop.
                if (realTime_) cv_.wait_until(l, next, [&] { return stop_; });
                if (stop_) break;
            }
            const std::size_t n = std::min(chunk, total - at);
            // The sink runs outside the lock, so a slow sink does not block Stop, LastError or
            // WaitFinished.
            if (sink) sink(data.samples.data() + at * ch, n);
            at += n;
            next += std::chrono::milliseconds(chunkMs_);
        }
        std::lock_guard<std::mutex> l(m_);
        // Also set when stopped early; the notify wakes WaitFinished.
        finished_ = true;
        running_ = false;
        cv_.notify_all();
    });
    return true;
}

void WavFileAudioInput::Stop() {
    {
        std::lock_guard<std::mutex> l(m_);
        // Setting the flag under the mutex keeps a waiter from missing it between its predicate
        // check and its sleep.
        stop_ = true;
    }
    cv_.notify_all();
    thread_.Join();
    running_ = false;
}

std::string WavFileAudioInput::LastError() const {
    std::lock_guard<std::mutex> l(m_);
    return error_;
}

bool WavFileAudioInput::WaitFinished(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(m_);
    // Returns true at once if the file is done or Stop was called; `stop_` stays set until the
    // next Start.
    return cv_.wait_for(l, timeout, [&] { return finished_ || stop_; });
}

}  // namespace kv
