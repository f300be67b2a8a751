/*
 * Routes relayed platform messages by command. Video pieces go through the frame assembler to the
 * host's video player, and audio frames go to the host's audio player when their channel has a
 * window. Both kinds are then passed on as stream packets through Emit. One mutex guards the
 * assembler and the shared packet buffer, and atomic flags decide whether each path runs at all.
 */
#include "device/pltserver/PltRelayedMedia.h"

#include <cstring>

namespace kv {

std::optional<std::span<const std::uint8_t>> PltFrameAssembler::AddPiece(
    const _stFrameHeader& header, std::span<const std::uint8_t> piece) {
    // Piece 0 resets the count but not the buffer.
    if (header.pieceIndex == 0) filled_ = 0;
    // Piece 3 of 600 bytes lands at 3072 and ends at 3672; piece 199 is the last that starts
    // inside the 204800-byte buffer.
    const std::size_t offset = static_cast<std::size_t>(header.pieceIndex) * kPieceSize;
    if (piece.size() > kPieceSize || offset + piece.size() > kBufferSize) return std::nullopt;
    if (!piece.empty()) std::memcpy(buffer_.data() + offset, piece.data(), piece.size());
    filled_ += piece.size();
    // The filled count is trusted only as far as the buffer goes.
    if (filled_ != header.payloadLength || filled_ > kBufferSize) return std::nullopt;
    // Pieces 0 and 1 of 1024 and 476 bytes with payloadLength 1500 return a 1500-byte view of
    // buffer_, valid until the next AddPiece.
    return std::span<const std::uint8_t>(buffer_.data(), filled_);
}

void PltRelayedMedia::OnMessage(PltDeviceHost& host, std::uint16_t command,
                                const plt::MediaMessage& message) {
    if (command == plt::kRelayedVideo)
        OnVideoPiece(host, message);
    else if (command == plt::kRelayedAudio)
        OnAudioFrame(host, message);
}

void PltRelayedMedia::Emit(PltDeviceHost& host, const std::array<std::uint8_t, 5>& magic, std::uint32_t kind,
                           const plt::MediaMessage& message) {
    // Magic, a zero byte, the message's 24-byte header, the data from byte 30: no time field.
    const std::size_t length = MediaPacketLayout::kAudioPrefix + message.data.size();
    // The message is dropped when its packet would overflow packet_ or its raw header is not
    // exactly one _stFrameHeader.
    if (length > packet_.size() || message.headerBytes.size() != _stFrameHeader::kSize) return;
    std::memcpy(packet_.data(), magic.data(), magic.size());
    packet_[5] = 0;
    std::memcpy(packet_.data() + MediaPacketLayout::kHeaderOffset, message.headerBytes.data(),
                _stFrameHeader::kSize);
    if (!message.data.empty())
        std::memcpy(packet_.data() + MediaPacketLayout::kAudioPrefix, message.data.data(),
                    message.data.size());
    // The length has been checked against packet_'s size, so it fits the 32-bit count.
    host.PltEmitPacket(message.header.channel, kind, packet_.data(), static_cast<std::uint32_t>(length));
}

void PltRelayedMedia::OnVideoPiece(PltDeviceHost& host, const plt::MediaMessage& message) {
    if (!host.PltLoggedIn() || !relayedVideo_) return;
    std::lock_guard<std::mutex> l(mutex_);
    // A finished frame plays only while playing is allowed, yet every piece is emitted below,
    // complete frame or not.
    if (const auto frame = assembler_.AddPiece(message.header, message.data); frame && playAllowed_) {
        played_ = true;
        host.PltPlayVideoFrame(*frame);
    }
    Emit(host, MediaPacketLayout::kVideoMagic, kDataKindVideo, message);
}

void PltRelayedMedia::OnAudioFrame(PltDeviceHost& host, const plt::MediaMessage& message) {
    const int channel = message.header.channel;
    // Channels from kAudioChannels up are not relayed.
    if (!host.PltLoggedIn() || !talkStarted_ || channel >= kAudioChannels) return;
    std::lock_guard<std::mutex> l(mutex_);
    // Audio plays only on a channel for which the host reports a window.
    if (host.PltChannelWindow(channel) != 0 && playAllowed_) {
        played_ = true;
        host.PltPlayAudioFrame(message.data);
    }
    Emit(host, MediaPacketLayout::kAudioMagic, kDataKindAudio, message);
}

}  // namespace kv
