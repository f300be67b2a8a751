/*
 * Builds and parses the bodies of control-server messages, little-endian throughout, and leaves
 * the framing to the socket layer. A static parameter table maps device parameter types and
 * command codes to block sizes and channel prefixes. The push parser turns a device-list body into
 * checked entries. The table, built once on first use, is the only state kept here.
 */
#include "device/ctrlclient/CtrlProtocol.h"

#include <algorithm>
#include <cstring>

#include "wire/DeviceParams.h"

namespace kv::ctrl {

namespace {

// Writes v little-endian, so 0x11223344 becomes the bytes 44 33 22 11.
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t GetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Text of a fixed field, up to its first NUL; never more than the field's size - 1.
template <std::size_t N>
void PutText(std::uint8_t* dst, const std::array<char, N>& field) {
    // Copies at most N - 1 bytes and writes no terminator, so dst must already be zeroed; a full
    // 7-character name in an 8-byte field leaves the eighth byte 0.
    const std::size_t n = strnlen(field.data(), N - 1);
    std::memcpy(dst, field.data(), n);
}

// Only printable ASCII from 0x21 to 0x7E passes, so a control byte inside the address rejects the
// record.
bool IsAddressChar(unsigned char c) {
    return c > 0x20 && c < 0x7F;
}

// "address" or "address port": the address must fit the 20-byte field of the connection record.
std::optional<PushEntry> ParseMediaServerText(const std::uint8_t* text, std::uint32_t id) {
    // The text may fill all 112 bytes after the record's 8-byte prefix; a record with no NUL in
    // that span is rejected rather than read past.
    const std::size_t len = strnlen(reinterpret_cast<const char*>(text), kDeviceRecordTextSize);
    if (len == kDeviceRecordTextSize) return std::nullopt;  // no terminator inside the record
    std::size_t end = 0;
    while (end < len && text[end] != ' ')
        ++end;
    // A leading space gives end 0 and is rejected; 19 characters is the most the 20-byte address
    // field holds with its terminator.
    if (end == 0 || end > 19) return std::nullopt;
    for (std::size_t i = 0; i < end; ++i)
        if (!IsAddressChar(text[i])) return std::nullopt;
    PushEntry entry;
    entry.kind = PushEntry::Kind::MediaServer;
    entry.id = id;
    entry.mediaAddress.assign(reinterpret_cast<const char*>(text), end);
    // No space at all: an address only, and mediaPort stays empty.
    if (end == len) return entry;

    std::size_t i = end;
    while (i < len && text[i] == ' ')
        ++i;
    std::uint32_t port = 0;
    std::size_t digits = 0;
    // The range is checked after every digit, so "70000" fails at its fifth digit instead of
    // wrapping; leading zeros pass, and "08000" gives 8000.
    while (i < len && text[i] >= '0' && text[i] <= '9') {
        port = port * 10 + static_cast<std::uint32_t>(text[i] - '0');
        if (port > 0xFFFF) return std::nullopt;
        ++i;
        ++digits;
    }
    while (i < len && text[i] == ' ')
        ++i;
    // Trailing spaces are allowed, but any other byte after the digits leaves i short of len; "cam
    // 8000" passes with port 8000, while "cam " (no digits), "cam 80x" and "cam 0" fail.
    if (digits == 0 || i != len || port == 0) return std::nullopt;
    entry.mediaPort = static_cast<std::uint16_t>(port);
    return entry;
}

}  // namespace

std::array<std::uint8_t, kLoginBodySize> BuildLoginBody(const CtrlServerConfig& config) {
    // Value-initialized, which supplies the zero bytes 6-7, the text terminators and the 16
    // trailing zero bytes.
    std::array<std::uint8_t, kLoginBodySize> body{};
    PutU32(body.data(), config.clientId);
    body[4] = 1;
    body[5] = 2;
    // The user goes to bytes 8-15 and the password to bytes 16-23, each at most 7 characters from
    // the 8-byte config fields.
    PutText(body.data() + 8, config.userName);
    PutText(body.data() + 16, config.password);
    return body;
}

std::array<std::uint8_t, kDeviceListBodySize> BuildDeviceListBody() {
    return {};
}

std::array<std::uint8_t, kPtzBodySize> BuildPtzBody(std::uint8_t channel, std::uint8_t code,
                                                    std::uint8_t param1, std::uint8_t param2) {
    return EncodePTZCommand(_stPTZCommand{code, param1, param2, channel});
}

const std::vector<ParamOp>& ParamOps() {
    // A function-local static, built once on the first call; an entry whose write command is 0 has
    // no write, and base and network requests carry no channel prefix.
    static const std::vector<ParamOp> ops = {
        {PARAM_BASE, kGetBaseParam, kSetBaseParam, BaseParam::kSize, false},
        {PARAM_VIDEO, kGetVideoParam, kSetVideoParam, VideoParam::kSize, true},
        {PARAM_AUDIO, kGetAudioParam, 0, AudioParam::kSize, true},
        {PARAM_RS, kGetRSParam, kSetRSParam, RSParam::kSize, true},
        {PARAM_MOTION, kGetMotionParam, 0, MotionParam::kSize, true},
        {PARAM_SENSOR, kGetSensorParam, kSetSensorParam, SensorParam::kSize, true},
        // The server carries one 20-byte mask area, not the whole mask block.
        {PARAM_MASK, kGetMaskParam, kSetMaskParam, MaskArea::kSize, true},
        {PARAM_VLOSS, kGetVideoLossParam, kSetVideoLossParam, VLossParam::kSize, true},
        {PARAM_RECORD, kGetRecordParam, kSetRecordParam, RecordParam::kSize, true},
        {PARAM_NETWORK, kGetNetParam, kSetNetParam, NetworkParam::kSize, false},
        {PARAM_PAN, kGetPanParam, 0, PanParam::kSize, true},
        {PARAM_CAPTURE, kGetCaptureParam, kSetCaptureParam, CaptureParam::kSize, true},
    };
    return ops;
}

std::optional<ParamOp> FindParamOp(int paramType) {
    // A linear search that returns a copy of the first entry of that type.
    for (const ParamOp& op : ParamOps())
        if (op.type == paramType) return op;
    return std::nullopt;
}

std::optional<ParamOp> FindParamOpByCommand(std::uint16_t command) {
    for (const ParamOp& op : ParamOps())
        if (op.readCommand == command || (op.writeCommand && op.writeCommand == command)) return op;
    return std::nullopt;
}

std::vector<std::uint8_t> BuildParamReadBody(const ParamOp& op, std::uint8_t channel) {
    if (!op.withChannel) return {};
    return {channel, 0, 0, 0};
}

std::optional<std::vector<std::uint8_t>> BuildParamWriteBody(const ParamOp& op, std::uint8_t channel,
                                                             std::span<const std::uint8_t> block) {
    if (block.size() != op.blockSize) return std::nullopt;
    std::vector<std::uint8_t> body;
    if (op.withChannel) body = {channel, 0, 0, 0};
    body.insert(body.end(), block.begin(), block.end());
    // The limit includes the 4-byte prefix, so a prefixed body of 4 + blockSize bytes fails when
    // it passes 1024.
    if (body.size() > kMaxWriteBody) return std::nullopt;
    return body;
}

std::optional<std::uint16_t> ReplyStatus(std::span<const std::uint8_t> body) {
    if (body.size() < 2) return std::nullopt;
    return GetU16(body.data());
}

std::optional<DeviceListPush> ParseDeviceListPush(std::span<const std::uint8_t> body) {
    // The header is a u16 at offset 0, checked only against 0 and not kept, followed by the u16
    // record count at offset 2.
    if (body.size() < kPushHeaderSize) return std::nullopt;
    const std::uint16_t first = GetU16(body.data());
    const std::uint16_t count = GetU16(body.data() + 2);
    if (first == 0 || count == 0) return std::nullopt;
    DeviceListPush push;
    push.announcedCount = count;
    // Only whole 120-byte records count: a 250-byte body holds (250 - 4) / 120 = 2 records, so an
    // announced count of 3 yields two records with truncated set.
    const std::size_t available = (body.size() - kPushHeaderSize) / kDeviceRecordSize;
    const std::size_t n = std::min<std::size_t>(count, available);
    push.truncated = n < count;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* rec = body.data() + kPushHeaderSize + i * kDeviceRecordSize;
        const std::uint32_t id = GetU32(rec);
        // Each record has its u32 id at bytes 0-3 and its kind at byte 5; the text of a
        // media-server record starts at byte 8.
        const std::uint8_t kind = rec[5];
        if (kind == kRecordKindDevice || kind == kRecordKindDevice2) {
            // Device ids are positive ints in the device list; -1 means "no id".
            if (id > 0x7FFFFFFFu) {
                ++push.skippedRecords;
                continue;
            }
            PushEntry entry;
            entry.kind = PushEntry::Kind::Device;
            entry.id = id;
            push.entries.push_back(std::move(entry));
        } else if (kind == kRecordKindMediaServer) {
            auto entry = ParseMediaServerText(rec + kDeviceRecordTextOffset, id);
            if (entry)
                push.entries.push_back(std::move(*entry));
            else
                ++push.skippedRecords;
        } else {
            // Unknown kinds, including 2, are counted as skipped.
            ++push.skippedRecords;
        }
    }
    return push;
}

}  // namespace kv::ctrl
