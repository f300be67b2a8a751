#pragma once
// Records the I8 library exchanges for remote playback, little-endian and encoded field by
// field; every byte not named stays 0. Times are the library's local calendar fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kv::i8 {

// Six u32: year (full), month 1-12, day, hour, minute, second.
struct I8Time {
    static constexpr std::size_t kSize = 24;
    std::uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const I8Time&) const = default;
};
void EncodeI8Time(const I8Time& t, std::span<std::uint8_t, I8Time::kSize> out);
std::array<std::uint8_t, I8Time::kSize> EncodeI8Time(const I8Time& t);
I8Time DecodeI8Time(std::span<const std::uint8_t, I8Time::kSize> in);
// Local calendar fields of a time (nothing when the C library cannot convert it), and back;
// the way back refuses fields that name no real day or time of day.
std::optional<I8Time> I8TimeFromSeconds(std::int64_t seconds);
std::optional<std::int64_t> I8TimeToSeconds(const I8Time& t);

// Search condition for I8_NET_DVR_FindFile, 96 bytes.
struct I8FileCond {
    static constexpr std::size_t kSize = 96;
    std::uint32_t channel = 0;    // 0: counted from 1
    std::uint32_t fileType = 0;   // 4: 0xFF all
    std::uint32_t lockState = 0;  // 8: 0xFF all files
    std::uint32_t useCardNo = 0;  // 12
    std::string cardNo;           // 16: char[32]
    I8Time start;                 // 48
    I8Time stop;                  // 72
};
std::array<std::uint8_t, I8FileCond::kSize> EncodeFileCond(const I8FileCond& c);
I8FileCond DecodeFileCond(std::span<const std::uint8_t, I8FileCond::kSize> in);

// One found file as I8_NET_DVR_FindNextFile fills it, 188 bytes.
struct I8FindData {
    static constexpr std::size_t kSize = 188;
    static constexpr std::size_t kNameSize = 100;
    std::array<char, kNameSize> name{};  // 0, not always terminated
    I8Time start;                        // 100
    I8Time stop;                         // 124
    std::uint32_t size = 0;              // 148
    std::uint8_t fileType = 0;           // 185
};
std::array<std::uint8_t, I8FindData::kSize> EncodeFindData(const I8FindData& d);
I8FindData DecodeFindData(std::span<const std::uint8_t, I8FindData::kSize> in);

// Backup parameters for I8_NET_DVR_BackupByTime, 88 bytes.
struct I8BackupCond {
    static constexpr std::size_t kSize = 88;
    std::uint32_t channel = 0;    // 0
    I8Time start;                 // 4
    I8Time stop;                  // 28
    std::string disk;             // 52: char[32]
    std::uint8_t withPlayer = 0;  // 84
};
std::array<std::uint8_t, I8BackupCond::kSize> EncodeBackupCond(const I8BackupCond& c);
I8BackupCond DecodeBackupCond(std::span<const std::uint8_t, I8BackupCond::kSize> in);

// Answers of I8_NET_DVR_FindNextFile.
enum I8FindResult : int {
    kFindFile = 1000,       // a file was filled in
    kFindNoFile = 1001,     // the search found nothing
    kFindSearching = 1002,  // ask again
    kFindNoMore = 1003,     // every file was handed out
    kFindFailed = 1004,     // the search broke off
};

// Codes of I8_NET_DVR_PlayBackControl.
enum I8PlayControl : std::uint32_t {
    kPlayStart = 1,
    kPlayPause = 3,
    kPlayResume = 4,
    kPlayFast = 5,
    kPlaySlow = 6,
    kPlayStartAudio = 9,
    kPlayStopAudio = 10,
    kPlayAudioVolume = 11,  // in: u32 volume
    kPlaySetTime = 26,      // in: a time record of 24 bytes
};

// States of I8_NET_DVR_GetBackupProgress beside the percent 0-99.
enum I8BackupState : std::uint32_t {
    kBackupDone = 100,
    kBackupPreparing = 300,
    kBackupWaitingDisk = 301,
    kBackupNoRecords = 400,
    kBackupFailed = 500,
    kBackupDiskError = 501,
};

}  // namespace kv::i8
