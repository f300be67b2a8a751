/*
 * Runs a player that hands out numbered ports, each a Port with its own mutex holding the open and
 * playing flags, a VideoStream, an optional sound output, colour values and counters. A caller
 * takes a port from GetFreePort, then calls OpenStream, Play with a window, InputData for each
 * frame and PlaySound; Stop, StopSound and CloseStream undo these, and FreePort releases the port.
 * The port map is guarded by m_, and each method reaches its port through Find and then locks that
 * port alone. Microphone capture is separate from the ports, guarded by captureMutex_, with at
 * most one capture per player.
 */
#include "sdk/h264play/H264Play.h"

#include <array>
#include <cstring>

#include "media/VideoStream.h"
#include "media/audio/AudioOutput.h"
#include "media/audio/G711.h"
#include "platform/Log.h"
#include "sdk/h264play/XmFrame.h"

namespace kv::xm {

// open and playing are set apart: Play needs open, while CloseStream clears only open, so a closed
// port still reports playing until Stop.
struct H264Play::Port {
    mutable std::mutex m;
    bool open = false;     // a stream is open on the port
    bool playing = false;  // Play was called
    XmWindow window = 0;
    std::unique_ptr<VideoStream> video;
    bool sound = false;
    std::unique_ptr<AudioOutput> out;
    std::array<int, 4> colour{64, 64, 64, 64};
    // Counts the pictures fed while playing and is never reset, so timestamps keep rising across
    // Stop and Play.
    std::int64_t pts = 0;
    PortStats stats;
};

namespace {

// Options without a registry fall back to the process-wide SurfaceRegistry instance.
SurfaceRegistry& RegistryOf(const H264Play::Options& o) {
    return o.registry ? *o.registry : SurfaceRegistry::Instance();
}

}  // namespace

H264Play::H264Play() : H264Play(Options{}) {}

H264Play::H264Play(Options options) : options_(std::move(options)) {
    // The registry must outlive a process-wide player, whose streams blank their windows.
    RegistryOf(options_);
    // The talk port exists from construction, which is why PortsInUse subtracts it and FreePort
    // refuses it.
    ports_[kTalkPort] = std::make_shared<Port>();
}

H264Play::~H264Play() {
    StopCapture();
    std::map<int, std::shared_ptr<Port>> ports;
    {
        std::lock_guard l(m_);
        // The map is swapped out under m_, and each port is then torn down under its own lock
        // only, so the two locks are never held together.
        ports.swap(ports_);
    }
    for (auto& [n, p] : ports) {
        std::lock_guard l(p->m);
        p->video.reset();
        if (p->out) p->out->Close();
    }
}

// Returns a shared copy, so the Port stays alive after m_ is released even if FreePort erases it
// meanwhile.
std::shared_ptr<H264Play::Port> H264Play::Find(int port) const {
    std::lock_guard l(m_);
    auto it = ports_.find(port);
    return it == ports_.end() ? nullptr : it->second;
}

bool H264Play::GetFreePort(int* port) {
    if (!port) return false;
    std::lock_guard l(m_);
    // Port 0 is never handed out: callers treat 0 as "no port".
    for (int n = 1; n < options_.maxPorts && n < kTalkPort; ++n) {
        // The lowest free number wins: with ports 1 and 3 taken, the caller gets 2.
        if (ports_.count(n)) continue;
        ports_[n] = std::make_shared<Port>();
        *port = n;
        return true;
    }
    return false;
}

int H264Play::PortsInUse() const {
    std::lock_guard l(m_);
    // count yields 0 or 1, so only the talk port is left out of the total.
    return static_cast<int>(ports_.size()) - static_cast<int>(ports_.count(kTalkPort));
}

bool H264Play::FreePort(int port) {
    if (port == kTalkPort) return false;
    std::shared_ptr<Port> p;
    {
        std::lock_guard l(m_);
        auto it = ports_.find(port);
        if (it == ports_.end()) return false;
        // The port leaves the map before teardown, so later Find calls miss it while callers
        // already holding it finish under p->m.
        p = std::move(it->second);
        ports_.erase(it);
    }
    std::lock_guard l(p->m);
    p->video.reset();
    if (p->out) p->out->Close();
    return true;
}

bool H264Play::OpenStream(int port, const std::uint8_t*, std::uint32_t, std::uint32_t bufferSize) {
    auto p = Find(port);
    // The data pointer and its length are ignored; only a nonzero bufferSize is checked, and a
    // second open on the same port fails.
    if (!p || bufferSize == 0) return false;
    std::lock_guard l(p->m);
    if (p->open) return false;
    p->open = true;
    return true;
}

bool H264Play::SetStreamOpenMode(int port, int mode) {
    auto p = Find(port);
    // The mode is only range-checked; the result merely reports whether a stream is open.
    if (!p || (mode != 0 && mode != 1)) return false;
    std::lock_guard l(p->m);
    return p->open;
}

bool H264Play::SetPortSetting(int port, int) {
    auto p = Find(port);
    if (!p) return false;
    std::lock_guard l(p->m);
    return p->open;
}

bool H264Play::Play(int port, XmWindow window) {
    auto p = Find(port);
    if (!p) return false;
    std::lock_guard l(p->m);
    if (!p->open) return false;
    p->window = window;
    // A second Play keeps the existing VideoStream and moves it to the new window.
    if (!p->video) {
        p->video = std::make_unique<VideoStream>(window, VideoStream::Options{}, RegistryOf(options_));
    } else {
        p->video->ChangeWindow(window);
    }
    p->playing = true;
    return true;
}

bool H264Play::Stop(int port) {
    auto p = Find(port);
    if (!p) return false;
    std::lock_guard l(p->m);
    if (!p->playing) return false;
    p->playing = false;
    // The video stream is destroyed, so the next Play builds a fresh one, but the stream stays
    // open.
    p->video.reset();
    p->sound = false;
    if (p->out) p->out->Close();
    return true;
}

bool H264Play::CloseStream(int port) {
    auto p = Find(port);
    if (!p) return false;
    std::lock_guard l(p->m);
    if (!p->open) return false;
    p->open = false;
    return true;
}

bool H264Play::InputData(int port, const std::uint8_t* data, std::uint32_t length) {
    auto p = Find(port);
    // A null pointer is accepted only with zero length, and is passed on to the parser.
    if (!p || (!data && length)) return false;
    std::lock_guard l(p->m);
    if (!p->open) return false;
    auto frame = ParseXmFrame({data, length});
    // Frames the parser rejects only raise badItems.
    if (!frame) {
        ++p->stats.badItems;
        return false;
    }
    if (frame->kind == XmFrameKind::Audio) {
        // Audio bytes are counted even while sound is off.
        p->stats.audioBytesIn += frame->payload.size();
        if (p->sound && p->out && p->out->IsOpen() && !frame->payload.empty()) {
            // Each A-law byte decodes to one 16-bit sample, so pcm has as many entries as the
            // payload has bytes.
            std::vector<std::int16_t> pcm(frame->payload.size());
            G711::DecodeALaw(frame->payload.data(), frame->payload.size(), pcm.data());
            p->out->Write(pcm.data(), pcm.size());
        }
        return true;
    }
    // Every parsed picture is counted, but it reaches the video stream only while playing.
    ++p->stats.picturesIn;
    if (p->playing && p->video)
        p->video->Feed(frame->payload.data(), frame->payload.size(), frame->kind == XmFrameKind::KeyPicture,
                       p->pts++);
    return true;
}

bool H264Play::PlaySound(int port) {
    auto p = Find(port);
    if (!p) return false;
    std::lock_guard l(p->m);
    if (!p->playing) return false;
    // The output is created once and kept across StopSound, then reopened at 8000 Hz mono for the
    // G.711 audio.
    if (!p->out) p->out = CreateAudioOutput(options_.audioOutput);
    if (!p->out) return false;
    if (!p->out->IsOpen() && !p->out->Open(AudioFormat{8000, 1})) {
        LogLine("player port %d: no sound output: %s", port, p->out->LastError().c_str());
        return false;
    }
    p->sound = true;
    return true;
}

bool H264Play::StopSound(int port) {
    auto p = Find(port);
    if (!p) return false;
    std::lock_guard l(p->m);
    if (!p->sound) return false;
    p->sound = false;
    if (p->out) p->out->Close();
    return true;
}

bool H264Play::GetPictureSize(int port, int* width, int* height) {
    auto p = Find(port);
    if (!p || !width || !height) return false;
    std::lock_guard l(p->m);
    if (!p->video) return false;
    const FrameSize size = p->video->PictureSize();
    // Before the first decoded picture the size is empty, and the outputs are left untouched.
    if (size.Empty()) return false;
    *width = size.width;
    *height = size.height;
    return true;
}

bool H264Play::SetDisplayRegion(int port, int, const XmRect* rect, XmWindow, int enable) {
    auto p = Find(port);
    if (!p) return false;
    std::lock_guard l(p->m);
    auto surface = RegistryOf(options_).Find(p->window);
    if (!surface) return false;
    // The rectangle arrives as edges: left 10 and right 110 give width 100; without enable or a
    // rectangle, an empty PixelRect is set.
    if (enable && rect) {
        surface->SetSourceRect(
            PixelRect{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top});
    } else {
        surface->SetSourceRect(PixelRect{});
    }
    return true;
}

bool H264Play::SetColor(int port, int, int v1, int v2, int v3, int v4) {
    auto p = Find(port);
    if (!p) return false;
    std::lock_guard l(p->m);
    if (!p->playing) return false;
    // The engine draws pictures unadjusted; the values are kept for the colour panel.
    p->colour = {v1, v2, v3, v4};
    return true;
}

bool H264Play::GetColor(int port, int, int* v1, int* v2, int* v3, int* v4) {
    auto p = Find(port);
    if (!p || !v1 || !v2 || !v3 || !v4) return false;
    std::lock_guard l(p->m);
    if (!p->playing) return false;
    *v1 = p->colour[0];
    *v2 = p->colour[1];
    *v3 = p->colour[2];
    *v4 = p->colour[3];
    return true;
}

bool H264Play::CatchPicture(int port, const char* path, int) {
    auto p = Find(port);
    if (!p || !path || !*path) return false;
    std::lock_guard l(p->m);
    return p->video && p->video->Snapshot(path);
}

bool H264Play::StartCapture(CapturedAudioFunc func, int bitsPerSample, int sampleRate, int blockBytes,
                            void* user) {
    // Only 16-bit samples are accepted, and the block must be even because each sample takes two
    // bytes.
    if (!func || bitsPerSample != 16 || sampleRate <= 0 || blockBytes <= 0 || blockBytes % 2) return false;
    std::lock_guard l(captureMutex_);
    // A second StartCapture fails while one is running.
    if (capture_) return false;
    auto input = CreateAudioInput(options_.audioInput);
    if (!input) return false;
    // The sink gathers the backend's chunks into blocks of the asked size.
    auto pending = std::make_shared<std::vector<std::uint8_t>>();
    const std::size_t block = static_cast<std::size_t>(blockBytes);
    const bool started = input->Start(
        AudioFormat{sampleRate, 1}, [func, user, pending, block](const std::int16_t* samples, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                pending->push_back(static_cast<std::uint8_t>(samples[i] & 0xFF));
                pending->push_back(static_cast<std::uint8_t>((samples[i] >> 8) & 0xFF));
                if (pending->size() == block) {
                    func(pending->data(), static_cast<std::uint32_t>(block), user);
                    pending->clear();
                }
            }
        });
    if (!started) {
        LogLine("player: microphone capture failed: %s", input->LastError().c_str());
        return false;
    }
    // capture_ is set only after the backend started, so a failed start leaves the player free to
    // try again.
    capture_ = std::move(input);
    return true;
}

bool H264Play::StopCapture() {
    std::unique_ptr<AudioInput> input;
    {
        std::lock_guard l(captureMutex_);
        // The input is taken out under the mutex but stopped outside it.
        input = std::move(capture_);
    }
    if (!input) return false;
    input->Stop();
    return true;
}

H264Play::PortStats H264Play::Stats(int port) const {
    auto p = Find(port);
    if (!p) return {};
    std::lock_guard l(p->m);
    PortStats s = p->stats;
    // framesPresented comes from the live video stream; without one it keeps the stored value.
    if (p->video) s.framesPresented = p->video->GetStats().framesPresented;
    return s;
}

bool H264Play::WaitIdle(int port, std::chrono::milliseconds timeout) const {
    auto p = Find(port);
    if (!p) return false;
    std::lock_guard l(p->m);
    // A port without a video stream counts as idle at once.
    return !p->video || p->video->WaitIdle(timeout);
}

IH264Play& DefaultH264Play() {
    // A function-local static, built on first call and destroyed at process exit.
    static H264Play play;
    return play;
}

}  // namespace kv::xm
