/*
 * Keeps a table of numbered ports, each with a PortSurface registered in SurfaceRegistry and at
 * most one FilePlayer or StreamPlayer. Every call looks its port up by number, through Find or
 * through Use, which also refuses calls made from inside the port's own picture callback. Calls
 * then work on shared_ptr copies taken under the port's mutex, so players can be closed outside
 * it. A failure stores a per-port error code that LastError reports and returns 0. Opening a file
 * builds a FileInfo of non-decreasing picture times, which serves positions, seeks, times and
 * StampMs.
 */
#include "sdk/vendorplay/VendorPlayer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "media/SurfaceRegistry.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "playlib/FilePlayer.h"
#include "playlib/PlayNoticeRouter.h"
#include "playlib/PlayTimeline.h"
#include "playlib/StreamPlayer.h"
#include "record/RecordFileHeader.h"
#include "sdk/vendorplay/PictureEncoder.h"
#include "sdk/vendorplay/WindowSink.h"

namespace kv::vendorplay {
namespace {

// The message the suite's play library posts to a port's own surface at the end of its file.
constexpr std::uint32_t kEndNotice = 0x8000;

// What the callbacks and the time calls need of an open file; fixed once the file is open.
struct FileInfo {
    // Indexed by picture number; never negative and never decreasing, so lower_bound can search
    // it.
    std::vector<std::int64_t> ms;  // picture times from the first picture
    int fps = 0;
};

// Seconds as the libraries answer them: a file's times may span more than an int holds.
int Seconds(std::int64_t seconds) {
    // Only the upper end is clamped: 3,000,000,000 seconds gives INT_MAX, while smaller values
    // pass unchanged.
    return static_cast<int>(std::min<std::int64_t>(seconds, INT_MAX));
}

int ToEngineVolume(std::uint16_t volume) {
    // Maps 0..0xFFFF linearly onto 0..kMaxVolume, rounding down, so 0xFFFF gives kMaxVolume
    // exactly; the 64-bit product keeps the multiplication from overflowing.
    return static_cast<int>(static_cast<std::int64_t>(volume) * PlayAudio::kMaxVolume / 0xFFFF);
}

}  // namespace

// One open port: its id is its key in ports_, and its surface is the one registered under
// surfaceId.
struct VendorPlayer::Port {
    int id = 0;
    std::shared_ptr<PortSurface> surface = std::make_shared<PortSurface>();
    SurfaceId surfaceId = 0;

    std::mutex m;  // the fields below; never held while a player is closed
    std::shared_ptr<FilePlayer> file;
    std::shared_ptr<StreamPlayer> stream;
    std::shared_ptr<const FileInfo> info;
    // The handle last given to Play, compared so the window sink is rebuilt only when the handle
    // changes.
    void* window = nullptr;
    // Full volume by default; kept across players and applied to each new one when it opens.
    std::uint16_t volume = 0xFFFF;
    bool soundOn = false;
    int streamMode = 0;
    int displayBuffers = 15;
    int audioCompress = 0;
    std::shared_ptr<WindowSink> endWindow;
    std::uint32_t endMessage = 0;
    // Zero means no source callback is called from InputData.
    std::uint32_t threshold = 0;
    // The stream's PlayTime at the first InputData that saw a non-zero one; zero means not yet
    // taken.
    std::uint32_t firstStreamTime = 0;

    sim::CallbackSlot<EndCallback> fileEnd;
    sim::CallbackSlot<SourceCallback> source;

    // A file wins over a stream; the open calls close any player first, so normally only one is
    // set.
    std::shared_ptr<PlayPort> Player() {
        std::lock_guard<std::mutex> l(m);
        if (file) return file;
        return stream;
    }
    std::shared_ptr<FilePlayer> File() {
        std::lock_guard<std::mutex> l(m);
        return file;
    }
    std::shared_ptr<StreamPlayer> Stream() {
        std::lock_guard<std::mutex> l(m);
        return stream;
    }
    std::shared_ptr<const FileInfo> Info() {
        std::lock_guard<std::mutex> l(m);
        return info;
    }
};

VendorPlayer::VendorPlayer() = default;

// The table is swapped out under m_, and the players are closed outside it, since closing waits
// for callbacks.
VendorPlayer::~VendorPlayer() {
    std::map<int, std::shared_ptr<Port>> ports;
    {
        std::lock_guard<std::mutex> l(m_);
        ports.swap(ports_);
    }
    for (auto& [id, p] : ports)
        ClosePlayers(*p);
}

// Writes errors_ directly, because SetError takes m_, which is already held here.
std::shared_ptr<VendorPlayer::Port> VendorPlayer::Find(int port) {
    std::lock_guard<std::mutex> l(m_);
    auto it = ports_.find(port);
    if (it == ports_.end()) {
        errors_[port] = kErrPort;
        return nullptr;
    }
    return it->second;
}

// For calls that may wait on the picture being shown. From this port's own callback they fail with
// kErrInCallback instead of waiting on themselves.
std::shared_ptr<VendorPlayer::Port> VendorPlayer::Use(int port) {
    std::shared_ptr<Port> p = Find(port);
    if (p && PortSurface::InCallback(p->surface.get())) {
        SetError(port, kErrInCallback);
        return nullptr;
    }
    return p;
}

void VendorPlayer::SetError(int port, int error) {
    std::lock_guard<std::mutex> l(m_);
    if (error == kErrNone) {
        errors_.erase(port);
        return;
    }
    // A caller hammering unknown port numbers must not grow the table without end.
    if (errors_.size() > static_cast<std::size_t>(kMaxPorts) * 4) errors_.clear();
    errors_[port] = error;
}

// Always returns 0, so a caller can fail with return Fail(...).
int VendorPlayer::Fail(int port, int error) {
    SetError(port, error);
    return 0;
}

int VendorPlayer::Reject(int port) {
    return Fail(port, kErrParameter);
}

int VendorPlayer::LastError(int port) {
    std::lock_guard<std::mutex> l(m_);
    auto it = errors_.find(port);
    return it == errors_.end() ? kErrNone : it->second;
}

// Takes the lowest free number: with 0, 1 and 3 in use the new port gets 2. When all kMaxPorts are
// taken it returns 0 without recording an error.
int VendorPlayer::GetPort(int* port) {
    if (!port) return 0;
    auto p = std::make_shared<Port>();
    {
        std::lock_guard<std::mutex> l(m_);
        int id = 0;
        while (id < kMaxPorts && ports_.count(id) != 0)
            ++id;
        if (id == kMaxPorts) return 0;
        p->id = id;
        ports_[id] = p;
        errors_.erase(id);
    }
    p->surfaceId = SurfaceRegistry::Instance().Register(p->surface);
    std::weak_ptr<Port> weak = p;
    // The receiver holds only a weak_ptr, so the router does not keep a freed port alive; after
    // FreePort the lock fails and the notice is dropped. The file-end callback runs before the
    // window message, which carries the port id.
    PlayNoticeRouter::Instance().SetReceiver(p->surfaceId, [weak](const PlayNotice& notice) {
        std::shared_ptr<Port> q = weak.lock();
        if (!q || notice.message != kEndNotice) return;
        q->fileEnd.Invoke([](const EndCallback& cb) { cb(); });
        std::shared_ptr<WindowSink> window;
        std::uint32_t message;
        {
            std::lock_guard<std::mutex> l(q->m);
            window = q->endWindow;
            message = q->endMessage;
        }
        if (window) window->Post(message, q->id);
    });
    *port = p->id;
    return 1;
}

// Moving the players out under the lock leaves the port empty at once for other threads; the time
// table and the sound flag are cleared with them.
void VendorPlayer::ClosePlayers(Port& p) {
    std::shared_ptr<FilePlayer> file;
    std::shared_ptr<StreamPlayer> stream;
    {
        std::lock_guard<std::mutex> l(p.m);
        file = std::move(p.file);
        stream = std::move(p.stream);
        p.info.reset();
        p.soundOn = false;
    }
    // Outside the port's lock: closing waits for the picture callbacks, which read it.
    if (file) file->Close();
    if (stream) stream->Close();
}

// Use keeps a callback from freeing its own port. The port leaves the table first, so new calls
// fail with kErrPort while the players close. Its stored error is dropped at the end.
int VendorPlayer::FreePort(int port) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    {
        std::lock_guard<std::mutex> l(m_);
        ports_.erase(port);
    }
    ClosePlayers(*p);
    PlayNoticeRouter::Instance().SetReceiver(p->surfaceId, nullptr);
    SurfaceRegistry::Instance().Unregister(p->surfaceId);
    // No callback of the port runs once it is freed (but the one this call comes from).
    p->fileEnd.Clear();
    p->source.Clear();
    p->surface->SetDisplay(nullptr);
    p->surface->SetRgbDecoded(nullptr);
    p->surface->SetDecoded(nullptr);
    p->surface->SetWindow(nullptr);
    SetError(port, kErrNone);
    return 1;
}

// Frees the ports found at the start, continuing past failures; returns 0 if any port failed to
// free.
int VendorPlayer::FreeAllPorts() {
    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> l(m_);
        for (auto& [id, p] : ports_)
            ids.push_back(id);
    }
    int freed = 1;
    for (int id : ids)
        if (!FreePort(id)) freed = 0;
    return freed;
}

int VendorPlayer::OpenFile(int port, const char* path) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    if (!path || !*path) return Fail(port, kErrParameter);
    // Any player already open is closed before the new file is tried, so a failed open leaves the
    // port empty.
    ClosePlayers(*p);
    std::string error;
    std::shared_ptr<FilePlayer> file = FilePlayer::Open(port, p->surfaceId, path, Clock::System(), &error);
    if (!file) {
        LogLine("vendor play library: %s", error.c_str());
        return Fail(port, kErrOpen);
    }
    // The times of every picture, for positions, frame numbers and callback stamps.
    auto info = std::make_shared<FileInfo>();
    const PlayTimeline& timeline = file->Timeline();
    info->fps = timeline.FramesPerSecond();
    // A device's clock may step back inside a file: a picture never comes before the one shown
    // ahead of it, so positions, lengths and seeks see a time that only grows.
    info->ms.reserve(timeline.Size());
    for (const PlayFrame& f : timeline.Frames())
        info->ms.push_back(std::max(f.ptsMs - timeline.FirstMs(), info->ms.empty() ? 0 : info->ms.back()));
    // The end notice goes to this port's surface id with kEndNotice, which the receiver set in
    // GetPort waits for.
    file->SetFileEndMsg(p->surfaceId, kEndNotice);
    {
        std::lock_guard<std::mutex> l(p->m);
        // Volume is read and the player published under the same lock, so a SetVolume running
        // meanwhile either sees the new player or has already set the volume read here.
        file->Audio().SetVolume(ToEngineVolume(p->volume));
        p->file = file;
        p->info = std::move(info);
    }
    SetError(port, kErrNone);
    return 1;
}

int VendorPlayer::CloseFile(int port) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    // An open stream counts as wrong order here, just like no player at all.
    if (!p->File()) return Fail(port, kErrOrder);
    ClosePlayers(*p);
    return 1;
}

int VendorPlayer::OpenStream(int port, const std::uint8_t* header, int length) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    // A zero length is allowed with a null header and opens a stream with no header.
    if (length < 0 || (length > 0 && !header)) return Fail(port, kErrParameter);
    // A recording's own header may come first; anything else is no stream of ours.
    if (length > 0 && !_stRecordFileHeader::HasMagic(header, static_cast<std::size_t>(length)))
        return Fail(port, kErrParameter);
    ClosePlayers(*p);
    auto stream = std::make_shared<StreamPlayer>(port, p->surfaceId);
    {
        std::lock_guard<std::mutex> l(p->m);
        stream->Audio().SetVolume(ToEngineVolume(p->volume));
        // Nothing is shown before Play.
        stream->Pause(true);
        p->stream = stream;
        p->firstStreamTime = 0;
    }
    SetError(port, kErrNone);
    return 1;
}

// A zero length is accepted and passed on; a rejected input is reported as kErrOrder.
int VendorPlayer::InputData(int port, const std::uint8_t* data, int length) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    if (length < 0 || (length > 0 && !data)) return Fail(port, kErrParameter);
    std::shared_ptr<StreamPlayer> stream = p->Stream();
    if (!stream) return Fail(port, kErrOrder);
    if (!stream->InputData(data, static_cast<std::size_t>(length))) return Fail(port, kErrOrder);
    std::uint32_t threshold;
    {
        std::lock_guard<std::mutex> l(p->m);
        threshold = p->threshold;
        if (p->firstStreamTime == 0) p->firstStreamTime = static_cast<std::uint32_t>(stream->PlayTime());
    }
    // Whole packets go to the decoder at once: nothing waits once the data is taken in.
    if (threshold > 0) p->source.Invoke([](const SourceCallback& cb) { cb(0); });
    return 1;
}

int VendorPlayer::CloseStream(int port) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    if (!p->Stream()) return Fail(port, kErrOrder);
    ClosePlayers(*p);
    return 1;
}

// Only a changed handle rebuilds the window sink, so repeated Play calls with the same window
// leave the surface untouched.
int VendorPlayer::Play(int port, void* window) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    std::shared_ptr<PlayPort> player = p->Player();
    if (!player) return Fail(port, kErrOrder);
    bool changed;
    {
        std::lock_guard<std::mutex> l(p->m);
        changed = p->window != window;
        p->window = window;
    }
    if (changed) p->surface->SetWindow(WindowSink::ForHandle(window));
    if (!player->Play()) return Fail(port, kErrOrder);
    return 1;
}

// A stream has no stop, so it is paused; the players' own results are returned without recording
// an error.
int VendorPlayer::Stop(int port) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    if (std::shared_ptr<FilePlayer> file = p->File()) return file->Stop();
    if (std::shared_ptr<StreamPlayer> stream = p->Stream()) return stream->Pause(true);
    return Fail(port, kErrOrder);
}

int VendorPlayer::Pause(int port, bool pause) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    std::shared_ptr<PlayPort> player = p->Player();
    if (!player) return Fail(port, kErrOrder);
    return player->Pause(pause);
}

int VendorPlayer::StepSpeed(int port, int delta) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    std::shared_ptr<FilePlayer> file = p->File();
    if (!file) return Fail(port, kErrOrder);
    return file->StepSpeed(delta);
}

// The level range is checked before the port's player, so a bad level fails with kErrParameter
// even with nothing open.
int VendorPlayer::SetSpeed(int port, int level) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    if (level < FilePlayer::kMinLevel || level > FilePlayer::kMaxLevel) return Fail(port, kErrParameter);
    std::shared_ptr<FilePlayer> file = p->File();
    if (!file) return Fail(port, kErrOrder);
    return file->SetSpeedLevel(level);
}

int VendorPlayer::OneByOne(int port) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    std::shared_ptr<FilePlayer> file = p->File();
    if (!file) return Fail(port, kErrOrder);
    return file->OneByOne();
}

int VendorPlayer::OneByOneBack(int port) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    std::shared_ptr<FilePlayer> file = p->File();
    if (!file) return Fail(port, kErrOrder);
    return file->OneByOneBack();
}

int VendorPlayer::SetPos(int port, float pos) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    // Written as a negation so that NaN is rejected too.
    if (!(pos >= 0.0f && pos <= 1.0f)) return Fail(port, kErrParameter);
    std::shared_ptr<FilePlayer> file = p->File();
    std::shared_ptr<const FileInfo> info = p->Info();
    if (!file || !info || info->ms.empty()) return Fail(port, kErrOrder);
    // Example: with times 0, 40, 80, 120 ms, pos 0.5 gives t = 60, and lower_bound picks picture 2
    // at 80 ms.
    const auto t = static_cast<std::int64_t>(std::llround(static_cast<double>(info->ms.back()) * pos));
    const auto it = std::lower_bound(info->ms.begin(), info->ms.end(), t);
    const std::size_t frame =
        it == info->ms.end() ? info->ms.size() - 1 : static_cast<std::size_t>(it - info->ms.begin());
    return file->ShowFrame(frame);
}

int VendorPlayer::SetPlayedTimeMs(int port, int ms) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    if (ms < 0) return Fail(port, kErrParameter);
    std::shared_ptr<FilePlayer> file = p->File();
    std::shared_ptr<const FileInfo> info = p->Info();
    if (!file || !info || info->ms.empty()) return Fail(port, kErrOrder);
    // Example: with times 0, 40, 80 ms, 50 picks picture 2, while 100 runs past the end and shows
    // the last picture with the extra flag set.
    const auto it = std::lower_bound(info->ms.begin(), info->ms.end(), static_cast<std::int64_t>(ms));
    if (it == info->ms.end()) return file->ShowFrame(info->ms.size() - 1, true);
    return file->ShowFrame(static_cast<std::size_t>(it - info->ms.begin()));
}

// Uses Find rather than Use, so it also works from inside the port's callbacks.
float VendorPlayer::GetPos(int port) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0.0f;
    std::shared_ptr<FilePlayer> file = p->File();
    std::shared_ptr<const FileInfo> info = p->Info();
    if (!file || !info || info->ms.empty()) return 0.0f;
    if (file->Ended()) return 1.0f;
    const long shown = file->ShownFrame();
    // Before any picture is shown, or when the last time is 0 (nothing to divide by), the position
    // is 0.
    if (shown < 0 || info->ms.back() <= 0) return 0.0f;
    // Example: picture at 80 ms with a last time of 120 ms gives about 0.667.
    return static_cast<float>(static_cast<double>(info->ms[static_cast<std::size_t>(shown)]) /
                              static_cast<double>(info->ms.back()));
}

int VendorPlayer::FileTime(int port) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::shared_ptr<const FileInfo> info = p->Info();
    if (!info || info->ms.empty()) return Fail(port, kErrOrder);
    // The last picture lasts one frame time too.
    const std::int64_t duration = info->ms.back() + 1000 / std::max(info->fps, 1);
    // Rounds up to whole seconds, so 10000 ms gives 10 and 10001 ms gives 11.
    return Seconds((duration + 999) / 1000);
}

int VendorPlayer::PlayedTime(int port) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::shared_ptr<FilePlayer> file = p->File();
    std::shared_ptr<const FileInfo> info = p->Info();
    if (!file || !info) return Fail(port, kErrOrder);
    const long shown = file->ShownFrame();
    if (shown < 0) return 0;
    // Rounds down to whole seconds.
    return Seconds(info->ms[static_cast<std::size_t>(shown)] / 1000);
}

int VendorPlayer::TotalFrames(int port) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::shared_ptr<const FileInfo> info = p->Info();
    if (!info) return Fail(port, kErrOrder);
    return static_cast<int>(info->ms.size());
}

int VendorPlayer::PlayedFrames(int port) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::shared_ptr<FilePlayer> file = p->File();
    if (!file) return Fail(port, kErrOrder);
    // Counts the shown picture itself, so a ShownFrame of -1 gives 0.
    return static_cast<int>(file->ShownFrame() + 1);
}

int VendorPlayer::CurrentFrame(int port) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::shared_ptr<FilePlayer> file = p->File();
    if (!file) return Fail(port, kErrOrder);
    // Clamped at 0 before any picture is shown.
    return static_cast<int>(std::max(file->ShownFrame(), 0L));
}

int VendorPlayer::FrameRate(int port) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::shared_ptr<const FileInfo> info = p->Info();
    // A stream tells no frame rate.
    return info ? info->fps : 0;
}

// Uses Use because capturing a stream's picture below may wait on decoding.
int VendorPlayer::PictureSize(int port, int* width, int* height) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    if (!width || !height) return Fail(port, kErrParameter);
    FrameSize size;
    if (std::shared_ptr<FilePlayer> file = p->File())
        size = file->PictureSize();
    else if (std::shared_ptr<StreamPlayer> stream = p->Stream()) {
        size = stream->PictureSize();
        // Out of sight a stream decodes only when asked for its picture.
        if (size.Empty()) {
            if (VideoFramePtr frame = stream->CaptureFrame()) size = frame->picture;
        }
    } else
        return Fail(port, kErrOrder);
    if (size.Empty()) return Fail(port, kErrNoPicture);
    *width = size.width;
    *height = size.height;
    return 1;
}

// The volume is stored even with no player open, and every later open applies it; the player is
// picked under the lock but set outside it.
int VendorPlayer::SetVolume(int port, std::uint16_t volume) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::shared_ptr<PlayPort> player;
    {
        std::lock_guard<std::mutex> l(p->m);
        p->volume = volume;
        if (p->file)
            player = p->file;
        else
            player = p->stream;
    }
    if (player) player->Audio().SetVolume(ToEngineVolume(volume));
    return 1;
}

int VendorPlayer::GetVolume(int port, std::uint16_t* volume) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    if (!volume) return Fail(port, kErrParameter);
    std::lock_guard<std::mutex> l(p->m);
    *volume = p->volume;
    return 1;
}

// The other ports are listed before this port is checked, and they are silenced only once it is
// known to exist. If it has no player, they stay silenced and the call fails with kErrOrder.
int VendorPlayer::PlaySound(int port) {
    // Only one port sounds at a time; PlaySoundShare of the libraries lets several.
    std::vector<std::shared_ptr<Port>> others;
    {
        std::lock_guard<std::mutex> l(m_);
        for (auto& [id, q] : ports_)
            if (id != port) others.push_back(q);
    }
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    for (auto& q : others)
        if (std::shared_ptr<PlayPort> player = q->Player()) player->Audio().Stop();
    return PlaySoundShare(port);
}

int VendorPlayer::PlaySoundShare(int port) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::shared_ptr<PlayPort> player = p->Player();
    if (!player) return Fail(port, kErrOrder);
    // A failure to start the audio is kept as kErrNoSound.
    if (!player->Audio().Start()) return Fail(port, kErrNoSound);
    return 1;
}

int VendorPlayer::StopSound(int port) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    // Succeeds even with no player open.
    if (std::shared_ptr<PlayPort> player = p->Player()) player->Audio().Stop();
    return 1;
}

int VendorPlayer::StopAllSound() {
    std::vector<std::shared_ptr<Port>> all;
    {
        std::lock_guard<std::mutex> l(m_);
        for (auto& [id, q] : ports_)
            all.push_back(q);
    }
    for (auto& q : all)
        if (std::shared_ptr<PlayPort> player = q->Player()) player->Audio().Stop();
    return 1;
}

int VendorPlayer::SetStreamMode(int port, int mode) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    // Only 0 and 1 are accepted.
    if (mode != 0 && mode != 1) return Fail(port, kErrParameter);
    std::lock_guard<std::mutex> l(p->m);
    p->streamMode = mode;
    return 1;
}

int VendorPlayer::GetStreamMode(int port, int* mode) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    if (!mode) return Fail(port, kErrParameter);
    std::lock_guard<std::mutex> l(p->m);
    *mode = p->streamMode;
    return 1;
}

int VendorPlayer::SetDisplayBuffers(int port, int count) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    // Accepted range is 1 to 50; the default is 15.
    if (count < 1 || count > 50) return Fail(port, kErrParameter);
    std::lock_guard<std::mutex> l(p->m);
    p->displayBuffers = count;
    return 1;
}

int VendorPlayer::GetDisplayBuffers(int port) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::lock_guard<std::mutex> l(p->m);
    return p->displayBuffers;
}

int VendorPlayer::SetAudioCompress(int port, int value) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::lock_guard<std::mutex> l(p->m);
    // Any value is stored as given.
    p->audioCompress = value;
    return 1;
}

namespace {

// The file player is asked first.
VideoFramePtr ShownPicture(const std::shared_ptr<FilePlayer>& file,
                           const std::shared_ptr<StreamPlayer>& stream) {
    if (file) return file->CaptureFrame();
    if (stream) return stream->CaptureFrame();
    return nullptr;
}

std::vector<std::uint8_t> Encode(const VideoFrame& frame, PictureFormat format) {
    // JPEG uses the encoder's default quality of 90; every other format gives BMP.
    return format == PictureFormat::Jpeg ? PictureEncoder::Jpeg(frame) : PictureEncoder::Bmp(frame);
}

}  // namespace

int VendorPlayer::CaptureFile(int port, const char* path, PictureFormat format) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    if (!path || !*path) return Fail(port, kErrParameter);
    if (!p->Player()) return Fail(port, kErrOrder);
    VideoFramePtr frame = ShownPicture(p->File(), p->Stream());
    if (!frame) return Fail(port, kErrNoPicture);
    const std::vector<std::uint8_t> bytes = Encode(*frame, format);
    // An encoder that produces nothing counts as having no picture.
    if (bytes.empty()) return Fail(port, kErrNoPicture);
    if (!WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return Fail(port, kErrWrite);
    return 1;
}

// *used is set before the size check, so a caller with too small a buffer learns the size it
// needs. Example: a 5000-byte picture and a 4096-byte buffer give used = 5000 and kErrBufferSmall,
// with nothing copied.
int VendorPlayer::CaptureBuffer(int port, PictureFormat format, std::uint8_t* buffer, std::uint32_t size,
                                std::uint32_t* used) {
    std::shared_ptr<Port> p = Use(port);
    if (!p) return 0;
    if (!buffer || !used) return Fail(port, kErrParameter);
    if (!p->Player()) return Fail(port, kErrOrder);
    VideoFramePtr frame = ShownPicture(p->File(), p->Stream());
    if (!frame) return Fail(port, kErrNoPicture);
    const std::vector<std::uint8_t> bytes = Encode(*frame, format);
    if (bytes.empty()) return Fail(port, kErrNoPicture);
    *used = static_cast<std::uint32_t>(bytes.size());
    if (bytes.size() > size) return Fail(port, kErrBufferSmall);
    std::memcpy(buffer, bytes.data(), bytes.size());
    return 1;
}

int VendorPlayer::SetFileEndMsg(int port, void* window, std::uint32_t message) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::shared_ptr<WindowSink> sink = WindowSink::ForHandle(window);
    // A non-null handle that ForHandle cannot resolve is rejected, leaving the old settings in
    // place.
    if (window && !sink) return Fail(port, kErrParameter);
    std::lock_guard<std::mutex> l(p->m);
    p->endWindow = std::move(sink);
    p->endMessage = message;
    return 1;
}

int VendorPlayer::SetFileEnd(int port, EndCallback cb) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    p->fileEnd.Set(std::move(cb));
    return 1;
}

int VendorPlayer::SetDisplay(int port, RgbCallback cb) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    p->surface->SetDisplay(std::move(cb));
    return 1;
}

int VendorPlayer::SetRgbDecoded(int port, RgbCallback cb) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    p->surface->SetRgbDecoded(std::move(cb));
    return 1;
}

int VendorPlayer::SetDecoded(int port, YuvCallback cb) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    p->surface->SetDecoded(std::move(cb));
    return 1;
}

int VendorPlayer::SetSourceBuffer(int port, std::uint32_t threshold, SourceCallback cb) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    {
        std::lock_guard<std::mutex> l(p->m);
        // An empty callback forces the threshold to 0, so InputData then skips the source
        // callback; any non-zero threshold only switches it on.
        p->threshold = cb ? threshold : 0;
    }
    p->source.Set(std::move(cb));
    return 1;
}

// Under the lock it copies the file info, the stream and the first stream time, then computes the
// stamp outside the lock.
std::int64_t VendorPlayer::StampMs(int port, std::int64_t pts) {
    std::shared_ptr<Port> p = Find(port);
    if (!p) return 0;
    std::shared_ptr<const FileInfo> info;
    std::shared_ptr<StreamPlayer> stream;
    std::uint32_t first;
    {
        std::lock_guard<std::mutex> l(p->m);
        info = p->info;
        stream = p->stream;
        first = p->firstStreamTime;
    }
    // For a file, pts is a picture number: its time from the table, or 0 when it is out of range.
    if (info)
        return pts >= 0 && static_cast<std::size_t>(pts) < info->ms.size()
                   ? info->ms[static_cast<std::size_t>(pts)]
                   : 0;
    // Stream packets carry whole seconds.
    if (stream && first != 0) return (stream->PlayTime() - first) * 1000;
    // No player, or a stream before its first timed input, gives 0.
    return 0;
}

}  // namespace kv::vendorplay
