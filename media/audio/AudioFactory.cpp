// Backend choice for sound output and input: by name, else by the environment.
#include <cstdlib>

#include "media/audio/AudioInput.h"
#include "media/audio/AudioOutput.h"
#include "media/audio/NullAudioInput.h"
#include "media/audio/NullAudioOutput.h"
#include "media/audio/QtAudioInput.h"
#include "media/audio/QtAudioOutput.h"
#include "media/audio/WavFileAudioInput.h"
#include "media/audio/WavFileAudioOutput.h"

namespace kv {
namespace {

// An explicit backend name wins. Otherwise the environment variable is used unless it is unset or
// empty, and "qt" is the last choice.
std::string Choose(const std::string& backend, const char* env) {
    if (!backend.empty()) return backend;
    const char* v = std::getenv(env);
    return v && *v ? v : "qt";
}

}  // namespace

std::unique_ptr<AudioOutput> CreateAudioOutput(const std::string& backend) {
    const std::string s = Choose(backend, "KV_AUDIO_OUTPUT");
    if (s == "null") return std::make_unique<NullAudioOutput>();
    // "file:" is 5 characters long, so "file:out.wav" opens out.wav.
    if (s.rfind("file:", 0) == 0) return std::make_unique<WavFileAudioOutput>(s.substr(5));
    // Any unrecognised name, a misspelled one included, falls back to the Qt backend.
    return std::make_unique<QtAudioOutput>();
}

std::unique_ptr<AudioInput> CreateAudioInput(const std::string& backend) {
    const std::string s = Choose(backend, "KV_AUDIO_INPUT");
    if (s == "null") return std::make_unique<NullAudioInput>();
    // Input follows the same rules as output, with its own environment variable.
    if (s.rfind("file:", 0) == 0) return std::make_unique<WavFileAudioInput>(s.substr(5));
    return std::make_unique<QtAudioInput>();
}

}  // namespace kv
