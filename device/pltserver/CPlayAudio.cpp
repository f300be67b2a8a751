/*
 * Plays relayed A-law audio through one sound output. StartAudio opens it at 8000 Hz mono from the
 * stored spec, SendOneFrame decodes each frame and writes it, and StopAudio closes it; one mutex
 * orders all three so a frame never meets a half-closed output.
 */
#include "device/pltserver/CPlayAudio.h"

#include <vector>

#include "media/audio/AudioOutput.h"
#include "media/audio/G711.h"
#include "platform/Log.h"

CPlayAudio::CPlayAudio(std::string outputSpec) : spec_(std::move(outputSpec)) {}

CPlayAudio::~CPlayAudio() {
    StopAudio();
}

int CPlayAudio::StartAudio(kv::SurfaceId, int) {
    std::lock_guard<std::mutex> l(mutex_);
    // Already open: a repeated start keeps the current output and still reports success.
    if (output_ && output_->IsOpen()) return 1;
    output_ = kv::CreateAudioOutput(spec_);
    if (!output_ || !output_->Open(kv::AudioFormat{8000, 1})) {
        kv::LogLine("platform talk: no sound output (%s)", output_ ? output_->LastError().c_str() : "none");
        output_.reset();
        return 0;
    }
    return 1;
}

void CPlayAudio::StopAudio() {
    std::lock_guard<std::mutex> l(mutex_);
    if (output_) output_->Close();
    output_.reset();
}

int CPlayAudio::SendOneFrame(const void* frame, int length, int) {
    if (!frame || length <= 0) return 0;
    // One sample per A-law byte, so a 160-byte frame becomes 160 samples, decoded before the lock
    // is taken.
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(length));
    kv::G711::DecodeALaw(static_cast<const std::uint8_t*>(frame), pcm.size(), pcm.data());
    std::lock_guard<std::mutex> l(mutex_);
    if (!output_) return 0;
    samples_ += output_->Write(pcm.data(), pcm.size());
    return 1;
}
