#pragma once
// Records the Hikvision library exchanges for remote playback: file search, playback and
// download by time, device-side backup. Little-endian, encoded field by field; every byte not
// named stays 0. Times are the library's local calendar fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sdk/hcnetsdk/IHcNetSdk.h"

namespace kv::hik {

// Six u32: year (full), month 1-12, day, hour, minute, second.
struct HikTime {
    static constexpr std::size_t kSize = 24;
    std::uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const HikTime&) const = default;
};
void EncodeHikTime(const HikTime& t, std::span<std::uint8_t, HikTime::kSize> out);
HikTime DecodeHikTime(std::span<const std::uint8_t, HikTime::kSize> in);
// Local calendar fields of a time (nothing when the C library cannot convert it), and back;
// the way back refuses fields that name no real day or time of day.
std::optional<HikTime> HikTimeFromSeconds(std::int64_t seconds);
std::optional<std::int64_t> HikTimeToSeconds(const HikTime& t);

// Search condition for NET_DVR_FindFile_V40, 160 bytes.
struct HikFileCond {
    static constexpr std::size_t kSize = 160;
    std::uint32_t channel = 0;    // 0: the SDK channel number
    std::uint32_t fileType = 0;   // 4: 0xFF all
    std::uint32_t lockState = 0;  // 8: 0xFF all files
    std::uint32_t useCardNo = 0;  // 12
    std::string cardNo;           // 16: char[32]
    HikTime start;                // 48
    HikTime stop;                 // 72
};
std::array<std::uint8_t, HikFileCond::kSize> EncodeFileCond(const HikFileCond& c);
HikFileCond DecodeFileCond(std::span<const std::uint8_t, HikFileCond::kSize> in);

// One found file as NET_DVR_FindNextFile_V30 fills it, 188 bytes.
struct HikFindData {
    static constexpr std::size_t kSize = 188;
    static constexpr std::size_t kNameSize = 100;
    std::array<char, kNameSize> name{};  // 0, not always terminated
    HikTime start;                       // 100
    HikTime stop;                        // 124
    std::uint32_t size = 0;              // 148
    std::uint8_t fileType = 0;           // 185
};
std::array<std::uint8_t, HikFindData::kSize> EncodeFindData(const HikFindData& d);
HikFindData DecodeFindData(std::span<const std::uint8_t, HikFindData::kSize> in);

// Playback request for NET_DVR_PlayBackByTime_V40, 160 bytes.
struct HikPlayCond {
    static constexpr std::size_t kSize = 160;
    std::uint32_t channel = 0;   // 40
    HikTime begin;               // 76
    HikTime end;                 // 100
    HikWindow window = 0;        // 124
    std::uint8_t drawFrame = 0;  // 128
};
std::array<std::uint8_t, HikPlayCond::kSize> EncodePlayCond(const HikPlayCond& c);
HikPlayCond DecodePlayCond(std::span<const std::uint8_t, HikPlayCond::kSize> in);

// Download condition for NET_DVR_GetFileByTime_V40, 116 bytes.
struct HikDownloadCond {
    static constexpr std::size_t kSize = 116;
    std::uint32_t channel = 0;   // 0
    HikTime start;               // 4
    HikTime stop;                // 28
    std::uint8_t drawFrame = 0;  // 52
};
std::array<std::uint8_t, HikDownloadCond::kSize> EncodeDownloadCond(const HikDownloadCond& c);
HikDownloadCond DecodeDownloadCond(std::span<const std::uint8_t, HikDownloadCond::kSize> in);

// Backup parameters for NET_DVR_BackupByTime, 88 bytes.
struct HikBackupCond {
    static constexpr std::size_t kSize = 88;
    std::uint32_t channel = 0;    // 0
    HikTime start;                // 4
    HikTime stop;                 // 28
    std::string disk;             // 52: char[32]
    std::uint8_t withPlayer = 0;  // 84
};
std::array<std::uint8_t, HikBackupCond::kSize> EncodeBackupCond(const HikBackupCond& c);
HikBackupCond DecodeBackupCond(std::span<const std::uint8_t, HikBackupCond::kSize> in);

// Answers of NET_DVR_FindNextFile_V30.
enum HikFindResult : int {
    kFindFile = 1000,       // a file was filled in
    kFindNoFile = 1001,     // the search found nothing
    kFindSearching = 1002,  // ask again
    kFindNoMore = 1003,     // every file was handed out
    kFindFailed = 1004,     // the search broke off
};

// Codes of NET_DVR_PlayBackControl and its _V40 form.
enum HikPlayControl : std::uint32_t {
    kPlayStart = 1,
    kPlayPause = 3,
    kPlayResume = 4,
    kPlayFast = 5,
    kPlaySlow = 6,
    kPlayStartAudio = 9,
    kPlayStopAudio = 10,
    kPlayAudioVolume = 11,
    kPlaySetTime = 26,  // in: a time record of 24 bytes
};

// States of NET_DVR_GetBackupProgress beside the percent 0-99.
enum HikBackupState : std::uint32_t {
    kBackupDone = 100,
    kBackupPreparing = 300,
    kBackupWaitingDisk = 301,
    kBackupNoRecords = 400,
    kBackupFailed = 500,
    kBackupDiskError = 501,
};

}  // namespace kv::hik
