#pragma once
// The sound of one live stream or playback as a stand-in plays it: the device's G.711 A-law at
// 8 kHz, decoded onto an audio output opened when the sound is turned on. Not locked: the
// owner guards it with the lock of the stream it belongs to.
#include <memory>
#include <string>
#include <string_view>

namespace kv {
class AudioOutput;
}

namespace kv::sim {

class SimSound {
public:
    explicit SimSound(std::string outputSpec);  // a CreateAudioOutput spec
    ~SimSound();
    SimSound(const SimSound&) = delete;
    SimSound& operator=(const SimSound&) = delete;

    // False when no output can be opened.
    bool On();
    // False when the sound was not on.
    bool Off();
    bool IsOn() const { return on_; }
    void SetVolume(double volume);
    // Plays a piece of A-law while the sound is on.
    void Play(std::string_view alaw);
    // Closes the output for good (the stream ends).
    void Close();

private:
    const std::string spec_;
    std::unique_ptr<AudioOutput> out_;
    bool on_ = false;
    double volume_ = 1.0;
};

// Decodes A-law onto an open output; nothing for a closed or missing one.
void PlayALaw(AudioOutput* out, std::string_view alaw);

}  // namespace kv::sim
