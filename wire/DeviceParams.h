/*
 * Declares each parameter type's record as a struct whose static Layout template names every field
 * with its byte offset from a base b. The shared codec walks that list, so the struct's own member
 * order and padding never decide the wire form. kSize gives the wire length and kType the matching
 * DeviceParamType code, and ParamBlockSize returns the same kSize for that code. Sub-records such
 * as DaySegment, MaskArea, WifiKey and MotionArea carry their own kSize and Layout and sit inside
 * parents as arrays or, for everyDay, through io.Record. Defaulted operator== compares every
 * field, reserved bytes included.
 */
#pragma once
// Device parameter blocks: one fixed little-endian record per parameter type, exchanged
// unchanged with the device. Reserved bytes are kept so that a block read, edited and sent
// back carries the device's own values in them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// These are the codes the device uses for each block. Codes 17 to 27 have no entry here, and 28
// and 29 have their own larger structs, RSParamEx and MotionParamEx.
enum DeviceParamType : int {
    PARAM_BASE = 0,
    PARAM_NETWORK = 1,
    PARAM_RECORD = 2,
    PARAM_AUDIO = 3,
    PARAM_MASK = 4,
    PARAM_MOTION = 5,
    PARAM_RS = 6,
    PARAM_SENSOR = 7,
    PARAM_VIDEO = 8,
    PARAM_VLOSS = 9,
    PARAM_PAN = 10,
    PARAM_CAPTURE = 11,
    PARAM_RESET = 12,  // set only, no block
    PARAM_WIFI = 13,
    PARAM_3G = 14,
    PARAM_FTP = 15,
    PARAM_MAIL = 16,
    PARAM_RS_EX = 28,
    PARAM_MOTION_EX = 29,
};

namespace kv {

// Block size of a parameter type; 0 for reset and for unknown types.
std::size_t ParamBlockSize(int type);
// Types whose channel argument is ignored by the device (base, network, reset).
bool ParamTypeIgnoresChannel(int type);

}  // namespace kv

// One day of a weekly schedule.
struct DaySegment {
    // Seven time bytes plus spare. A WeekSchedule is 7 x 8 = 56 bytes, and every parent places its
    // everyDay segment directly after those 56 bytes.
    static constexpr std::size_t kSize = 8;
    std::uint8_t enabled = 0;
    // Start and end are separate hour, minute and second bytes; a segment from 08:30:00 to
    // 17:00:00 holds 8, 30, 0 and then 17, 0, 0.
    std::uint8_t startHour = 0;
    std::uint8_t startMinute = 0;
    std::uint8_t startSecond = 0;
    std::uint8_t endHour = 0;
    std::uint8_t endMinute = 0;
    std::uint8_t endSecond = 0;
    std::uint8_t spare = 0;  // MotionParamEx: a per-day flag

    // Offsets are relative to b, the segment's start within its parent (for example 60 for
    // RecordParam's everyDay), so the same list serves every parent.
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.enabled);
        io.Field(b + 1, v.startHour);
        io.Field(b + 2, v.startMinute);
        io.Field(b + 3, v.startSecond);
        io.Field(b + 4, v.endHour);
        io.Field(b + 5, v.endMinute);
        io.Field(b + 6, v.endSecond);
        io.Field(b + 7, v.spare);
    }
    // Defaulted, so spare takes part in comparisons as well.
    bool operator==(const DaySegment&) const = default;
};

// Sunday to Saturday.
using WeekSchedule = std::array<DaySegment, 7>;

struct BaseParam {
    // Ends with deviceKind's 24 bytes at 64: 64 + 24 = 88.
    static constexpr std::size_t kSize = 88;
    // kType ties each struct to its DeviceParamType code, and ParamBlockSize(kType) returns that
    // struct's kSize; every block below keeps this pairing.
    static constexpr int kType = PARAM_BASE;
    std::array<std::uint8_t, 4> reserved0{};
    std::array<char, 20> deviceId{};
    std::array<char, 24> deviceName{};
    std::uint8_t videoStandard = 0;  // 0 NTSC, 1 PAL
    std::uint8_t setTime = 0;
    // videoChannels through alarmOutputs are single bytes at 50 to 53, so each count is limited to
    // 0 to 255.
    std::uint8_t videoChannels = 0;
    std::uint8_t audioChannels = 0;
    std::uint8_t alarmInputs = 0;
    std::uint8_t alarmOutputs = 0;
    std::array<std::uint8_t, 2> reserved54{};
    std::uint32_t deviceTime = 0;
    std::uint32_t softwareVersion = 0;
    std::array<char, 24> deviceKind{};  // "HD..." marks a high-definition device

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.reserved0);
        io.Field(b + 4, v.deviceId);
        io.Field(b + 24, v.deviceName);
        io.Field(b + 48, v.videoStandard);
        io.Field(b + 49, v.setTime);
        io.Field(b + 50, v.videoChannels);
        io.Field(b + 51, v.audioChannels);
        io.Field(b + 52, v.alarmInputs);
        io.Field(b + 53, v.alarmOutputs);
        io.Field(b + 54, v.reserved54);
        io.Field(b + 56, v.deviceTime);
        io.Field(b + 60, v.softwareVersion);
        io.Field(b + 64, v.deviceKind);
    }
    bool operator==(const BaseParam&) const = default;
};

struct NetworkParam {
    // The last field, dnsServerText, ends at 296 + 32 = 328.
    static constexpr std::size_t kSize = 328;
    static constexpr int kType = PARAM_NETWORK;
    std::uint8_t pppoeEnabled = 0;
    std::uint8_t ddnsProvider = 0;
    std::uint8_t dhcpEnabled = 0;
    std::uint8_t platformType = 0;
    std::uint32_t ipAddress = 0;  // first octet most significant, as an address control gives it
    std::uint32_t subnetMask = 0;
    std::uint32_t gateway = 0;
    std::uint32_t multicastAddress = 0;
    std::uint16_t controlPort = 0;
    std::uint16_t dataPort = 0;
    std::uint16_t multicastPort = 0;
    std::uint16_t webPort = 0;
    // Six raw bytes at 28 to 33, carried as an array rather than as text.
    std::array<std::uint8_t, 6> mac{};
    std::uint8_t reserved34 = 0;
    std::uint8_t enabled3G = 0;
    std::uint32_t registerServerIp = 0;
    std::uint16_t registerServerPort = 0;
    // Fills 42 to 47 so that deviceId starts at 48.
    std::array<std::uint8_t, 6> reserved42{};
    // From here to the end, the fields are fixed char arrays of 24 to 40 bytes, placed back to
    // back from 48 to 327.
    std::array<char, 24> deviceId{};
    std::array<char, 32> pppoeAccount{};
    std::array<char, 32> pppoePassword{};
    std::array<char, 32> ddnsAccount{};
    std::array<char, 32> ddnsPassword{};
    std::array<char, 40> ddnsHostName{};
    std::array<char, 32> ddnsServer{};
    std::array<char, 24> registerServerText{};
    std::array<char, 32> dnsServerText{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.pppoeEnabled);
        io.Field(b + 1, v.ddnsProvider);
        io.Field(b + 2, v.dhcpEnabled);
        io.Field(b + 3, v.platformType);
        io.Field(b + 4, v.ipAddress);
        io.Field(b + 8, v.subnetMask);
        io.Field(b + 12, v.gateway);
        io.Field(b + 16, v.multicastAddress);
        io.Field(b + 20, v.controlPort);
        io.Field(b + 22, v.dataPort);
        io.Field(b + 24, v.multicastPort);
        io.Field(b + 26, v.webPort);
        io.Field(b + 28, v.mac);
        io.Field(b + 34, v.reserved34);
        io.Field(b + 35, v.enabled3G);
        io.Field(b + 36, v.registerServerIp);
        io.Field(b + 40, v.registerServerPort);
        io.Field(b + 42, v.reserved42);
        io.Field(b + 48, v.deviceId);
        io.Field(b + 72, v.pppoeAccount);
        io.Field(b + 104, v.pppoePassword);
        io.Field(b + 136, v.ddnsAccount);
        io.Field(b + 168, v.ddnsPassword);
        io.Field(b + 200, v.ddnsHostName);
        io.Field(b + 240, v.ddnsServer);
        io.Field(b + 272, v.registerServerText);
        io.Field(b + 296, v.dnsServerText);
    }
    bool operator==(const NetworkParam&) const = default;
};

struct RecordParam {
    // packageSeconds at 68 and two reserved bytes end the block at 72.
    static constexpr std::size_t kSize = 72;
    static constexpr int kType = PARAM_RECORD;
    std::uint8_t recordEnabled0 = 0;  // the page writes bytes 0 and 1 alike and reads byte 1
    std::uint8_t recordEnabled = 0;
    std::uint8_t autoOverwrite = 0;
    std::uint8_t storageTargets = 0;  // tens digit 1: SD card; units digit 1: FTP upload
    WeekSchedule schedule{};
    DaySegment everyDay{};
    std::uint16_t packageSeconds = 0;
    std::array<std::uint8_t, 2> reserved70{};

    // Reads the tens digit: 11 and 110 both give true, 1 gives false. UploadsToFtp reads the units
    // digit, so 11 means both targets and 10 means the SD card only.
    bool StoresOnSdCard() const { return (storageTargets / 10) % 10 == 1; }
    bool UploadsToFtp() const { return storageTargets % 10 == 1; }

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.recordEnabled0);
        io.Field(b + 1, v.recordEnabled);
        io.Field(b + 2, v.autoOverwrite);
        io.Field(b + 3, v.storageTargets);
        io.Field(b + 4, v.schedule);
        // A lone sub-record goes through io.Record, while schedule, an array of DaySegment, goes
        // through io.Field like the other arrays.
        io.Record(b + 60, v.everyDay);
        io.Field(b + 68, v.packageSeconds);
        io.Field(b + 70, v.reserved70);
    }
    bool operator==(const RecordParam&) const = default;
};

struct AudioParam {
    // A one-byte encodeType and audioOn, then a u16 at 2, fill all four bytes.
    static constexpr std::size_t kSize = 4;
    static constexpr int kType = PARAM_AUDIO;
    std::uint8_t encodeType = 0;
    std::uint8_t audioOn = 0;
    std::uint16_t sampleRateKHz = 0;

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.encodeType);
        io.Field(b + 1, v.audioOn);
        io.Field(b + 2, v.sampleRateKHz);
    }
    bool operator==(const AudioParam&) const = default;
};

// One privacy area of MaskParam.
struct MaskArea {
    // enabled sits at byte 3 after three reserved bytes, and the rectangle's four u16 values fill
    // 8 to 15.
    static constexpr std::size_t kSize = 20;
    std::array<std::uint8_t, 3> reserved0{};
    std::uint8_t enabled = 0;
    std::array<std::uint8_t, 4> reserved4{};
    // The rectangle fields are 16-bit, so each coordinate and size ranges from 0 to 65535.
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::array<std::uint8_t, 4> reserved16{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.reserved0);
        io.Field(b + 3, v.enabled);
        io.Field(b + 4, v.reserved4);
        io.Field(b + 8, v.x);
        io.Field(b + 10, v.y);
        io.Field(b + 12, v.width);
        io.Field(b + 14, v.height);
        io.Field(b + 16, v.reserved16);
    }
    bool operator==(const MaskArea&) const = default;
};

struct MaskParam {
    // Exactly four MaskArea records with no header bytes: 4 x 20 = 80.
    static constexpr std::size_t kSize = 80;
    static constexpr int kType = PARAM_MASK;
    std::array<MaskArea, 4> areas{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.areas);
    }
    bool operator==(const MaskParam&) const = default;
};

struct MotionParam {
    // sensitivity ends at 12, areaMap runs from 12 to 239, schedule from 240 to 295 and everyDay
    // from 296 to 303.
    static constexpr std::size_t kSize = 304;
    static constexpr int kType = PARAM_MOTION;
    std::uint8_t enabled = 0;
    std::uint8_t reserved1 = 0;
    // A value of 3 sets both bits and so drives both outputs.
    std::uint16_t relayOutputs = 0;    // bit 0 output 1, bit 1 output 2
    // For example, 0x0005 sets bits 0 and 2, which select channels 1 and 3.
    std::uint16_t recordChannels = 0;  // bits 0-3 channels 1-4
    std::uint16_t autoClearMinutes = 0;
    std::uint32_t sensitivity = 0;            // 0-100
    // Carried as opaque bytes; nothing in these files reads its cells.
    std::array<std::uint8_t, 228> areaMap{};  // the device's own detection map
    WeekSchedule schedule{};
    DaySegment everyDay{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.enabled);
        io.Field(b + 1, v.reserved1);
        io.Field(b + 2, v.relayOutputs);
        io.Field(b + 4, v.recordChannels);
        io.Field(b + 6, v.autoClearMinutes);
        io.Field(b + 8, v.sensitivity);
        io.Field(b + 12, v.areaMap);
        io.Field(b + 240, v.schedule);
        io.Record(b + 296, v.everyDay);
    }
    bool operator==(const MotionParam&) const = default;
};

struct RSParam {
    // Four one-byte settings and a u32 baudRate at 4; RSParamEx repeats these first 8 bytes at the
    // same offsets.
    static constexpr std::size_t kSize = 8;
    static constexpr int kType = PARAM_RS;
    std::uint8_t dataBits = 0;
    std::uint8_t stopBits = 0;
    std::uint8_t parity = 0;
    std::uint8_t ptzProtocol = 0;
    std::uint32_t baudRate = 0;

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.dataBits);
        io.Field(b + 1, v.stopBits);
        io.Field(b + 2, v.parity);
        io.Field(b + 3, v.ptzProtocol);
        io.Field(b + 4, v.baudRate);
    }
    bool operator==(const RSParam&) const = default;
};

struct SensorParam {
    // The header fields take 8 bytes, so schedule runs from 8 to 63 and everyDay from 64 to 71.
    static constexpr std::size_t kSize = 72;
    static constexpr int kType = PARAM_SENSOR;
    std::uint8_t enabled = 0;
    std::uint8_t sensorType = 0;
    std::uint8_t alarmOutputs = 0;    // bits 0-1
    // For example, 0x0F records all four channels.
    std::uint8_t recordChannels = 0;  // bits 0-3
    std::uint16_t autoClearMinutes = 0;
    std::uint16_t mailNotice = 0;
    WeekSchedule schedule{};
    DaySegment everyDay{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.enabled);
        io.Field(b + 1, v.sensorType);
        io.Field(b + 2, v.alarmOutputs);
        io.Field(b + 3, v.recordChannels);
        io.Field(b + 4, v.autoClearMinutes);
        io.Field(b + 6, v.mailNotice);
        io.Field(b + 8, v.schedule);
        io.Record(b + 64, v.everyDay);
    }
    bool operator==(const SensorParam&) const = default;
};

struct VideoParam {
    // The 12 bytes of reserved80 end the block at 92.
    static constexpr std::size_t kSize = 92;
    static constexpr int kType = PARAM_VIDEO;
    // These four bytes follow kv::ColourIndex order (brightness 0, hue 1, saturation 2, contrast
    // 3), so index i of a PictureColours matches byte i here.
    std::uint8_t brightness = 0;
    std::uint8_t hue = 0;
    std::uint8_t saturation = 0;
    std::uint8_t contrast = 0;
    // For example, osdFlags 5 shows the channel name and the bit rate but not the time.
    std::uint32_t osdFlags = 0;  // bit 0 channel name, bit 1 time, bit 2 bit rate
    std::array<char, 48> channelName{};
    // Positions come in the order time, bit rate, name, at 56 to 67, each as an x then a y u16.
    std::uint16_t timeX = 0;
    std::uint16_t timeY = 0;
    std::uint16_t bitRateX = 0;
    std::uint16_t bitRateY = 0;
    std::uint16_t nameX = 0;
    std::uint16_t nameY = 0;
    std::uint8_t frameRate = 0;
    std::uint8_t streamMode = 0;
    std::uint8_t quantization = 0;
    std::uint8_t reserved71 = 0;
    // kv::VideoSizePixels turns this byte into pixels; 2 and any value outside 1 to 4 give 352 x
    // 288.
    std::uint8_t videoSize = 0;  // 1 D1, 2 CIF, 3 QCIF, 4 720P
    std::array<std::uint8_t, 3> reserved73{};
    // u16 fields at 76 and 78, placed after reserved73 fills 73 to 75.
    std::uint16_t iFrameInterval = 0;
    std::uint16_t bitRateKbps = 0;
    std::array<std::uint8_t, 12> reserved80{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.brightness);
        io.Field(b + 1, v.hue);
        io.Field(b + 2, v.saturation);
        io.Field(b + 3, v.contrast);
        io.Field(b + 4, v.osdFlags);
        io.Field(b + 8, v.channelName);
        io.Field(b + 56, v.timeX);
        io.Field(b + 58, v.timeY);
        io.Field(b + 60, v.bitRateX);
        io.Field(b + 62, v.bitRateY);
        io.Field(b + 64, v.nameX);
        io.Field(b + 66, v.nameY);
        io.Field(b + 68, v.frameRate);
        io.Field(b + 69, v.streamMode);
        io.Field(b + 70, v.quantization);
        io.Field(b + 71, v.reserved71);
        io.Field(b + 72, v.videoSize);
        io.Field(b + 73, v.reserved73);
        io.Field(b + 76, v.iFrameInterval);
        io.Field(b + 78, v.bitRateKbps);
        io.Field(b + 80, v.reserved80);
    }
    bool operator==(const VideoParam&) const = default;
};

struct VLossParam {
    // autoClearMinutes and mailNotice sit at 4 and 6, as in SensorParam, but there is no schedule,
    // so the block ends at 8.
    static constexpr std::size_t kSize = 8;
    static constexpr int kType = PARAM_VLOSS;
    std::uint8_t enabled = 0;
    std::uint8_t relayOutputs = 0;    // bits 0-1
    std::uint8_t recordChannels = 0;  // bits 0-3
    std::uint8_t reserved3 = 0;
    std::uint16_t autoClearMinutes = 0;
    std::uint16_t mailNotice = 0;

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.enabled);
        io.Field(b + 1, v.relayOutputs);
        io.Field(b + 2, v.recordChannels);
        io.Field(b + 3, v.reserved3);
        io.Field(b + 4, v.autoClearMinutes);
        io.Field(b + 6, v.mailNotice);
    }
    bool operator==(const VLossParam&) const = default;
};

struct PanParam {
    // Of the four bytes only ptzAddress is used; RSParamEx carries its own ptzAddress at byte 8.
    static constexpr std::size_t kSize = 4;
    static constexpr int kType = PARAM_PAN;
    std::uint8_t ptzAddress = 0;
    std::array<std::uint8_t, 3> reserved1{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.ptzAddress);
        io.Field(b + 1, v.reserved1);
    }
    bool operator==(const PanParam&) const = default;
};

struct CaptureParam {
    // Ends with everyDay at 76: 76 + 8 = 84.
    static constexpr std::size_t kSize = 84;
    static constexpr int kType = PARAM_CAPTURE;
    std::uint16_t pictureLimit = 0;
    std::uint16_t intervalSeconds = 0;
    std::array<std::uint8_t, 8> reserved4{};
    // For example, 6 sets bits 1 and 2, which select FTP and the SD card.
    std::uint16_t storageTargets = 0;  // bit 0 e-mail, bit 1 FTP, bit 2 SD card
    std::array<std::uint8_t, 2> reserved14{};
    std::uint8_t limitSwitch = 0;  // 0 = the picture count limit applies
    std::array<std::uint8_t, 3> reserved17{};
    WeekSchedule schedule{};
    DaySegment everyDay{};

    // Any nonzero limitSwitch turns the limit off: 0 gives true, while 1 or 255 give false.
    bool CountLimitOn() const { return limitSwitch == 0; }

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.pictureLimit);
        io.Field(b + 2, v.intervalSeconds);
        io.Field(b + 4, v.reserved4);
        io.Field(b + 12, v.storageTargets);
        io.Field(b + 14, v.reserved14);
        io.Field(b + 16, v.limitSwitch);
        io.Field(b + 17, v.reserved17);
        io.Field(b + 20, v.schedule);
        io.Record(b + 76, v.everyDay);
    }
    bool operator==(const CaptureParam&) const = default;
};

// One key of WifiParam.
struct WifiKey {
    // One bits byte and a 19-char key fill 20 bytes; WifiParam holds four of them at 8 to 87.
    static constexpr std::size_t kSize = 20;
    std::uint8_t bits = 0;
    std::array<char, 19> key{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.bits);
        io.Field(b + 1, v.key);
    }
    bool operator==(const WifiKey&) const = default;
};

// The devices may send more than these 204 bytes; the program uses and sends these.
struct WifiParam {
    // ipText ends the block at 184 + 20 = 204.
    static constexpr std::size_t kSize = 204;
    static constexpr int kType = PARAM_WIFI;
    std::uint8_t enabled = 0;
    std::uint8_t networkType = 0;
    std::uint8_t securityMode = 0;
    std::uint8_t authMode = 0;
    std::uint8_t keyFormat = 0;
    std::uint8_t selectedKey = 0;
    std::array<std::uint8_t, 2> reserved6{};
    std::array<WifiKey, 4> keys{};
    std::array<char, 64> essid{};
    std::array<char, 32> sharedKey{};
    std::array<char, 20> ipText{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.enabled);
        io.Field(b + 1, v.networkType);
        io.Field(b + 2, v.securityMode);
        io.Field(b + 3, v.authMode);
        io.Field(b + 4, v.keyFormat);
        io.Field(b + 5, v.selectedKey);
        io.Field(b + 6, v.reserved6);
        io.Field(b + 8, v.keys);
        io.Field(b + 88, v.essid);
        io.Field(b + 152, v.sharedKey);
        io.Field(b + 184, v.ipText);
    }
    bool operator==(const WifiParam&) const = default;
};

struct Param3G {
    // 25 bytes with no padding: the u8 fields at 23 and 24 follow the 20-char ipText directly. The
    // wire size comes from kSize and Layout, not from sizeof.
    static constexpr std::size_t kSize = 25;
    static constexpr int kType = PARAM_3G;
    std::uint8_t dialMode = 0;
    std::uint8_t connectionType = 0;  // 0 not supported, 1 unicom, 2 telecom
    std::uint8_t signal = 0;          // 0-100
    std::array<char, 20> ipText{};
    std::uint8_t status = 0;     // 0 not connected, 1 connected
    std::uint8_t simStatus = 0;  // 0 no card, 1 down, 2 in service

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.dialMode);
        io.Field(b + 1, v.connectionType);
        io.Field(b + 2, v.signal);
        io.Field(b + 3, v.ipText);
        io.Field(b + 23, v.status);
        io.Field(b + 24, v.simStatus);
    }
    bool operator==(const Param3G&) const = default;
};

struct FtpParam {
    // reserved198 fills bytes 198 and 199, ending the block at 200.
    static constexpr std::size_t kSize = 200;
    static constexpr int kType = PARAM_FTP;
    std::array<char, 64> server{};
    // A u16 at 64, right after the 64-byte server text.
    std::uint16_t port = 0;
    std::uint8_t mode = 0;
    std::uint8_t uploadPictures = 0;
    std::array<char, 32> userName{};
    std::array<char, 32> password{};
    std::array<char, 64> path{};
    std::uint16_t uploadInterval = 0;
    std::array<std::uint8_t, 2> reserved198{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.server);
        io.Field(b + 64, v.port);
        io.Field(b + 66, v.mode);
        io.Field(b + 67, v.uploadPictures);
        io.Field(b + 68, v.userName);
        io.Field(b + 100, v.password);
        io.Field(b + 132, v.path);
        io.Field(b + 196, v.uploadInterval);
        io.Field(b + 198, v.reserved198);
    }
    bool operator==(const FtpParam&) const = default;
};

struct MailParam {
    // Ends with the 64-byte password at 452: 452 + 64 = 516.
    static constexpr std::size_t kSize = 516;
    static constexpr int kType = PARAM_MAIL;
    std::array<char, 64> sender{};
    // Four receivers of 64 chars each, 256 bytes from 64 to 319.
    std::array<std::array<char, 64>, 4> receivers{};
    std::array<char, 64> smtpServer{};
    std::uint16_t serverPort = 0;
    std::array<std::uint8_t, 2> reserved386{};
    std::array<char, 64> userName{};
    std::array<char, 64> password{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.sender);
        io.Field(b + 64, v.receivers);
        io.Field(b + 320, v.smtpServer);
        io.Field(b + 384, v.serverPort);
        io.Field(b + 386, v.reserved386);
        io.Field(b + 388, v.userName);
        io.Field(b + 452, v.password);
    }
    bool operator==(const MailParam&) const = default;
};

struct RSParamEx {
    static constexpr std::size_t kSize = 12;
    // The first 8 bytes match RSParam field for field; ptzAddress at 8 and three reserved bytes
    // make 12.
    static constexpr int kType = PARAM_RS_EX;
    std::uint8_t dataBits = 0;
    std::uint8_t stopBits = 0;
    std::uint8_t parity = 0;
    std::uint8_t ptzProtocol = 0;  // 0 PELCO-P, 1 PELCO-D
    std::uint32_t baudRate = 0;
    std::uint8_t ptzAddress = 0;
    std::array<std::uint8_t, 3> reserved9{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.dataBits);
        io.Field(b + 1, v.stopBits);
        io.Field(b + 2, v.parity);
        io.Field(b + 3, v.ptzProtocol);
        io.Field(b + 4, v.baudRate);
        io.Field(b + 8, v.ptzAddress);
        io.Field(b + 9, v.reserved9);
    }
    bool operator==(const RSParamEx&) const = default;
};

// A detection area of MotionParamEx, in a 1280 x 720 picture.
struct MotionArea {
    // Four u16 values, 8 bytes; MotionParamEx holds four of them from 80 to 111.
    static constexpr std::size_t kSize = 8;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.x);
        io.Field(b + 2, v.y);
        io.Field(b + 4, v.width);
        io.Field(b + 6, v.height);
    }
    bool operator==(const MotionArea&) const = default;
};

struct MotionParamEx {
    // 80 bytes of header and schedule plus 4 x 8 area bytes give 112.
    static constexpr std::size_t kSize = 112;
    static constexpr int kType = PARAM_MOTION_EX;
    std::uint8_t enabled = 0;
    // Eleven reserved bytes fill 1 to 11 so that autoClearMinutes starts at 12.
    std::array<std::uint8_t, 11> reserved1{};
    std::uint16_t autoClearMinutes = 0;
    std::uint16_t sensitivity = 0;  // 0-100
    WeekSchedule schedule{};        // spare byte: per-day flag
    DaySegment everyDay{};
    std::array<MotionArea, 4> areas{};

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.enabled);
        io.Field(b + 1, v.reserved1);
        io.Field(b + 12, v.autoClearMinutes);
        io.Field(b + 14, v.sensitivity);
        io.Field(b + 16, v.schedule);
        io.Record(b + 72, v.everyDay);
        io.Field(b + 80, v.areas);
    }
    bool operator==(const MotionParamEx&) const = default;
};

namespace kv {

// Encodes a block into exactly Block::kSize bytes at the front of out (which must hold them).
template <class Block>
void EncodeParam(const Block& block, std::span<std::uint8_t> out);
// Decodes a block; false (block untouched) when fewer than Block::kSize bytes are given.
template <class Block>
bool DecodeParam(std::span<const std::uint8_t> in, Block& block);

// Picture size in pixels of VideoParam's video size byte; CIF for an unknown value.
struct VideoPixels {
    int width;
    int height;
};
// Returns by value: 1 gives 704 x 576, 3 gives 176 x 144, 4 gives 1280 x 720, and anything else
// gives 352 x 288.
VideoPixels VideoSizePixels(std::uint8_t videoSize);

}  // namespace kv
