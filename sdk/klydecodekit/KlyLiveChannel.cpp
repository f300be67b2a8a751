/*
 * Runs one channel's live stream on its own media connection. Open copies the request under the
 * lock, drops any earlier connection, then connects, logs in with the session's credentials and
 * starts the main or sub stream; the new client is kept only if the channel was not retired in the
 * meantime. Each received frame goes through OnStream: video becomes a media packet for the kit's
 * data callback and is fed to the VideoStream, and A-law audio is handed on as a packet when
 * enabled and decoded into the open sound output. mutex_ guards the request, client, window and
 * sound output, while the sound flags are atomics written before the lock is taken.
 */
#include "sdk/klydecodekit/KlyLiveChannel.h"

#include <cstring>

#include "media/SurfaceRegistry.h"
#include "media/audio/G711.h"
#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "sdk/klydecodekit/KlySession.h"
#include "wire/MediaPacket.h"

using kv::sim::Status;

// window_ starts as the request's window, and packet_ is sized once to the largest packet the
// layout allows; every OnVideo and OnAudio builds into that one buffer.
KlyLiveChannel::KlyLiveChannel(KlySession& session, const KlyRealPlayRequest& request)
    : session_(session),
      request_(request),
      window_(request.window),
      video_(std::make_unique<kv::VideoStream>(request.window)),
      packet_(kv::MediaPacketLayout::kMaxPacket) {}

// Retiring here ends the media connection and the sound output together with the channel.
KlyLiveChannel::~KlyLiveChannel() {
    Retire();
}

bool KlyLiveChannel::Open(std::string* error) {
    // The request is copied under the lock because connecting and logging in below run without it.
    KlyRealPlayRequest request;
    {
        std::lock_guard lock(mutex_);
        if (retired_) {
            *error = "channel closed";
            return false;
        }
        request = request_;
    }
    // Any earlier connection is dropped first, so a reopen after a stream type change never leaves
    // two streams running.
    Close();
    auto client = std::make_shared<kv::sim::SimClient>(session_.Options().timeouts);
    kv::sim::SimClient::Handlers handlers;
    // Holding only a weak pointer means a frame that arrives after the channel is gone is dropped.
    handlers.onStream = [weak = weak_from_this()](const kv::sim::StreamData& data) {
        if (auto self = weak.lock()) self->OnStream(data);
    };
    // The session's generation is read now, at opening, and handed back with the loss report.
    handlers.onLost = [this, generation = session_.Generation()] { session_.NotifyLost(generation); };
    client->SetHandlers(std::move(handlers));
    // The connection carries this channel's stream alone and its callbacks make no requests:
    // they run as each packet is read, with no hand-over to another thread per packet.
    client->SetStreamsOnReceiver(true);
    const _stDeviceLoginInfo& record = session_.Record();
    // This uses the request's own address and media port, not the session's control connection.
    if (client->Connect(FieldText(request.address), request.mediaPort) != Status::Ok) {
        *error = "no media connection: " + client->LastError();
        return false;
    }
    Status st =
        client->Login(session_.Family(), FieldText(record.userName), FieldText(record.password), nullptr);
    kv::sim::StreamStartReply reply;
    // Stream 1 selects the sub stream, and any other value selects the main stream.
    if (st == Status::Ok)
        st = client->StartStream(request.channel,
                                 request.stream == 1 ? kv::sim::StreamKind::Sub : kv::sim::StreamKind::Main,
                                 true, &reply);
    if (st != Status::Ok) {
        *error = std::string("stream refused: ") + kv::sim::StatusName(st);
        client->Close();
        return false;
    }
    std::lock_guard lock(mutex_);
    // Retire may have run while this was connecting. The new client is then closed instead of
    // kept, so a retired channel holds no connection.
    if (retired_) {
        client->Close();
        *error = "channel closed";
        return false;
    }
    client_ = std::move(client);
    streamId_ = reply.streamId;
    return true;
}

// The client is swapped out under the lock but released outside it. The receiving thread's OnAudio
// takes the same lock.
void KlyLiveChannel::Close() {
    std::shared_ptr<kv::sim::SimClient> client;
    {
        std::lock_guard lock(mutex_);
        client.swap(client_);
    }
    kv::sim::SimClient::Release(std::move(client));
}

// The flag is set before closing, so an Open that is mid-connect fails at its second check and
// discards its client.
void KlyLiveChannel::Retire() {
    {
        std::lock_guard lock(mutex_);
        retired_ = true;
    }
    Close();
    CloseSound();
}

// Open closes the current connection first. A failed reopen therefore leaves no stream running,
// but the new type stays stored.
bool KlyLiveChannel::SetStreamType(int stream, std::string* error) {
    {
        std::lock_guard lock(mutex_);
        request_.stream = static_cast<std::uint8_t>(stream);
    }
    return Open(error);
}

// The window is always stored but only applied to the picture while the channel is shown; a later
// Show applies it.
void KlyLiveChannel::ChangeWindow(kv::SurfaceId window) {
    bool shown;
    {
        std::lock_guard lock(mutex_);
        window_ = window;
        shown = shown_;
    }
    if (shown) video_->ChangeWindow(window);
}

void KlyLiveChannel::Show(bool visible) {
    kv::SurfaceId window;
    {
        std::lock_guard lock(mutex_);
        shown_ = visible;
        window = window_;
    }
    // Hiding hands window 0 to the video stream, and showing restores the stored window.
    video_->ChangeWindow(visible ? window : 0);
}

// This returns false when the window has no registered surface. For example, a rectangle {left 10,
// top 20, right 110, bottom 80} becomes a source of x 10, y 20, width 100, height 60.
bool KlyLiveChannel::SetSourceRect(const kv::DeviceRect* rect) {
    kv::SurfaceId window;
    {
        std::lock_guard lock(mutex_);
        window = window_;
    }
    auto surface = kv::SurfaceRegistry::Instance().Find(window);
    if (!surface) return false;
    // A null rectangle, or an empty one, shows the whole picture again.
    kv::PixelRect source;
    if (rect && rect->right > rect->left && rect->bottom > rect->top)
        source = {rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
    surface->SetSourceRect(source);
    return true;
}

bool KlyLiveChannel::GetSourceRect(kv::DeviceRect* rect) const {
    kv::SurfaceId window;
    {
        std::lock_guard lock(mutex_);
        window = window_;
    }
    auto surface = kv::SurfaceRegistry::Instance().Find(window);
    if (!surface) return false;
    kv::PixelRect source = surface->SourceRect();
    // With no source rectangle set, the whole decoded picture is reported. The x, y, width and
    // height are turned back into edges: x 10, width 100 gives left 10, right 110.
    if (source.Empty()) {
        const kv::FrameSize size = video_->PictureSize();
        source = {0, 0, size.width, size.height};
    }
    *rect = {source.x, source.y, source.x + source.width, source.y + source.height};
    return true;
}

bool KlyLiveChannel::Snapshot(const std::string& path) {
    return video_->Snapshot(path);
}

// If the output is already open, this returns true without switching backend. The output opens at
// 8000 Hz mono, and volume 65535 maps to 1.0, 32768 to about 0.5, and mute to 0.
bool KlyLiveChannel::OpenSound(const std::string& backend) {
    std::lock_guard lock(mutex_);
    if (sound_) return true;
    auto output = kv::CreateAudioOutput(backend);
    if (!output || !output->Open(kv::AudioFormat{8000, 1})) return false;
    output->SetVolume(mute_ ? 0.0 : volume_ / 65535.0);
    sound_ = std::move(output);
    return true;
}

void KlyLiveChannel::CloseSound() {
    std::unique_ptr<kv::AudioOutput> output;
    {
        std::lock_guard lock(mutex_);
        output.swap(sound_);
    }
    if (output) output->Close();
}

// The volume is stored even with no output open or while muted, so OpenSound and a later unmute
// use it.
void KlyLiveChannel::SetVolume(std::uint16_t volume) {
    volume_ = volume;
    std::lock_guard lock(mutex_);
    if (sound_ && !mute_) sound_->SetVolume(volume / 65535.0);
}

void KlyLiveChannel::SetMute(bool mute) {
    // Unmuting restores the stored volume, not full volume.
    mute_ = mute;
    std::lock_guard lock(mutex_);
    if (sound_) sound_->SetVolume(mute ? 0.0 : volume_ / 65535.0);
}

// Frames of any other codec are ignored.
void KlyLiveChannel::OnStream(const kv::sim::StreamData& data) {
    if (data.codec == kv::sim::Codec::H264 || data.codec == kv::sim::Codec::H265)
        OnVideo(data);
    else if (data.codec == kv::sim::Codec::G711A)
        OnAudio(data);
}

void KlyLiveChannel::OnVideo(const kv::sim::StreamData& data) {
    const auto* payload = reinterpret_cast<const std::uint8_t*>(data.data.data());
    // The time splits into whole seconds and milliseconds: timeMs 12345 gives 12 seconds and 345
    // ms.
    const std::uint64_t seconds = data.timeMs / 1000;
    const _stFrameHeader header = _stFrameHeader::Video(
        request_.channel, data.key ? kv::MediaPacketLayout::kKeyFrameType : kKlyDeltaFrameType,
        static_cast<std::uint32_t>(data.data.size()), static_cast<std::uint32_t>(seconds),
        static_cast<std::uint16_t>(data.timeMs % 1000));
    // A frame whose packet would pass 1 MiB is not handed on (it is still shown).
    const std::size_t length = kv::BuildVideoPacket(
        header, seconds, std::span<const std::uint8_t>(payload, data.data.size()), packet_);
    if (length > 0)
        session_.Kit().EmitData(session_.Id(), request_.channel, packet_.data(),
                                static_cast<std::uint32_t>(length));
    // The frame is fed to the picture even when no packet could be built for it.
    video_->Feed(payload, data.data.size(), data.key, static_cast<std::int64_t>(data.timeMs));
}

void KlyLiveChannel::OnAudio(const kv::sim::StreamData& data) {
    const auto* payload = reinterpret_cast<const std::uint8_t*>(data.data.data());
    // Audio packets reach the data callback only while the sound voice is switched on; local
    // playback does not depend on that flag.
    if (soundVoice_) {
        const std::uint64_t seconds = data.timeMs / 1000;
        const _stFrameHeader header = _stFrameHeader::Audio(
            request_.channel, static_cast<std::uint32_t>(data.data.size()),
            static_cast<std::uint32_t>(seconds), static_cast<std::uint16_t>(data.timeMs % 1000));
        const std::size_t length =
            kv::BuildAudioPacket(header, std::span<const std::uint8_t>(payload, data.data.size()), packet_);
        if (length > 0)
            session_.Kit().EmitData(session_.Id(), request_.channel, packet_.data(),
                                    static_cast<std::uint32_t>(length));
    }
    std::lock_guard lock(mutex_);
    if (!sound_) return;
    // A-law gives one 16-bit sample per input byte, so the sample buffer takes the payload's
    // length.
    pcm_.resize(data.data.size());
    kv::G711::DecodeALaw(payload, data.data.size(), pcm_.data());
    sound_->Write(pcm_.data(), pcm_.size());
}
