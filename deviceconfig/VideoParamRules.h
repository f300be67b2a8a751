#pragma once
// The rules of the video parameter page and of the image colour panel without widgets: the
// stream records of the video block, the list entries and limits of a high-definition device,
// the order in which a save checks its values, the default colours, and each vendor family's
// colour calls (ranges, defaults, the byte layout of its colour buffers).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/ColourBlocks.h"

namespace kv::cfg {

// ---- The video block (type 8, 92 bytes) ----

inline constexpr std::size_t kVideoBlockSize = 92;
// Where the two stream records start; each is 12 bytes.
inline constexpr std::size_t kStreamOffsets[2] = {68, 80};
// The OSD items a save keeps: bit 0 channel name, bit 1 time, bit 2 bit rate.
inline constexpr std::uint32_t kOsdBits = 0x7;

// Colours in the order of the block's first four bytes (and of the page's sliders).
using kv::ColourIndex;
using kv::kBrightness;
using kv::kContrast;
using kv::kHue;
using kv::kSaturation;
using Colours = kv::PictureColours;

// A device is high-definition when its basic block's version text (char[24] at 64) begins "HD".
bool IsHdVersion(std::string_view versionText);
bool IsHdBaseBlock(std::span<const std::uint8_t> baseBlock);

// The fields of a stream record the page shows; the bytes it does not show go back as read.
struct StreamValues {
    int frameRate = 0;
    int mode = 0;  // 0 VBR, 1 CBR
    int quantization = 0;
    int sizeCode = 0;  // 1 D1, 2 CIF, 3 QCIF, 4 720P
    int iFrameInterval = 0;
    int bitRate = 0;  // kbit/s
    bool operator==(const StreamValues&) const = default;
};
StreamValues ReadStream(std::span<const std::uint8_t> videoBlock, int stream);
// Writes the shown fields of one record (numbers are cut to their byte widths).
void WriteStream(std::span<std::uint8_t> videoBlock, int stream, const StreamValues& v);

// The "video size" list: "D1", "CIF", "QCIF", and "720P" only on a high-definition device.
std::vector<const char*> VideoSizeEntries(bool hd);
// The entry that shows a size code; -1 (no selection) for a code the list does not hold.
int VideoSizeEntry(int sizeCode, bool hd);
// The size code a save writes: the entry plus 1, or the code as read when nothing is selected
// (a 720P stream of a device without "720P" in its list keeps its size).
int VideoSizeToWrite(int entry, int codeAsRead);
// The same for the stream mode list ("VBR", "CBR").
int StreamModeEntry(int mode);
int StreamModeToWrite(int entry, int modeAsRead);

// Limits of the encoding values.
int FrameRateMax(bool hd);
const char* FrameRateRangeText(bool hd);  // "(1-25)" or "(1-30)"
inline constexpr int kIFrameIntervalMax = 116;
inline constexpr int kBitRateMin = 32;
int BitRateMax(bool is720p);
const char* BitRateRangeText(bool is720p);  // "(32-4000kbps)" or "(32-8000kbps)"

// What a save checks, in the order it checks it.
enum class VideoCheck { None, Hue, Saturation, Brightness, Contrast, FrameRate, IFrameInterval, BitRate };
struct VideoForm {
    Colours colours{};
    int frameRate = 0;
    int iFrameInterval = 0;
    int bitRate = 0;
    bool hd = false;
    bool is720p = false;  // the "video size" list shows "720P"
    // Encoding values the operator left as read are not checked: they go back as they came.
    bool checkFrameRate = true;
    bool checkIFrameInterval = true;
    bool checkBitRate = true;
};
// The first value out of its range, or None.
VideoCheck FirstRefusal(const VideoForm& form);

// The colours "default" puts into the page.
Colours DefaultVideoColours(bool hd, int firstStreamSizeCode);

// Puts four colours into a copy of the block's first four bytes.
void WriteColours(std::span<std::uint8_t> videoBlock, const Colours& c);
Colours ReadColours(std::span<const std::uint8_t> videoBlock);

// ---- The image colour panel's vendor families ----

enum class ColourFamily { None, LangChi, I8, XiongMai, QV };
ColourFamily ColourFamilyOf(int deviceType);
// The sliders' upper end for a device type (the lower end is 0).
int ColourRangeMax(int deviceType);
// The values "restore default" puts into the sliders; nullopt for a family without defaults.
std::optional<Colours> ColourPanelDefaults(ColourFamily family);

// The colour buffers of LangChi and QV (wire/ColourBlocks.h).
using kv::DecodeLangChiColours;
using kv::DecodeQvColours;
using kv::EncodeQvColours;
using kv::kLangChiColourSize;
using kv::kQvColourSize;
using kv::QvColourBlock;
using kv::QvColourRequest;

}  // namespace kv::cfg
