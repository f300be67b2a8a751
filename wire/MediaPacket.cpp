/*
 * Builds and parses stream packets: a five-byte magic, a zero byte, the 24-byte frame header
 * written through the layout codec, an 8-byte little-endian time for timed video, and then the
 * payload. The header factories fill the fields each adapter sets. Build serves both packet
 * builders and differs only in the time field. ParseMediaPacket picks the packet form by comparing
 * the header's payload length with the bytes after each prefix.
 */
#include "wire/MediaPacket.h"

#include <algorithm>

#include "wire/LayoutCodec.h"

_stFrameHeader _stFrameHeader::Video(std::uint8_t channel, std::uint8_t frameType,
                                     std::uint32_t payloadLength, std::uint32_t time,
                                     std::uint16_t subSecond) {
    _stFrameHeader h;
    h.channel = channel;
    h.frameType = frameType;
    // The video form sets stream kind 3 and video flag 1. It leaves piece index 0, so frame type 7
    // passes IsKeyFrameMark.
    h.streamKind = 3;
    h.videoFlag = 1;
    h.payloadLength = payloadLength;
    h.time = time;
    h.subSecond = subSecond;
    // Only the low 16 bits are kept, so a 70000-byte payload stores 4464 here.
    h.payloadLength16 = static_cast<std::uint16_t>(payloadLength);
    return h;
}

_stFrameHeader _stFrameHeader::Audio(std::uint8_t channel, std::uint32_t payloadLength, std::uint32_t time,
                                     std::uint16_t subSecond) {
    // Audio keeps stream kind and video flag at 0.
    _stFrameHeader h;
    h.channel = channel;
    h.frameType = 1;
    h.payloadLength = payloadLength;
    h.time = time;
    h.subSecond = subSecond;
    h.payloadLength16 = static_cast<std::uint16_t>(payloadLength);
    return h;
}

namespace kv {

namespace {

using L = MediaPacketLayout;

std::size_t Build(const std::array<std::uint8_t, 5>& magic, const _stFrameHeader& header,
                  const std::uint64_t* time, std::span<const std::uint8_t> payload,
                  std::span<std::uint8_t> out) {
    const std::size_t prefix = time ? L::kVideoPrefix : L::kAudioPrefix;
    // Subtracting the prefix from the limit avoids overflow. A video payload may be at most
    // 1048576 - 38 = 1048538 bytes.
    if (payload.size() > L::kMaxPacket - prefix) return 0;
    const std::size_t total = prefix + payload.size();
    if (total > out.size()) return 0;
    std::copy(magic.begin(), magic.end(), out.begin());
    // Byte 5 must be zero; ParseMediaPacket refuses any other value.
    out[5] = 0;
    EncodeLayout(header, out.subspan(L::kHeaderOffset, _stFrameHeader::kSize));
    if (time) {
        LayoutWriter w(out.subspan(L::kTimeOffset, 8));
        w.Field(0, *time);
    }
    std::copy(payload.begin(), payload.end(), out.begin() + static_cast<std::ptrdiff_t>(prefix));
    return total;
}

}  // namespace

std::size_t BuildVideoPacket(const _stFrameHeader& header, std::uint64_t time,
                             std::span<const std::uint8_t> payload, std::span<std::uint8_t> out) {
    return Build(L::kVideoMagic, header, &time, payload, out);
}

std::size_t BuildAudioPacket(const _stFrameHeader& header, std::span<const std::uint8_t> payload,
                             std::span<std::uint8_t> out) {
    return Build(L::kAudioMagic, header, nullptr, payload, out);
}

MediaKind PacketKind(std::span<const std::uint8_t> packet) {
    if (packet.size() < 6) return MediaKind::Unknown;
    if (std::equal(L::kVideoMagic.begin(), L::kVideoMagic.end(), packet.begin())) return MediaKind::Video;
    if (std::equal(L::kAudioMagic.begin(), L::kAudioMagic.end(), packet.begin())) return MediaKind::Audio;
    return MediaKind::Unknown;
}

std::optional<MediaPacketView> ParseMediaPacket(std::span<const std::uint8_t> packet) {
    const MediaKind kind = PacketKind(packet);
    // At least 30 bytes means the 24 header bytes exist, so DecodeLayout's result needs no check.
    if (kind == MediaKind::Unknown || packet.size() < L::kAudioPrefix || packet[5] != 0) return std::nullopt;
    MediaPacketView view;
    view.kind = kind;
    DecodeLayout(packet.subspan(L::kHeaderOffset, _stFrameHeader::kSize), view.header);
    const std::size_t payload = view.header.payloadLength;
    // The timed video form is tried first. A 130-byte video packet whose header says 100 fails
    // here (130 - 38 = 92) but matches the untimed form (130 - 30 = 100), so time stays empty.
    if (kind == MediaKind::Video && packet.size() >= L::kVideoPrefix &&
        packet.size() - L::kVideoPrefix == payload) {
        std::uint64_t t = 0;
        LayoutReader r(packet.subspan(L::kTimeOffset, 8));
        r.Field(0, t);
        view.time = t;
        view.payload = packet.subspan(L::kVideoPrefix);
        return view;
    }
    // The size is at least 30 here, so the subtraction cannot wrap.
    if (packet.size() - L::kAudioPrefix == payload) {
        view.payload = packet.subspan(L::kAudioPrefix);
        return view;
    }
    return std::nullopt;
}

// Byte 10 is header byte 4 (frame type) and byte 12 is header byte 6 (piece index). The size test
// guarantees byte 12 exists.
bool IsKeyFramePacket(std::span<const std::uint8_t> packet) {
    // Only video packets: an audio packet's frame type says nothing of pictures, and the
    // recording reader, which sees the same bytes, takes no audio packet for a key frame.
    return packet.size() > L::kPieceByte && PacketKind(packet) == MediaKind::Video &&
           IsKeyFrameMark(packet[L::kFrameTypeByte], packet[L::kPieceByte]);
}

}  // namespace kv
