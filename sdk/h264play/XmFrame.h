#pragma once
// The private stream framing that the XiongMai network library delivers and its player library
// reads: every stream item begins with a start marker and a short header.
//   key picture   00 00 01 FC, u8 codec (1 H.264, 2 H.265), u8 fps, u16 0, u32 seconds,
//                 u32 payload length                                          16 bytes
//   other picture 00 00 01 FD, u32 payload length                              8 bytes
//   audio         00 00 01 FA, u8 0x0E, u8 0x02, u16 payload length (A-law)     8 bytes
// The audio header is the talk frame header, so talk audio coming back from a device plays
// through the same path.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kv::xm {

enum class XmFrameKind { KeyPicture, Picture, Audio };

// The network library's frame kinds in a stream data item: pictures carry their prefix.
constexpr std::uint32_t kItemKeyPicture = 1;  // 16-byte prefix, then the picture
constexpr std::uint32_t kItemAudio = 2;       // decoded only
constexpr std::uint32_t kItemPicture = 3;     // 8-byte prefix, then the picture
constexpr std::size_t kKeyPrefix = 16;
constexpr std::size_t kPicturePrefix = 8;
constexpr std::size_t kAudioPrefix = 8;

struct XmFrameView {
    XmFrameKind kind = XmFrameKind::Picture;
    std::uint8_t codec = 1;
    std::span<const std::uint8_t> payload;
};

std::string MakeKeyPictureItem(std::uint8_t codec, std::uint8_t fps, std::uint32_t seconds,
                               std::span<const std::uint8_t> picture);
std::string MakePictureItem(std::span<const std::uint8_t> picture);
std::string MakeAudioItem(std::span<const std::uint8_t> alaw);

// Nothing for bytes that do not start with a known marker or announce more than they hold.
std::optional<XmFrameView> ParseXmFrame(std::span<const std::uint8_t> item);

}  // namespace kv::xm
