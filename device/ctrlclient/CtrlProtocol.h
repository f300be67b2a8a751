#pragma once
// The control-server conversation: command codes, message bodies and the device-list push.
//
// Wire framing (ours, the same as the platform link's, so one socket layer serves both):
//   u16 command | u16 word | u16 body length | u16 0 (reserved) | body
// all little-endian. Over TCP the frames follow each other on the stream; over UDP each
// datagram holds exactly one frame. A frame with a nonzero reserved word, or a datagram whose
// size does not match its length, is a framing error. The socket layer reports the end of a
// connection as command 0, which is never sent.
//
// A reply carries its request's command with bit 15 set. The word is the session word for the
// session commands (0 before the first login; a login reply carries the new one) and the
// device id for the device commands. Replies that are evaluated begin with a u16 status word,
// 0 meaning success.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/ctrlclient/CtrlServerConfig.h"
#include "wire/PTZCommand.h"

namespace kv::ctrl {

enum Command : std::uint16_t {
    kConnectionLost = 0x0000,  // from the socket layer only
    kLogin = 0x0101,
    kLogout = 0x0102,
    kKeepAlive = 0x0103,
    kPtz = 0x0401,
    kDeviceList = 0x0701,

    kGetBaseParam = 0x0501,
    kSetBaseParam = 0x0502,
    kGetVideoParam = 0x0503,
    kSetVideoParam = 0x0504,
    kGetAudioParam = 0x0505,
    kGetRSParam = 0x0507,
    kSetRSParam = 0x0508,
    kGetMotionParam = 0x0509,
    kGetSensorParam = 0x050B,
    kSetSensorParam = 0x050C,
    kGetMaskParam = 0x050D,
    kSetMaskParam = 0x050E,
    kGetVideoLossParam = 0x050F,
    kSetVideoLossParam = 0x0510,
    kGetRecordParam = 0x0511,
    kSetRecordParam = 0x0512,
    kGetNetParam = 0x0513,
    kSetNetParam = 0x0514,
    kGetPanParam = 0x0518,
    kGetCaptureParam = 0x051A,
    kSetCaptureParam = 0x051B,

    kReplyBit = 0x8000,
    kLoginReply = 0x8101,
    kLogoutReply = 0x8102,
    kKeepAliveReply = 0x8103,
    kPtzReply = 0x8401,
    kDeviceListPush = 0x8701,
};

constexpr std::uint16_t ReplyTo(std::uint16_t request) {
    return static_cast<std::uint16_t>(request | kReplyBit);
}

constexpr std::size_t kFrameHeaderSize = 8;
constexpr std::size_t kLoginBodySize = 40;
constexpr std::size_t kDeviceListBodySize = 4;
constexpr std::size_t kPtzBodySize = 4;
constexpr std::size_t kChannelPrefixSize = 4;
// The most a parameter write is allowed to carry (channel prefix included).
constexpr std::size_t kMaxWriteBody = 1024;
// A reply keeps at most this much of its body.
constexpr std::size_t kMaxReplyBody = 1400;
// Parameter blocks start after the status word and two spare bytes of the reply.
constexpr std::size_t kReplyBlockOffset = 4;

// 0x101: u32 client id; u8 1; u8 2; 2 bytes 0; char[8] user; char[8] password; 16 bytes 0.
std::array<std::uint8_t, kLoginBodySize> BuildLoginBody(const CtrlServerConfig& config);
// 0x701: four zero bytes.
std::array<std::uint8_t, kDeviceListBodySize> BuildDeviceListBody();
// 0x401: the 4-byte PTZ command {code, param1, param2, channel}.
std::array<std::uint8_t, kPtzBodySize> BuildPtzBody(std::uint8_t channel, std::uint8_t code,
                                                    std::uint8_t param1, std::uint8_t param2);

// One parameter operation of the server: its request codes (0: the server has no write) and
// the size of the block it carries.
struct ParamOp {
    int type = -1;  // DeviceParamType
    std::uint16_t readCommand = 0;
    std::uint16_t writeCommand = 0;
    std::size_t blockSize = 0;
    bool withChannel = true;  // the request starts with {u8 channel, 3 bytes 0}
};
// The operation for a device parameter type; nothing for a type the server does not carry.
std::optional<ParamOp> FindParamOp(int paramType);
// The operation whose read or write command this is.
std::optional<ParamOp> FindParamOpByCommand(std::uint16_t command);
const std::vector<ParamOp>& ParamOps();

// A read: no body, or {channel, 0, 0, 0}.
std::vector<std::uint8_t> BuildParamReadBody(const ParamOp& op, std::uint8_t channel);
// A write: the block, or {channel, 0, 0, 0} followed by the block. Nothing when the block is
// not exactly the operation's size or the body would pass the write limit.
std::optional<std::vector<std::uint8_t>> BuildParamWriteBody(const ParamOp& op, std::uint8_t channel,
                                                             std::span<const std::uint8_t> block);

// The status word of an evaluated reply; nothing for a body shorter than two bytes.
std::optional<std::uint16_t> ReplyStatus(std::span<const std::uint8_t> body);

// --- Device-list push (0x8701) ---
constexpr std::size_t kPushHeaderSize = 4;
constexpr std::size_t kDeviceRecordSize = 120;
constexpr std::size_t kDeviceRecordTextOffset = 8;
constexpr std::size_t kDeviceRecordTextSize = kDeviceRecordSize - kDeviceRecordTextOffset;
constexpr std::uint8_t kRecordKindDevice = 0;
constexpr std::uint8_t kRecordKindDevice2 = 1;
constexpr std::uint8_t kRecordKindMediaServer = 3;

// What one record of a push asks for, already checked.
struct PushEntry {
    enum class Kind { Device, MediaServer };
    Kind kind = Kind::Device;
    std::uint32_t id = 0;
    std::string mediaAddress;                // MediaServer: at most 19 characters
    std::optional<std::uint16_t> mediaPort;  // MediaServer: when the text names one
};

struct DeviceListPush {
    std::uint16_t announcedCount = 0;
    std::size_t skippedRecords = 0;  // malformed media-server records, bad ids and unknown kinds
    bool truncated = false;          // fewer whole records than announced
    std::vector<PushEntry> entries;  // in record order
};

// Parses a push body. Nothing when either leading word is 0 or the body is shorter than its
// header. Only whole records inside the body are read; a media-server record whose address
// does not fit 19 characters, or whose port is not a number from 1 to 65535, and a device
// record whose id does not fit a positive int, are skipped.
std::optional<DeviceListPush> ParseDeviceListPush(std::span<const std::uint8_t> body);

}  // namespace kv::ctrl
