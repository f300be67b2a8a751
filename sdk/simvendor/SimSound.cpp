/*
 * Plays a stream's A-law sound. On creates the output from the spec the first time and opens it at
 * 8 kHz mono, and Play decodes a piece only while the sound is on. Off and Close close the output
 * but keep it, so a later On can reopen it.
 */
#include "sdk/simvendor/SimSound.h"

#include <vector>

#include "media/audio/AudioOutput.h"
#include "media/audio/G711.h"
#include "platform/Log.h"

namespace kv::sim {

namespace {
constexpr AudioFormat kFormat{8000, 1};
}  // namespace

void PlayALaw(AudioOutput* out, std::string_view alaw) {
    if (!out || !out->IsOpen() || alaw.empty()) return;
    // One 16-bit sample per A-law byte, so 160 bytes decode to 160 samples.
    std::vector<std::int16_t> pcm(alaw.size());
    G711::DecodeALaw(reinterpret_cast<const std::uint8_t*>(alaw.data()), alaw.size(), pcm.data());
    out->Write(pcm.data(), pcm.size());
}

SimSound::SimSound(std::string outputSpec) : spec_(std::move(outputSpec)) {}

SimSound::~SimSound() = default;

bool SimSound::On() {
    if (!out_) out_ = CreateAudioOutput(spec_);
    if (!out_) return false;
    if (!out_->IsOpen() && !out_->Open(kFormat)) {
        LogLine("stand-in: no sound output: %s", out_->LastError().c_str());
        return false;
    }
    // A volume set while the sound was off is applied now that the output is open.
    out_->SetVolume(volume_);
    on_ = true;
    return true;
}

bool SimSound::Off() {
    if (!on_) return false;
    on_ = false;
    if (out_) out_->Close();
    return true;
}

void SimSound::SetVolume(double volume) {
    volume_ = volume;
    if (out_) out_->SetVolume(volume);
}

void SimSound::Play(std::string_view alaw) {
    if (on_) PlayALaw(out_.get(), alaw);
}

void SimSound::Close() {
    if (out_) out_->Close();
}

}  // namespace kv::sim
