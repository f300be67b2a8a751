/*
 * Tracks only whether it runs: Start succeeds for any valid format and drops the sink without
 * calling it.
 */
#include "media/audio/NullAudioInput.h"

namespace kv {

bool NullAudioInput::Start(const AudioFormat& format, Sink) {
    if (!format.Valid()) return false;
    running_ = true;
    return true;
}

void NullAudioInput::Stop() {
    running_ = false;
}

}  // namespace kv
