#pragma once
// The platform-server conversation: command codes, the flag word, the wire framing and every
// request and reply payload. Builders give the exact payload bytes; parsers check every
// length and count against the payload they were given and refuse what does not fit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/pltserver/PltRecords.h"
#include "wire/MediaPacket.h"

namespace kv::plt {

// Requests. Replies carry the request's code with bit 15 set; notifications have it clear.
enum Command : std::uint16_t {
    kConnectionLost = 0x0000,  // delivered by the socket layer, never sent
    kHeartbeat = 0x0103,
    kSearchDevices = 0x0540,
    kStartTalk = 0x0543,
    kLogin = 0x0566,
    kDeviceList = 0x0580,
    kUpdateGroup = 0x0581,
    kUserOp1 = 0x0582,
    kUserList = 0x0583,
    kGroupList = 0x0584,
    kUserOp0 = 0x0591,
    kUserOp2 = 0x0592,
    kAddGroup = 0x0593,
    kDeleteGroup = 0x0594,
    kQueryValue = 0x0558,
    kQueryText = 0x0559,
    kTextCommand = 0x0560,
    kPlatformMessage = 0x0561,

    kDeviceOffline = 0x0557,
    kNotification = 0x0561,
    kRelayedVideo = 0x0301,
    kRelayedAudio = 0x0302,

    kReplyBit = 0x8000,
    kLoginReply = 0x8566,
    kLoginReply2 = 0x8101,
    kHeartbeatReply = 0x8103,
    kSearchReply = 0x8540,
    kDeviceListReply = 0x8580,
    kGroupListReply = 0x8584,
    kUserListReply = 0x8583,
};

// Flag word: 0 for login and heartbeat, 1 for every other request.
constexpr std::uint16_t kFlagSession = 0;
constexpr std::uint16_t kFlagRequest = 1;

// Wire framing of the platform link (ours; the server's framing is not known to us):
//   u16 command | u16 flag | u16 payload length | u16 0 (reserved) | payload
// all little-endian. A frame with a nonzero reserved word is a framing error and ends the
// connection. The socket layer reports the loss of the connection as command 0.
constexpr std::size_t kFrameHeaderSize = 8;
constexpr std::size_t kMaxPayload = 0xFFFF;

struct FrameHeader {
    std::uint16_t command = 0;
    std::uint16_t flag = 0;
    std::uint16_t length = 0;
};
std::array<std::uint8_t, kFrameHeaderSize> EncodeFrameHeader(const FrameHeader& h);
// Nothing when the reserved word is not 0.
std::optional<FrameHeader> DecodeFrameHeader(std::span<const std::uint8_t, kFrameHeaderSize> bytes);
// A whole frame: header and payload (payload longer than 65535 bytes: nothing).
std::optional<std::vector<std::uint8_t>> EncodeFrame(std::uint16_t command, std::uint16_t flag,
                                                     std::span<const std::uint8_t> payload);

// --- Requests ---
constexpr std::size_t kLoginSize = 64;
constexpr std::size_t kListRequestSize = 20;
constexpr std::size_t kTalkRequestSize = 48;
constexpr std::size_t kQueryValueSize = 36;
constexpr std::size_t kQueryTextSize = 64;
constexpr std::size_t kTextCommandSize = 64;
constexpr std::size_t kPlatformMessageHead = 36;
// The largest platform message the server takes, and so the most data it can carry.
constexpr std::size_t kMaxPlatformMessage = 1404;
constexpr std::size_t kMaxPlatformMessageData = kMaxPlatformMessage - kPlatformMessageHead;
// A synchronous reply keeps at most this much of its payload.
constexpr std::size_t kMaxSyncReply = 1400;

// Copies a text of a fixed source field (at most srcSize bytes, up to its first NUL) into a
// destination field: at most dstSize - 1 bytes, the rest zeroed. Never reads beyond srcSize.
void CopyTextField(std::uint8_t* dst, std::size_t dstSize, const char* src, std::size_t srcSize);

// 0x566: char[32] user name, char[32] password, each copied as text.
std::array<std::uint8_t, kLoginSize> BuildLogin(const char* name, std::size_t nameField, const char* password,
                                                std::size_t passwordField);
// 0x580: selectors at 16 (second) and 17 (first).
std::array<std::uint8_t, kListRequestSize> BuildDeviceListRequest(std::uint8_t first, std::uint8_t second);
// 0x583: the group name (16 bytes), the all-groups flag at 17.
std::array<std::uint8_t, kListRequestSize> BuildUserListRequest(std::uint8_t allGroups, const char* group);
// 0x543: platform talk. The device-number text is read as up to 8 hex digits for the u32 at
// 4; the server address is the dotted IPv4 text of the settings, stored in host byte order.
std::array<std::uint8_t, kTalkRequestSize> BuildTalkRequest(const char* deviceNumber, const char* serverIp);
// 0x558 and 0x559: the device field (first 4 or 32 bytes) stays zero; user name after it.
std::array<std::uint8_t, kQueryValueSize> BuildQueryValue(const char* userName, std::size_t userField);
std::array<std::uint8_t, kQueryTextSize> BuildQueryText(const char* userName, std::size_t userField);
// 0x560: text (at most 31 characters) and the user name.
std::array<std::uint8_t, kTextCommandSize> BuildTextCommand(const char* text, const char* userName,
                                                            std::size_t userField);
// 0x561: text (at most 31 characters), u16 n, 2 zero bytes, n data bytes. Nothing when the
// data exceeds 1368 bytes.
std::optional<std::vector<std::uint8_t>> BuildPlatformMessage(const char* text,
                                                              std::span<const std::uint8_t> data);

// Request code of a group or user edit by operation; 0 for an operation without one.
std::uint16_t GroupEditCommand(std::uint32_t operation);
std::uint16_t UserEditCommand(std::uint32_t operation);

// --- Replies ---
struct LoginReply {
    bool accepted = false;
    int result = 0;            // 0 success, else the server's refusal code
    std::uint8_t account = 0;  // 0x8566 only
    std::uint32_t signOn = 0;  // valid when accepted
};
// 0x8566 needs 8 bytes. 0x8101 needs 2 bytes to be refused (result 2) and 8 to be accepted;
// any other 0x8101 result is not a login answer.
std::optional<LoginReply> ParseLoginReply(std::uint16_t command, std::span<const std::uint8_t> payload);

// A list reply: u16 total of the whole list, u16 records here, records from byte 4. The
// records are those that the payload really holds, never more than the count says.
struct ListReply {
    std::uint16_t total = 0;
    std::uint16_t count = 0;
    std::span<const std::uint8_t> records;  // whole records only
    std::size_t recordCount = 0;
};
std::optional<ListReply> ParseListReply(std::span<const std::uint8_t> payload, std::size_t recordSize);
// 0x8540: u16 record count at 2, records from 4.
std::optional<ListReply> ParseSearchReply(std::span<const std::uint8_t> payload);

bool IsSyncReply(std::uint16_t command);
bool IsEditReply(std::uint16_t command);

// A text sent by the server (notification, device number): bounded by its length and its first
// NUL, decoded to UTF-8 (GBK when not UTF-8) and stripped of control characters but line
// breaks and tabs, so it is safe to show as plain text.
std::string ServerText(std::span<const std::uint8_t> payload, std::size_t maxBytes = 1024);

// Relayed media message (0x301, 0x302): char[32] device number, 24-byte frame header, data.
struct MediaMessage {
    static constexpr std::size_t kHeadSize = 56;
    static constexpr std::size_t kMaxVideoPiece = 1024;
    std::string deviceNumber;
    _stFrameHeader header;
    std::span<const std::uint8_t> headerBytes;  // the 24 bytes as received
    std::span<const std::uint8_t> data;         // the piece: header byte 22's length
};
// Nothing when the message is shorter than its head, the piece length exceeds what follows
// the head, or a video piece is longer than 1024 bytes.
std::optional<MediaMessage> ParseMediaMessage(std::uint16_t command, std::span<const std::uint8_t> payload);

}  // namespace kv::plt
