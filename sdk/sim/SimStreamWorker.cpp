/*
 * Sends one picture of the looping clip per frame time, stamped from the wall clock read at start
 * plus its picture number, and, when the request asks for audio, a fixed A-law tone block after
 * it. A stall longer than a frame restarts the schedule instead of catching up. A key request
 * moves the position to the next key picture.
 */
#include "sdk/sim/SimStreamWorker.h"

#include <cmath>

namespace kv::sim {

namespace {
uint64_t WallMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// G.711 A-law of one 16-bit sample.
uint8_t ALaw(int pcm) {
    static const int segEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int mask;
    pcm >>= 3;
    if (pcm >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        pcm = -pcm - 1;
    }
    int seg = 0;
    while (seg < 8 && pcm > segEnd[seg])
        ++seg;
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int aval = seg << 4;
    aval |= (seg < 2 ? (pcm >> 1) : (pcm >> seg)) & 0x0F;
    return static_cast<uint8_t>(aval ^ mask);
}

// 40 ms of a 1 kHz tone at 8 kHz: the device microphone's sound, sent with each picture.
const std::string& ToneBlock() {
    // Built once, on first use: 320 samples at 8 kHz are 40 ms, and a 1 kHz tone takes 8 samples a
    // cycle, so the block holds exactly 40 cycles and repeats without a break.
    static const std::string block = [] {
        std::string b(320, '\0');
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>(ALaw(static_cast<int>(8000 * std::sin(2 * M_PI * 1000.0 * i / 8000.0))));
        return b;
    }();
    return block;
}

}  // namespace

void SimStreamWorker::Run() {
    size_t idx = clip_->NextKey(0);
    SteadyClock::time_point t0 = SteadyClock::now();
    uint64_t wall0 = WallMs();
    const auto frame = FrameTime(fps_, speed_);
    for (uint64_t n = 0;; ++n) {
        if (!WaitUntil(t0 + frame * static_cast<long>(n))) return;
        SteadyClock::time_point before = SteadyClock::now();
        if (!WaitStall()) return;
        // After a stall longer than one frame, t0 is moved so picture n counts as on time now and
        // picture n+1 falls one frame later, so the missed pictures are not sent in a burst.
        if (SteadyClock::now() - before > frame) t0 = SteadyClock::now() - frame * static_cast<long>(n);
        if (keyWanted_.exchange(false) && !clip_->At(idx).key) idx = clip_->NextKey(idx);
        StreamData sd;
        sd.streamId = id_;
        sd.channel = req_.channel;
        sd.kind = req_.kind;
        sd.codec = clip_->GetCodec();
        sd.key = clip_->At(idx).key;
        // Timestamps follow the picture rate alone, not the speed factor: at 25 fps picture 50 is
        // stamped 2000 ms after wall0.
        sd.timeMs = wall0 + n * 1000 / static_cast<uint64_t>(fps_);
        sd.sequence = static_cast<uint32_t>(n);
        sd.data = std::string(clip_->Bytes(idx));
        if (!push_(Cmd::PushStreamData, sd.Encode())) return;
        if (req_.audio) {
            StreamData a;
            a.streamId = id_;
            a.channel = req_.channel;
            a.kind = req_.kind;
            a.codec = Codec::G711A;
            a.timeMs = sd.timeMs;
            a.sequence = sd.sequence;
            a.data = ToneBlock();
            if (!push_(Cmd::PushStreamData, a.Encode())) return;
        }
        idx = (idx + 1) % clip_->Count();
    }
}

}  // namespace kv::sim
