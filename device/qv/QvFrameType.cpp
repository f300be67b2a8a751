/*
 * Classifies the NAL units of an Annex-B video frame for H.264 or H.265. The header byte gives
 * each unit's type, ReadFrameHead walks the units up to the first slice and records the delimiter,
 * parameter sets and key picture it meets, and FrameTypeOf turns that head into the packet's
 * frame-type byte.
 */
#include "device/qv/QvFrameType.h"

namespace kv::qv {
namespace {

constexpr std::uint8_t kKeyFrame = 7;

int NalType(std::uint8_t header, bool hevc) {
    // H.265 keeps the type in bits 1 to 6 of the first header byte, H.264 in the low 5 bits: H.265
    // byte 0x40 gives 32 (VPS), H.264 byte 0x67 gives 7 (SPS).
    return hevc ? (header >> 1) & 0x3F : header & 0x1F;
}

bool IsSlice(int type, bool hevc) {
    return hevc ? type < 32 : type >= 1 && type <= 5;
}

bool IsKeySlice(int type, bool hevc) {
    return hevc ? type >= 16 && type <= 21 : type == 5;
}

bool IsDelimiter(int type, bool hevc) {
    return hevc ? type == 35 : type == 9;
}

}  // namespace

int ParameterSetKind(std::uint8_t header, bool hevc) {
    const int type = NalType(header, hevc);
    // H.265 types 32 to 34 map to kinds 0 to 2; H.264 has no VPS, so SPS 7 and PPS 8 map to kinds
    // 1 and 2.
    if (hevc) return type >= 32 && type <= 34 ? type - 32 : -1;
    return type == 7 ? 1 : type == 8 ? 2 : -1;
}

FrameHead ReadFrameHead(const std::uint8_t* frame, std::uint32_t length, bool hevc) {
    FrameHead head;
    bool first = true;
    // The walk ends at the first slice: what a decoder needs before the picture stands in front.
    ForEachNal(frame, length, [&](std::uint32_t start, std::uint32_t, std::uint32_t header, std::uint32_t) {
        const std::uint8_t byte = frame[header];
        const int type = NalType(byte, hevc);
        if (first) {
            head.firstHeader = byte;
            head.startsWithDelimiter = IsDelimiter(type, hevc);
            first = false;
        } else if (head.startsWithDelimiter && head.afterDelimiter == 0) {
            head.afterDelimiter = start;
        }
        const int kind = ParameterSetKind(byte, hevc);
        if (kind >= 0) head.parameterSets[kind] = true;
        if (!IsSlice(type, hevc)) return true;
        head.hasSlice = true;
        head.sliceHeader = byte;
        head.key = IsKeySlice(type, hevc);
        return false;
    });
    // A frame that holds nothing but the delimiter points behind its end, so nothing stands after
    // it.
    if (head.startsWithDelimiter && head.afterDelimiter == 0) head.afterDelimiter = length;
    return head;
}

std::uint8_t FrameTypeOf(const std::uint8_t* frame, std::uint32_t length, bool hevc) {
    const FrameHead head = ReadFrameHead(frame, length, hevc);
    if (head.key) return kKeyFrame;
    const std::uint8_t type = (head.hasSlice ? head.sliceHeader : head.firstHeader) & 0x0F;
    // A non-key frame whose low nibble is 7 would read as a key frame, so it becomes 0: an H.264
    // frame holding only an SPS (0x67) gives 7, turned to 0; a P slice (0x41) gives 1.
    return type == kKeyFrame ? 0 : type;
}

}  // namespace kv::qv
