#include "device/qv/QvFrameType.h"

namespace kv::qv {
namespace {

constexpr std::uint8_t kKeyFrame = 7;
constexpr std::uint32_t kStartCode = 4;
constexpr std::uint32_t kDelimiterSearch = 16;  // bytes searched for the unit after a delimiter

bool IsStartCode(const std::uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}

bool IsDelimiter(std::uint8_t header, bool hevc) {
    return hevc ? ((header >> 1) & 0x3F) == 35 : (header & 0x1F) == 9;
}

bool IsHevcKey(std::uint8_t header) {
    const int type = (header >> 1) & 0x3F;
    return (type >= 16 && type <= 21) || (type >= 32 && type <= 34);  // IRAP slices, VPS/SPS/PPS
}

}  // namespace

std::uint8_t FrameTypeOf(const std::uint8_t* frame, std::uint32_t length, bool hevc) {
    if (!frame || length <= kStartCode) return 0;
    std::uint8_t header = frame[kStartCode];
    if (IsDelimiter(header, hevc)) {
        for (std::uint32_t i = kStartCode + 1; i + kStartCode < length && i < kDelimiterSearch; ++i) {
            if (IsStartCode(frame + i)) {
                header = frame[i + kStartCode];
                break;
            }
        }
    }
    if (hevc && IsHevcKey(header)) return kKeyFrame;
    return header & 0x0F;
}

}  // namespace kv::qv
