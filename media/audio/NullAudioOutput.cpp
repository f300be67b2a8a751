/*
 * Keeps the open state and volume under a mutex and discards samples, counting the frames it
 * accepted.
 */
#include "media/audio/NullAudioOutput.h"

#include <algorithm>

namespace kv {

bool NullAudioOutput::Open(const AudioFormat& format) {
    std::lock_guard<std::mutex> l(m_);
    open_ = format.Valid();
    return open_;
}

void NullAudioOutput::Close() {
    std::lock_guard<std::mutex> l(m_);
    open_ = false;
}

bool NullAudioOutput::IsOpen() const {
    std::lock_guard<std::mutex> l(m_);
    return open_;
}

// Frames are refused while closed and not counted. The counter is atomic, so Write needs no lock
// beyond IsOpen.
std::size_t NullAudioOutput::Write(const std::int16_t*, std::size_t frames) {
    if (!IsOpen()) return 0;
    frames_ += frames;
    return frames;
}

void NullAudioOutput::SetVolume(double volume) {
    std::lock_guard<std::mutex> l(m_);
    volume_ = std::clamp(volume, 0.0, 1.0);
}

double NullAudioOutput::Volume() const {
    std::lock_guard<std::mutex> l(m_);
    return volume_;
}

std::string NullAudioOutput::LastError() const {
    return {};
}

}  // namespace kv
