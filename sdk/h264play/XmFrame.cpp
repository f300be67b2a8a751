/*
 * Builds and parses the three stream item kinds: key picture, picture and audio. Each item is the
 * start bytes 00 00 01 and a kind code, then a header written low byte first, then the payload.
 * The Make functions write the header fields in order and append the payload. ParseXmFrame checks
 * the marker, picks the prefix size from the code, reads the announced length at that kind's
 * offset and returns a view into the caller's bytes, so the view is valid only while those bytes
 * are.
 */
#include "sdk/h264play/XmFrame.h"

namespace kv::xm {

namespace {

// Low byte first: 0x1234 is written as 34 12. Only the low 16 bits of v are kept.
void PutU16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x00012345 becomes 45 23 01 00.
void PutU32(std::string& s, std::uint32_t v) {
    PutU16(s, v & 0xFFFF);
    PutU16(s, v >> 16);
}
// The caller keeps at+1 inside b; in ParseXmFrame the size checks made before each read guarantee
// this.
std::uint32_t GetU16(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}
std::uint32_t GetU32(std::span<const std::uint8_t> b, std::size_t at) {
    return GetU16(b, at) | (GetU16(b, at + 2) << 16);
}
// The length-taking string constructor is needed because the literal starts with a zero byte,
// which would otherwise end it at once.
std::string Marker(std::uint8_t code) {
    return std::string("\x00\x00\x01", 3) + static_cast<char>(code);
}
void Append(std::string& s, std::span<const std::uint8_t> bytes) {
    s.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// Writes 16 bytes before the picture: marker, codec, fps, a zero u16, seconds at offset 8 and the
// length at 12. This matches kKeyPrefix and the offset that ParseXmFrame reads.
std::string MakeKeyPictureItem(std::uint8_t codec, std::uint8_t fps, std::uint32_t seconds,
                               std::span<const std::uint8_t> picture) {
    std::string s = Marker(0xFC);
    s += static_cast<char>(codec);
    s += static_cast<char>(fps);
    PutU16(s, 0);
    PutU32(s, seconds);
    PutU32(s, static_cast<std::uint32_t>(picture.size()));
    Append(s, picture);
    return s;
}

std::string MakePictureItem(std::span<const std::uint8_t> picture) {
    std::string s = Marker(0xFD);
    PutU32(s, static_cast<std::uint32_t>(picture.size()));
    Append(s, picture);
    return s;
}

// The two fixed bytes follow the marker, and the u16 length sits at offset 6, where ParseXmFrame
// reads it.
std::string MakeAudioItem(std::span<const std::uint8_t> alaw) {
    std::string s = Marker(0xFA);
    s += '\x0E';
    s += '\x02';
    PutU16(s, static_cast<std::uint32_t>(alaw.size()));
    Append(s, alaw);
    return s;
}

std::optional<XmFrameView> ParseXmFrame(std::span<const std::uint8_t> item) {
    // Eight bytes cover the marker and the picture or audio length. A key picture needs the
    // further check for 16 bytes before offset 12 is read.
    if (item.size() < 8 || item[0] != 0 || item[1] != 0 || item[2] != 1) return std::nullopt;
    XmFrameView v;
    std::size_t prefix = 0;
    std::size_t length = 0;
    switch (item[3]) {
        case 0xFC:
            if (item.size() < kKeyPrefix) return std::nullopt;
            v.kind = XmFrameKind::KeyPicture;
            v.codec = item[4];
            prefix = kKeyPrefix;
            length = GetU32(item, 12);
            break;
        case 0xFD:
            v.kind = XmFrameKind::Picture;
            prefix = kPicturePrefix;
            length = GetU32(item, 4);
            break;
        case 0xFA:
            v.kind = XmFrameKind::Audio;
            prefix = kAudioPrefix;
            length = GetU16(item, 6);
            break;
        default:
            return std::nullopt;
    }
    // Here prefix is at most item.size(), so the subtraction cannot wrap. A 20-byte FD item
    // announcing 12 payload bytes passes; one announcing 13 fails.
    if (length > item.size() - prefix) return std::nullopt;
    v.payload = item.subspan(prefix, length);
    return v;
}

}  // namespace kv::xm
