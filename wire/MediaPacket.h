#pragma once
// The stream packet that every device hands to the data callback, and the 24-byte frame header
// inside it. Packets are also the unit of every recording file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Packet bytes 6-29.
struct _stFrameHeader {
    static constexpr std::size_t kSize = 24;

    std::uint8_t reserved0 = 0;               // 0
    std::uint8_t channel = 0;                 // 1
    std::array<std::uint8_t, 2> reserved2{};  // 2
    std::uint8_t frameType = 0;               // 4: 7 = video key frame, 1 = audio
    std::uint8_t streamKind = 0;              // 5: 3 video, 0 audio
    std::uint8_t pieceIndex = 0;              // 6: 0 (a key frame needs 0 here)
    std::uint8_t videoFlag = 0;               // 7: 1 video, 0 audio
    std::array<std::uint8_t, 4> reserved8{};  // 8
    std::uint32_t payloadLength = 0;          // 12
    std::uint32_t time = 0;                   // 16: seconds since 1970, low 32 bits
    std::uint16_t subSecond = 0;              // 20
    std::uint16_t payloadLength16 = 0;        // 22

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.reserved0);
        io.Field(b + 1, v.channel);
        io.Field(b + 2, v.reserved2);
        io.Field(b + 4, v.frameType);
        io.Field(b + 5, v.streamKind);
        io.Field(b + 6, v.pieceIndex);
        io.Field(b + 7, v.videoFlag);
        io.Field(b + 8, v.reserved8);
        io.Field(b + 12, v.payloadLength);
        io.Field(b + 16, v.time);
        io.Field(b + 20, v.subSecond);
        io.Field(b + 22, v.payloadLength16);
    }

    // The header as a video or audio adapter fills it for a payload of the given length.
    static _stFrameHeader Video(std::uint8_t channel, std::uint8_t frameType, std::uint32_t payloadLength,
                                std::uint32_t time, std::uint16_t subSecond);
    static _stFrameHeader Audio(std::uint8_t channel, std::uint32_t payloadLength, std::uint32_t time,
                                std::uint16_t subSecond);
    bool operator==(const _stFrameHeader&) const = default;
};

namespace kv {

enum class MediaKind { Unknown, Video, Audio };

// Layout constants of _stMediaPacket.
struct MediaPacketLayout {
    static constexpr std::array<std::uint8_t, 5> kVideoMagic = {0x58, 0x43, 0x58, 0x42, 0x56};  // XCXBV
    static constexpr std::array<std::uint8_t, 5> kAudioMagic = {0x58, 0x43, 0x58, 0x42, 0x41};  // XCXBA
    static constexpr std::size_t kHeaderOffset = 6;
    static constexpr std::size_t kTimeOffset = 30;
    static constexpr std::size_t kVideoPrefix = 38;
    static constexpr std::size_t kAudioPrefix = 30;
    // No packet exceeds this; adapters drop a frame whose packet would not fit.
    static constexpr std::size_t kMaxPacket = 1024 * 1024;
    static constexpr std::size_t kFrameTypeByte = 10;
    static constexpr std::size_t kPieceByte = 12;
    static constexpr std::uint8_t kKeyFrameType = 7;
};

// Data callback kind words (the readers ignore them and go by the magic).
constexpr std::uint32_t kDataKindVideo = 0xE0;
constexpr std::uint32_t kDataKindAudio = 0xC0;
constexpr std::uint32_t kDataKind2 = 0x19;

// Builds a video packet (magic, 0, header, 64-bit time, payload) into out; returns its length,
// or 0 when it would exceed out or the 1 MiB packet limit.
std::size_t BuildVideoPacket(const _stFrameHeader& header, std::uint64_t time,
                             std::span<const std::uint8_t> payload, std::span<std::uint8_t> out);
// Builds an audio packet (no time field) the same way.
std::size_t BuildAudioPacket(const _stFrameHeader& header, std::span<const std::uint8_t> payload,
                             std::span<std::uint8_t> out);

// A packet taken apart. Packets without a time field (audio, platform-relayed video) are
// told apart from timed ones by the header's payload length.
struct MediaPacketView {
    MediaKind kind = MediaKind::Unknown;
    _stFrameHeader header;
    std::optional<std::uint64_t> time;
    std::span<const std::uint8_t> payload;
};

// Nothing for a packet with an unknown magic, a nonzero byte 5, or a length that matches
// neither form.
std::optional<MediaPacketView> ParseMediaPacket(std::span<const std::uint8_t> packet);

MediaKind PacketKind(std::span<const std::uint8_t> packet);

// The recorder's key-frame rule, the one place it is written: in a video packet, the frame
// header's frame type (packet byte 10) is 7 and its piece index (byte 12) is 0.
constexpr bool IsKeyFrameMark(std::uint8_t frameType, std::uint8_t pieceIndex) {
    return frameType == MediaPacketLayout::kKeyFrameType && pieceIndex == 0;
}
// The rule read from a packet's bytes.
bool IsKeyFramePacket(std::span<const std::uint8_t> packet);

}  // namespace kv
