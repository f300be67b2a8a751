/*
 * Reads and writes the parts of the 92-byte video block that the video page uses: the four colour
 * bytes at its start and the two 12-byte stream records. It also holds the page's list mappings,
 * its range limits and the order of its save checks, plus the colour-panel ranges and defaults for
 * each vendor family. All functions are free and stateless. The block readers do no bounds checks,
 * so callers must pass a span that covers the bytes they touch.
 */
#include "deviceconfig/VideoParamRules.h"

#include <cstring>

#include "wire/DeviceTypes.h"

namespace kv::cfg {
namespace {

// Little-endian: the low byte comes first. For example, bytes 0x40, 0x1F read as 0x1F40 = 8000.
std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Only the low 16 bits are kept. 8000 is written as 0x40 then 0x1F, and anything above 65535
// wraps.
void Put16(std::span<std::uint8_t> b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
bool InRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

}  // namespace

// Needs at least two characters, so a version text of just "H" is not high-definition.
bool IsHdVersion(std::string_view versionText) {
    return versionText.size() >= 2 && versionText[0] == 'H' && versionText[1] == 'D';
}

// 88 = 64 + 24, so the whole version field must be present. strnlen stops at 24, which keeps an
// unterminated text inside the block.
bool IsHdBaseBlock(std::span<const std::uint8_t> base) {
    if (base.size() < 88) return false;
    const auto* text = reinterpret_cast<const char*>(base.data() + 64);
    return IsHdVersion(std::string_view(text, strnlen(text, 24)));
}

// Any stream number other than 1 reads the first record. The span must reach the record's end:
// byte 92 for stream 1, whose bit rate sits at 90 and 91. Bytes 3 and 5 to 7 of a record are not
// read.
StreamValues ReadStream(std::span<const std::uint8_t> b, int stream) {
    const std::size_t at = kStreamOffsets[stream == 1 ? 1 : 0];
    StreamValues v;
    v.frameRate = b[at];
    v.mode = b[at + 1];
    v.quantization = b[at + 2];
    v.sizeCode = b[at + 4];
    v.iFrameInterval = Get16(b, at + 8);
    v.bitRate = Get16(b, at + 10);
    return v;
}

// Each value is cut to its byte or 16-bit width. The record's unshown bytes (3 and 5 to 7) and the
// rest of the block are left as they were.
void WriteStream(std::span<std::uint8_t> b, int stream, const StreamValues& v) {
    const std::size_t at = kStreamOffsets[stream == 1 ? 1 : 0];
    b[at] = static_cast<std::uint8_t>(v.frameRate);
    b[at + 1] = static_cast<std::uint8_t>(v.mode);
    b[at + 2] = static_cast<std::uint8_t>(v.quantization);
    b[at + 4] = static_cast<std::uint8_t>(v.sizeCode);
    Put16(b, at + 8, v.iFrameInterval);
    Put16(b, at + 10, v.bitRate);
}

std::vector<const char*> VideoSizeEntries(bool hd) {
    std::vector<const char*> entries = {"D1", "CIF", "QCIF"};
    if (hd) entries.push_back("720P");
    return entries;
}

// A list entry is the code minus 1. Code 4 gives entry 3 only when hd is set; without hd it gives
// -1, as codes 0 and 5 always do.
int VideoSizeEntry(int sizeCode, bool hd) {
    const int count = hd ? 4 : 3;
    return sizeCode >= 1 && sizeCode <= count ? sizeCode - 1 : -1;
}

// For example, entry 2 writes code 3, while entry -1 with code 4 as read writes 4 back.
int VideoSizeToWrite(int entry, int codeAsRead) {
    return entry < 0 ? codeAsRead : entry + 1;
}

// Only modes 0 and 1 have entries. Any other mode shows no selection and is written back unchanged
// by StreamModeToWrite.
int StreamModeEntry(int mode) {
    return mode == 0 || mode == 1 ? mode : -1;
}

int StreamModeToWrite(int entry, int modeAsRead) {
    return entry < 0 ? modeAsRead : entry;
}

int FrameRateMax(bool hd) {
    return hd ? 30 : 25;
}
const char* FrameRateRangeText(bool hd) {
    return hd ? "(1-30)" : "(1-25)";
}
int BitRateMax(bool is720p) {
    return is720p ? 8000 : 4000;
}
const char* BitRateRangeText(bool is720p) {
    return is720p ? "(32-8000kbps)" : "(32-4000kbps)";
}

// The four colours are always checked, and checked first. Each encoding value is checked only when
// its flag is set. For example, hd false with frameRate 30 and hue 300 returns Hue; with hue fixed
// it returns FrameRate, because the limit is 25.
VideoCheck FirstRefusal(const VideoForm& f) {
    if (!InRange(f.colours[kHue], 0, 255)) return VideoCheck::Hue;
    if (!InRange(f.colours[kSaturation], 0, 255)) return VideoCheck::Saturation;
    if (!InRange(f.colours[kBrightness], 0, 255)) return VideoCheck::Brightness;
    if (!InRange(f.colours[kContrast], 0, 255)) return VideoCheck::Contrast;
    if (f.checkFrameRate && !InRange(f.frameRate, 1, FrameRateMax(f.hd))) return VideoCheck::FrameRate;
    if (f.checkIFrameInterval && !InRange(f.iFrameInterval, 1, kIFrameIntervalMax))
        return VideoCheck::IFrameInterval;
    // is720p selects the limit: a bit rate of 6000 passes with 720P (limit 8000) and is refused
    // without it (limit 4000).
    if (f.checkBitRate && !InRange(f.bitRate, kBitRateMin, BitRateMax(f.is720p))) return VideoCheck::BitRate;
    return VideoCheck::None;
}

// hd decides first. The size code only matters on a non-HD device, where code 4 picks the second
// set.
Colours DefaultVideoColours(bool hd, int firstStreamSizeCode) {
    if (hd) return {76, 127, 255, 15};
    if (firstStreamSizeCode == 4) return {60, 127, 255, 2};
    return {128, 127, 136, 141};
}

// The span must hold at least four bytes; each colour is cut to a byte.
void WriteColours(std::span<std::uint8_t> b, const Colours& c) {
    for (std::size_t i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(c[i]);
}

Colours ReadColours(std::span<const std::uint8_t> b) {
    return {b[0], b[1], b[2], b[3]};
}

// Any device type not listed maps to None.
ColourFamily ColourFamilyOf(int type) {
    switch (type) {
        case DEVICE_TYPE_LANGCHI:
            return ColourFamily::LangChi;
        case DEVICE_TYPE_I8:
            return ColourFamily::I8;
        case DEVICE_TYPE_XIONGMAI:
            return ColourFamily::XiongMai;
        case DEVICE_TYPE_QV:
            return ColourFamily::QV;
        default:
            return ColourFamily::None;
    }
}

// QV and None both fall to the default range of 0 to 100.
int ColourRangeMax(int type) {
    switch (ColourFamilyOf(type)) {
        case ColourFamily::LangChi:
            return 255;
        case ColourFamily::I8:
        case ColourFamily::XiongMai:
            return 128;
        default:
            return 100;
    }
}

// None has no defaults, so the caller gets nullopt and must keep the sliders as they are.
std::optional<Colours> ColourPanelDefaults(ColourFamily family) {
    switch (family) {
        case ColourFamily::LangChi:
            return Colours{110, 8, 128, 140};
        case ColourFamily::I8:
            return Colours{5, 5, 5, 5};
        case ColourFamily::XiongMai:
            return Colours{64, 64, 64, 64};
        case ColourFamily::QV:
            return Colours{50, 50, 50, 50};
        case ColourFamily::None:
            break;
    }
    return std::nullopt;
}

}  // namespace kv::cfg
