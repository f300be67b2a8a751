#pragma once
// Relayed media of one platform device: video frames arrive in pieces of at most 1024 bytes and
// are put together in a 200-piece frame buffer for the video player; every piece and every
// audio frame is also handed on as a stream packet without a time field. Called on the platform
// client's receive thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "device/pltserver/PltDeviceHost.h"
#include "device/pltserver/PltProtocol.h"
#include "wire/MediaPacket.h"

namespace kv {

// Reassembles one video frame from its pieces: piece i lands at i × 1024.
class PltFrameAssembler {
public:
    static constexpr std::size_t kPieceSize = 1024;
    static constexpr std::size_t kBufferSize = 200 * kPieceSize;

    // Piece 0 starts a new frame. A piece that would not fit the buffer is dropped. Returns
    // the frame when the bytes filled reach the header's frame length.
    std::optional<std::span<const std::uint8_t>> AddPiece(const _stFrameHeader& header,
                                                          std::span<const std::uint8_t> piece);
    std::size_t Filled() const { return filled_; }

private:
    std::array<std::uint8_t, kBufferSize> buffer_{};
    std::size_t filled_ = 0;
};

class PltRelayedMedia {
public:
    // Audio is relayed for these channels only.
    static constexpr int kAudioChannels = 4;

    void OnMessage(PltDeviceHost& host, std::uint16_t command, const plt::MediaMessage& message);

    // Relayed video on (off at construction), platform talk started, playing allowed (on),
    // something played.
    void SetRelayedVideo(bool on) { relayedVideo_ = on; }
    bool RelayedVideo() const { return relayedVideo_; }
    void SetTalkStarted(bool on) { talkStarted_ = on; }
    bool TalkStarted() const { return talkStarted_; }
    void SetPlayAllowed(bool on) { playAllowed_ = on; }
    bool PlayAllowed() const { return playAllowed_; }
    bool Played() const { return played_; }

private:
    void OnVideoPiece(PltDeviceHost& host, const plt::MediaMessage& message);
    void OnAudioFrame(PltDeviceHost& host, const plt::MediaMessage& message);
    void Emit(PltDeviceHost& host, const std::array<std::uint8_t, 5>& magic, std::uint32_t kind,
              const plt::MediaMessage& message);

    std::mutex mutex_;
    PltFrameAssembler assembler_;
    std::array<std::uint8_t, MediaPacketLayout::kAudioPrefix + plt::kMaxPayload> packet_{};
    std::atomic<bool> relayedVideo_{false};
    std::atomic<bool> talkStarted_{false};
    std::atomic<bool> playAllowed_{true};
    std::atomic<bool> played_{false};
};

}  // namespace kv
