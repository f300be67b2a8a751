/*
 * Plays one port's sound under a single lock that guards the output, the volume and the PCM
 * scratch buffer. Start opens an 8 kHz mono output only once and applies the stored volume. Play
 * decodes A-law and writes it only while an output exists. Stop takes the output out and closes it
 * after releasing the lock.
 */
#include "playlib/PlayAudio.h"

#include <algorithm>

#include "media/audio/G711.h"

namespace kv {

bool PlayAudio::Start() {
    std::lock_guard<std::mutex> l(m_);
    // A second Start keeps the open output and still reports success.
    if (out_) return true;
    auto out = CreateAudioOutput();
    if (!out || !out->Open(AudioFormat{8000, 1})) return false;
    out->SetVolume(static_cast<double>(volume_) / kMaxVolume);
    out_ = std::move(out);
    return true;
}

void PlayAudio::Stop() {
    std::unique_ptr<AudioOutput> out;
    {
        std::lock_guard<std::mutex> l(m_);
        // Close runs after the lock is released, so Play and SetVolume callers do not wait on the
        // device.
        out = std::move(out_);
    }
    if (out) out->Close();
}

bool PlayAudio::On() const {
    std::lock_guard<std::mutex> l(m_);
    return out_ != nullptr;
}

void PlayAudio::SetVolume(int volume) {
    std::lock_guard<std::mutex> l(m_);
    // Example: 5000 is stored and sets the output to 0.5. Without an output, the value is applied
    // at the next Start.
    volume_ = std::clamp(volume, 0, kMaxVolume);
    if (out_) out_->SetVolume(static_cast<double>(volume_) / kMaxVolume);
}

int PlayAudio::Volume() const {
    std::lock_guard<std::mutex> l(m_);
    return volume_;
}

void PlayAudio::Play(const std::uint8_t* alaw, std::size_t size) {
    std::lock_guard<std::mutex> l(m_);
    if (!out_ || size == 0) return;
    // One 16-bit sample per A-law byte, so the buffer is reused at the payload's size.
    pcm_.resize(size);
    G711::DecodeALaw(alaw, size, pcm_.data());
    out_->Write(pcm_.data(), size);
}

}  // namespace kv
