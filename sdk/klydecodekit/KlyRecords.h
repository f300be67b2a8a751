#pragma once
// The records that cross the maker's device library's calls besides the login record and the
// parameter blocks: the live-video request, the firmware request and piece header, and the
// found-device record of a LAN search. Byte-exact, little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The 72-byte live-video request handed to KLYVS_RealPlay.
struct KlyRealPlayRequest {
    static constexpr std::size_t kSize = 72;

    std::uint8_t stream = 0;                   // 0: 0 main, 1 sub
    std::uint8_t channel = 0;                  // 1
    std::uint8_t one = 1;                      // 2: always 1
    std::uint8_t zero3 = 0;                    // 3
    std::uint32_t deviceId = 0;                // 4
    std::uint8_t zero8 = 0;                    // 8
    std::uint8_t displayFlag = 0;              // 9
    std::uint16_t mediaPort = 0;               // 10
    std::array<std::uint8_t, 2> zero12{};      // 12
    std::array<char, 34> address{};            // 14: the record's second address
    std::uint32_t window = 0;                  // 48: surface id, 0 = no window
    std::array<std::uint8_t, 16> playExtra{};  // 52
    std::array<std::uint8_t, 4> zero68{};      // 68

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.stream);
        io.Field(b + 1, v.channel);
        io.Field(b + 2, v.one);
        io.Field(b + 3, v.zero3);
        io.Field(b + 4, v.deviceId);
        io.Field(b + 8, v.zero8);
        io.Field(b + 9, v.displayFlag);
        io.Field(b + 10, v.mediaPort);
        io.Field(b + 12, v.zero12);
        io.Field(b + 14, v.address);
        io.Field(b + 48, v.window);
        io.Field(b + 52, v.playExtra);
        io.Field(b + 68, v.zero68);
    }
    bool operator==(const KlyRealPlayRequest&) const = default;
};

// The 72-byte firmware request of KLYVS_UpdateRequest: begin (phase 1) or end (phase 0).
struct KlyUpdateRequest {
    static constexpr std::size_t kSize = 72;
    static constexpr std::uint8_t kKindFirmware = 2;

    std::uint8_t kind = kKindFirmware;    // 0
    std::uint8_t phase = 1;               // 1: 1 begin, 0 end
    std::array<std::uint8_t, 6> zero2{};  // 2
    std::array<char, 64> fileName{};      // 8

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.kind);
        io.Field(b + 1, v.phase);
        io.Field(b + 2, v.zero2);
        io.Field(b + 8, v.fileName);
    }
    bool operator==(const KlyUpdateRequest&) const = default;
};

// The 4-byte header of one firmware piece (KLYVS_UpdateFile).
struct KlyPieceHeader {
    static constexpr std::size_t kSize = 4;
    // The pages send the file in pieces of this size (the last one shorter).
    static constexpr std::size_t kPieceSize = 1000;

    std::uint16_t index = 0;
    std::uint16_t length = 0;

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.index);
        io.Field(b + 2, v.length);
    }
    bool operator==(const KlyPieceHeader&) const = default;
};

// One device found by the library's LAN search, as the search callback carries it after a
// 4-byte lead (u16 0, u16 0) in a message of code kSearchFoundCode. Addresses are u32 values
// in host order (the first octet in the high byte).
struct KlySearchRecord {
    static constexpr std::size_t kSize = 72;
    static constexpr std::uint16_t kSearchFoundCode = 0x8F06;
    static constexpr std::size_t kLeadSize = 4;
    // Device kind of entries that are not devices of their own (the relay skips them).
    static constexpr std::uint8_t kKindSkipped = 100;

    std::array<char, 21> deviceNumber{};  // 0
    std::uint8_t kind = 0;                // 21
    std::uint16_t channels = 0;           // 22
    std::uint32_t ip = 0;                 // 24
    std::uint32_t mask = 0;               // 28
    std::uint32_t gateway = 0;            // 32
    std::uint16_t controlPort = 0;        // 36
    std::uint16_t mediaPort = 0;          // 38
    std::array<std::uint8_t, 6> mac{};    // 40
    std::array<std::uint8_t, 2> pad46{};  // 46
    std::array<char, 24> version{};       // 48

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.deviceNumber);
        io.Field(b + 21, v.kind);
        io.Field(b + 22, v.channels);
        io.Field(b + 24, v.ip);
        io.Field(b + 28, v.mask);
        io.Field(b + 32, v.gateway);
        io.Field(b + 36, v.controlPort);
        io.Field(b + 38, v.mediaPort);
        io.Field(b + 40, v.mac);
        io.Field(b + 46, v.pad46);
        io.Field(b + 48, v.version);
    }
    bool operator==(const KlySearchRecord&) const = default;
};

namespace kv {

std::array<std::uint8_t, KlyRealPlayRequest::kSize> EncodeRealPlayRequest(const KlyRealPlayRequest& r);
std::optional<KlyRealPlayRequest> DecodeRealPlayRequest(std::span<const std::uint8_t> in);
std::array<std::uint8_t, KlyUpdateRequest::kSize> EncodeUpdateRequest(const KlyUpdateRequest& r);
std::optional<KlyUpdateRequest> DecodeUpdateRequest(std::span<const std::uint8_t> in);
std::array<std::uint8_t, KlyPieceHeader::kSize> EncodePieceHeader(const KlyPieceHeader& h);
std::optional<KlyPieceHeader> DecodePieceHeader(std::span<const std::uint8_t> in);
std::array<std::uint8_t, KlySearchRecord::kSize> EncodeSearchRecord(const KlySearchRecord& r);
std::optional<KlySearchRecord> DecodeSearchRecord(std::span<const std::uint8_t> in);

// Dotted text of a host-order IPv4 value (first octet in the high byte).
std::array<char, 16> HostOrderIpText(std::uint32_t value);

}  // namespace kv

// Frame type of the data callback's video packets that are not key frames.
inline constexpr std::uint8_t kKlyDeltaFrameType = 1;

// The 36-byte search record of KLYVS_QueryRecInfo. Times are seconds since 1970.
struct KlyRecSearch {
    static constexpr std::size_t kSize = 36;
    static constexpr std::uint8_t kQueryAll = 0;     // every recording, whatever its time
    static constexpr std::uint8_t kQueryByTime = 1;  // the recordings that overlap begin..end
    static constexpr std::uint8_t kTypeAll = 0;      // record type 0: every type

    std::uint8_t channel = 0;               // 0: counted from 0
    std::uint8_t queryType = kQueryAll;     // 1
    std::uint8_t recordType = kTypeAll;     // 2: the maker's file-type code, 0 for all
    std::uint8_t zero3 = 0;                 // 3
    std::uint32_t begin = 0;                // 4
    std::uint32_t end = 0;                  // 8
    std::array<std::uint8_t, 24> zero12{};  // 12

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.channel);
        io.Field(b + 1, v.queryType);
        io.Field(b + 2, v.recordType);
        io.Field(b + 3, v.zero3);
        io.Field(b + 4, v.begin);
        io.Field(b + 8, v.end);
        io.Field(b + 12, v.zero12);
    }
    bool operator==(const KlyRecSearch&) const = default;
};

// One found recording (144 bytes), as the file callback of KLYVS_QueryRecInfo hands it on and
// as KLYVS_PlayRecInfo takes it back. The u16 at 130 says what the device does with it.
struct KlyRecFile {
    static constexpr std::size_t kSize = 144;
    // The buffer the program hands to KLYVS_PlayRecInfo: the record, then 8 zero bytes.
    static constexpr std::size_t kPlayBufferSize = 152;
    static constexpr std::uint16_t kModePlay = 100;      // play at the picture rate
    static constexpr std::uint16_t kModeDownload = 200;  // send as fast as the device can

    std::array<char, 64> name{};            // 0: the device's file name
    std::array<std::uint8_t, 64> zero64{};  // 64
    std::uint8_t channel = 0;               // 128: counted from 0
    std::uint8_t type = 0;                  // 129: the maker's file-type code
    std::uint16_t mode = 0;                 // 130
    std::uint32_t start = 0;                // 132
    std::uint32_t end = 0;                  // 136
    std::uint32_t size = 0;                 // 140: bytes

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.name);
        io.Field(b + 64, v.zero64);
        io.Field(b + 128, v.channel);
        io.Field(b + 129, v.type);
        io.Field(b + 130, v.mode);
        io.Field(b + 132, v.start);
        io.Field(b + 136, v.end);
        io.Field(b + 140, v.size);
    }
    bool operator==(const KlyRecFile&) const = default;
};

// The 8-byte command of KLYVS_PlayContorl.
struct KlyPlayCommand {
    static constexpr std::size_t kSize = 8;
    enum Code : std::uint32_t {
        kPlay = 0,  // resume at the speed step in `value`
        kPause = 1,
        kStop = 2,   // pause at the recording's beginning
        kSeek = 3,   // to the percentage in `value`
        kSpeed = 5,  // speed step in `value`: 1 normal, each step up or down doubles or halves
        kEnd = 9,    // end the transfer
    };

    std::uint32_t command = kPlay;
    std::int32_t value = 0;

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.command);
        io.Field(b + 4, v.value);
    }
    bool operator==(const KlyPlayCommand&) const = default;
};

// Message code (to the message callback) of a transfer the device ended: the text is "0" when
// the recording was sent to its end, "1" when the transfer failed or the link was lost.
inline constexpr std::uint16_t kKlyRecordEndedCode = 0x0405;

namespace kv {

std::array<std::uint8_t, KlyRecSearch::kSize> EncodeRecSearch(const KlyRecSearch& r);
std::optional<KlyRecSearch> DecodeRecSearch(std::span<const std::uint8_t> in);
std::array<std::uint8_t, KlyRecFile::kSize> EncodeRecFile(const KlyRecFile& r);
std::optional<KlyRecFile> DecodeRecFile(std::span<const std::uint8_t> in);
std::array<std::uint8_t, KlyPlayCommand::kSize> EncodePlayCommand(const KlyPlayCommand& c);
std::optional<KlyPlayCommand> DecodePlayCommand(std::span<const std::uint8_t> in);

}  // namespace kv
