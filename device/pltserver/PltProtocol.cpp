/*
 * Encodes and decodes the platform conversation byte by byte. Small little-endian helpers write
 * and read integers at fixed offsets. Builders fill zero-initialized fixed-size arrays, so every
 * byte they do not set is 0. Parsers take a span and return nothing rather than read past it.
 * Outgoing text passes through CopyTextField, which bounds both the read and the write; incoming
 * text passes through ServerText. The frame functions put the 8-byte header in front of a payload,
 * and the socket layer checks it on receipt with DecodeFrameHeader.
 */
#include "device/pltserver/PltProtocol.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/Text.h"
#include "wire/LayoutCodec.h"

namespace kv::plt {
namespace {

// Little-endian by shifting, whatever the host's byte order: 0x1234 is written as 34 12.
void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Bytes are promoted to int before the shift, so p[1] << 8 keeps its high bits.
std::uint16_t GetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// A caller's text of unknown origin: bounded by the field it goes to.
void CopyText(std::uint8_t* dst, std::size_t dstSize, const char* text) {
    // The caller gives no source field size, so the destination size limits the read as well; at
    // most dstSize - 1 bytes are taken.
    CopyTextField(dst, dstSize, text, text ? dstSize : 0);
}

}  // namespace

std::array<std::uint8_t, kFrameHeaderSize> EncodeFrameHeader(const FrameHeader& h) {
    // Zero-initialized, so bytes 6 and 7 hold the reserved word 0 that DecodeFrameHeader requires.
    std::array<std::uint8_t, kFrameHeaderSize> out{};
    PutU16(&out[0], h.command);
    PutU16(&out[2], h.flag);
    PutU16(&out[4], h.length);
    return out;
}

std::optional<FrameHeader> DecodeFrameHeader(std::span<const std::uint8_t, kFrameHeaderSize> bytes) {
    // A nonzero reserved word rejects the header before any field is read.
    if (GetU16(&bytes[6]) != 0) return std::nullopt;
    return FrameHeader{GetU16(&bytes[0]), GetU16(&bytes[2]), GetU16(&bytes[4])};
}

std::optional<std::vector<std::uint8_t>> EncodeFrame(std::uint16_t command, std::uint16_t flag,
                                                     std::span<const std::uint8_t> payload) {
    // This check keeps the cast below exact: a 70000-byte payload would otherwise go out with
    // length 4464.
    if (payload.size() > kMaxPayload) return std::nullopt;
    const auto head = EncodeFrameHeader({command, flag, static_cast<std::uint16_t>(payload.size())});
    std::vector<std::uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void CopyTextField(std::uint8_t* dst, std::size_t dstSize, const char* src, std::size_t srcSize) {
    // A zero-size field cannot even hold the terminator, so nothing is written.
    if (dstSize == 0) return;
    // Cleared first, so the field is zero-padded and terminated even for a short or null source.
    std::memset(dst, 0, dstSize);
    if (!src) return;
    // The read stops at the first NUL, at srcSize or at dstSize - 1. For example, a 40-character
    // name from a 64-byte field into a 32-byte field copies 31 bytes, and byte 31 stays 0.
    const std::size_t n = strnlen(src, std::min(srcSize, dstSize - 1));
    std::memcpy(dst, src, n);
}

std::array<std::uint8_t, kLoginSize> BuildLogin(const char* name, std::size_t nameField, const char* password,
                                                std::size_t passwordField) {
    std::array<std::uint8_t, kLoginSize> out{};
    CopyTextField(&out[0], 32, name, nameField);
    CopyTextField(&out[32], 32, password, passwordField);
    return out;
}

std::array<std::uint8_t, kListRequestSize> BuildDeviceListRequest(std::uint8_t first, std::uint8_t second) {
    std::array<std::uint8_t, kListRequestSize> out{};
    // Bytes 0 to 15 and 18 to 19 stay zero.
    out[16] = second;
    out[17] = first;
    return out;
}

std::array<std::uint8_t, kListRequestSize> BuildUserListRequest(std::uint8_t allGroups, const char* group) {
    std::array<std::uint8_t, kListRequestSize> out{};
    // The group name is a 16-byte field of its own; a name of 16 characters fills it.
    if (group) std::memcpy(&out[0], group, strnlen(group, 16));
    // Byte 16 stays zero.
    out[17] = allGroups;
    return out;
}

std::array<std::uint8_t, kTalkRequestSize> BuildTalkRequest(const char* deviceNumber, const char* serverIp) {
    std::array<std::uint8_t, kTalkRequestSize> out{};
    out[0] = 2;
    out[1] = 0;
    out[2] = 1;
    out[3] = 0;
    std::uint32_t number = 0;
    if (deviceNumber) {
        // Hex digits are read left to right until eight are taken, the text ends or a non-hex
        // character appears. "1A3F" gives 0x1A3F, and "12G4" stops at G and gives 0x12. Eight
        // digits fill the u32 exactly, so no digit is shifted out.
        for (int i = 0; i < 8 && deviceNumber[i]; ++i) {
            const char c = deviceNumber[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            number = (number << 4) | static_cast<std::uint32_t>(digit);
        }
    }
    PutU32(&out[4], number);
    PutU16(&out[10], 123);
    std::uint32_t address = 0;
    in_addr parsed{};
    // inet_pton gives network order, and ntohl turns it into host order, which PutU32 writes
    // little-endian. The first dotted number therefore lands in byte 15. Null or unparsable text
    // leaves 0.
    if (serverIp && inet_pton(AF_INET, serverIp, &parsed) == 1) address = ntohl(parsed.s_addr);
    PutU32(&out[12], address);
    // Besides the parsed digits, the whole device-number text goes into bytes 16 to 47, cut to 31
    // characters.
    CopyText(&out[16], 32, deviceNumber);
    return out;
}

std::array<std::uint8_t, kQueryValueSize> BuildQueryValue(const char* userName, std::size_t userField) {
    std::array<std::uint8_t, kQueryValueSize> out{};
    CopyTextField(&out[4], 32, userName, userField);
    return out;
}

std::array<std::uint8_t, kQueryTextSize> BuildQueryText(const char* userName, std::size_t userField) {
    std::array<std::uint8_t, kQueryTextSize> out{};
    CopyTextField(&out[32], 32, userName, userField);
    return out;
}

std::array<std::uint8_t, kTextCommandSize> BuildTextCommand(const char* text, const char* userName,
                                                            std::size_t userField) {
    std::array<std::uint8_t, kTextCommandSize> out{};
    CopyText(&out[0], 32, text);
    CopyTextField(&out[32], 32, userName, userField);
    return out;
}

std::optional<std::vector<std::uint8_t>> BuildPlatformMessage(const char* text,
                                                              std::span<const std::uint8_t> data) {
    // Checked before allocating: 1368 data bytes plus the 36-byte head make the 1404-byte maximum,
    // and that size also fits the u16 written below.
    if (data.size() > kMaxPlatformMessageData) return std::nullopt;
    std::vector<std::uint8_t> out(kPlatformMessageHead + data.size(), 0);
    CopyText(&out[0], 32, text);
    // Bytes 34 and 35 stay zero from the vector's fill.
    PutU16(&out[32], static_cast<std::uint16_t>(data.size()));
    // Skipped for empty data, whose span may have a null data pointer.
    if (!data.empty()) std::memcpy(&out[kPlatformMessageHead], data.data(), data.size());
    return out;
}

// Any operation above 2 maps to 0, the connection-lost code, which is never sent as a request.
std::uint16_t GroupEditCommand(std::uint32_t operation) {
    switch (operation) {
        case 0:
            return kAddGroup;
        case 1:
            return kUpdateGroup;
        case 2:
            return kDeleteGroup;
        default:
            return 0;
    }
}

std::uint16_t UserEditCommand(std::uint32_t operation) {
    switch (operation) {
        case 0:
            return kUserOp0;
        case 1:
            return kUserOp1;
        case 2:
            return kUserOp2;
        default:
            return 0;
    }
}

std::optional<LoginReply> ParseLoginReply(std::uint16_t command, std::span<const std::uint8_t> payload) {
    LoginReply r;
    // For 0x8566, byte 0 is the refusal code and byte 1 the account. The sign-on value is read
    // only on acceptance, yet all 8 bytes are required either way.
    if (command == kLoginReply) {
        if (payload.size() < 8) return std::nullopt;
        r.result = payload[0];
        r.accepted = r.result == 0;
        r.account = payload[1];
        if (r.accepted) r.signOn = GetU32(&payload[4]);
        return r;
    }
    if (command == kLoginReply2) {
        if (payload.size() < 2) return std::nullopt;
        const std::uint16_t result = GetU16(&payload[0]);
        if (result == 0) {
            if (payload.size() < 8) return std::nullopt;
            r.accepted = true;
            r.signOn = GetU32(&payload[4]);
            return r;
        }
        if (result == 2) {
            r.result = 2;
            return r;
        }
    }
    // Any 0x8101 result other than 0 or 2, and any other command, gives nothing rather than a
    // refusal.
    return std::nullopt;
}

std::optional<ListReply> ParseListReply(std::span<const std::uint8_t> payload, std::size_t recordSize) {
    if (payload.size() < 4 || recordSize == 0) return std::nullopt;
    ListReply r;
    r.total = GetU16(&payload[0]);
    r.count = GetU16(&payload[2]);
    // The number of records that the bytes after the 4-byte head can hold. A 100-byte payload of
    // 24-byte records holds 4, so a count of 10 is cut to 4, and a count of 2 stays 2.
    const std::size_t fit = (payload.size() - 4) / recordSize;
    r.recordCount = std::min<std::size_t>(r.count, fit);
    // Stays inside the payload, because recordCount * recordSize is at most payload.size() - 4.
    r.records = payload.subspan(4, r.recordCount * recordSize);
    return r;
}

std::optional<ListReply> ParseSearchReply(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4) return std::nullopt;
    ListReply r;
    // Bytes 0 and 1 are not read; the total is taken to be the count.
    r.count = GetU16(&payload[2]);
    r.total = r.count;
    const std::size_t fit = (payload.size() - 4) / _stPltDeviceRecord::kSize;
    r.recordCount = std::min<std::size_t>(r.count, fit);
    r.records = payload.subspan(4, r.recordCount * _stPltDeviceRecord::kSize);
    return r;
}

bool IsSyncReply(std::uint16_t c) {
    return (c >= 0x8501 && c <= 0x8514) || (c >= 0x8518 && c <= 0x851B) || c == 0x851E || c == 0x851F ||
           (c >= 0x8522 && c <= 0x8527) || c == 0x8555 || c == 0x8558 || c == 0x8559 || c == 0x8560 ||
           c == 0x8561;
}

bool IsEditReply(std::uint16_t c) {
    return c == 0x8581 || c == 0x8582 || (c >= 0x8591 && c <= 0x8594);
}

std::string ServerText(std::span<const std::uint8_t> payload, std::size_t maxBytes) {
    std::size_t n = std::min(payload.size(), maxBytes);
    // memchr is not called for an empty bound. Otherwise the text ends at the first NUL within the
    // bound.
    const void* nul = n ? std::memchr(payload.data(), 0, n) : nullptr;
    if (nul) n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - payload.data());
    std::string text = DecodeLegacyText(std::string_view(reinterpret_cast<const char*>(payload.data()), n));
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        // C0 controls other than newline and tab, and DEL, become a space, so the length is kept.
        // Bytes 0x80 and above are left alone, so multibyte sequences stay whole.
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) c = ' ';
    }
    return text;
}

std::optional<MediaMessage> ParseMediaMessage(std::uint16_t command, std::span<const std::uint8_t> payload) {
    if (payload.size() < MediaMessage::kHeadSize) return std::nullopt;
    MediaMessage m;
    // At most 31 bytes of the 32-byte field are read, stopping at its first NUL.
    m.deviceNumber = std::string(reinterpret_cast<const char*>(payload.data()),
                                 strnlen(reinterpret_cast<const char*>(payload.data()), 31));
    // In range: the head check guarantees at least 56 = 32 + 24 bytes.
    m.headerBytes = payload.subspan(32, _stFrameHeader::kSize);
    DecodeLayout(m.headerBytes, m.header);
    // The piece length comes from the decoded frame header, not from the payload size, so it is
    // checked against the payload below.
    const std::size_t piece = m.header.payloadLength16;
    // The subtraction cannot wrap because the size is at least kHeadSize. A 100-byte message
    // leaves 44 bytes, so a piece length of 50 is refused.
    if (piece > payload.size() - MediaMessage::kHeadSize) return std::nullopt;
    // Only video pieces are capped at 1024 bytes; an audio piece is bounded only by the message.
    if (command == kRelayedVideo && piece > MediaMessage::kMaxVideoPiece) return std::nullopt;
    m.data = payload.subspan(MediaMessage::kHeadSize, piece);
    return m;
}

}  // namespace kv::plt
