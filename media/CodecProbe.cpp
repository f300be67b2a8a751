/*
 * Splits an Annex-B access unit into NAL units by scanning for start codes, then decides between
 * H.264 and H.265 by checking each NAL header against both codecs' header rules. A reading that
 * explains every unit wins outright; otherwise weighted votes decide, where parameter sets and key
 * pictures count four times as much as other units. Once a codec is chosen, Finish264 or Finish265
 * walks the units again to flag parameter sets and key frames. The overload that takes a known
 * codec skips the vote.
 */
#include "media/CodecProbe.h"

#include <cstring>

namespace kv {
namespace {

// Reads exp-Golomb values from the start of a NAL payload, skipping emulation-prevention
// bytes. Only the first few fields of a slice header are ever read.
class BitReader {
public:
    // Copies at most 24 payload bytes and drops each 3 that follows two zeros, so 00 00 03 01
    // becomes 00 00 01. The zero count resets after the dropped byte, as the emulation rule
    // requires.
    BitReader(const std::uint8_t* p, std::size_t n) {
        int zeros = 0;
        for (std::size_t i = 0; i < n && len_ < sizeof(buf_); ++i) {
            if (zeros >= 2 && p[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = p[i] == 0 ? zeros + 1 : 0;
            buf_[len_++] = p[i];
        }
    }
    bool Bit(int& b) {
        if (pos_ >= len_ * 8) return false;
        b = (buf_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return true;
    }
    // Counts leading zero bits, then reads that many more bits. For example, bits 00101 give
    // zeros=2 and rest=1, so v = 3 + 1 = 4. More than 31 zeros would overflow the shift, so the
    // read fails instead.
    bool Ue(unsigned& v) {
        int zeros = 0, b = 0;
        while (true) {
            if (!Bit(b)) return false;
            if (b) break;
            if (++zeros > 31) return false;
        }
        unsigned rest = 0;
        for (int i = 0; i < zeros; ++i) {
            if (!Bit(b)) return false;
            rest = (rest << 1) | static_cast<unsigned>(b);
        }
        v = ((1u << zeros) - 1) + rest;
        return true;
    }

private:
    std::uint8_t buf_[24] = {};
    std::size_t len_ = 0;
    std::size_t pos_ = 0;
};

struct Votes {
    int strong = 0;
    int weak = 0;
    // One strong unit outweighs up to three weak ones.
    int Score() const { return strong * 4 + weak; }
};

// NAL header plausibility as H.264 (Annex-B, base profiles: data partitions excluded, since
// their type numbers collide with H.265 slice headers and no camera sends them).
bool PlausibleH264(const std::uint8_t* nal, std::size_t n, bool& strong) {
    strong = false;
    // A set top bit is the forbidden zero bit, which neither codec allows.
    if (n < 1 || (nal[0] & 0x80)) return false;
    // nal_ref_idc: IDR, SPS and PPS must be referenced (nonzero), while SEI, delimiters and end
    // markers must not be.
    const int ref = (nal[0] >> 5) & 3;
    const int type = nal[0] & 0x1F;
    switch (type) {
        case 1:
            return true;
        case 5:
            strong = true;
            return ref != 0;
        case 7:
        case 8:
            strong = true;
            return ref != 0;
        case 6:
        case 9:
        case 10:
        case 11:
        case 12:
            return ref == 0;
        case 13:
        case 14:
        case 15:
        case 19:
        case 20:
            return true;
        default:
            return false;
    }
}

bool PlausibleH265(const std::uint8_t* nal, std::size_t n, bool& strong) {
    strong = false;
    if (n < 2 || (nal[0] & 0x80)) return false;
    const int type = (nal[0] >> 1) & 0x3F;
    // The layer id straddles the two header bytes: the low bit of byte 0 and the top five bits of
    // byte 1. TemporalId plus one is stored in the low three bits, so a stored 0 cannot be H.265.
    const int layer = ((nal[0] & 1) << 5) | (nal[1] >> 3);
    const int tid = nal[1] & 7;
    if (layer != 0 || tid == 0) return false;
    if (type <= 9) return true;
    if (type >= 16 && type <= 21) {
        strong = true;
        return true;
    }
    if (type >= 32 && type <= 34) {
        strong = true;
        return true;
    }
    return type >= 35 && type <= 40;
}

void Examine264(const std::uint8_t* nal, std::size_t n, bool& sps, bool& pps, bool& idr, bool& islice) {
    const int type = nal[0] & 0x1F;
    if (type == 7) sps = true;
    if (type == 8) pps = true;
    if (type == 5) idr = true;
    if (type == 1 && n > 1) {
        BitReader r(nal + 1, n - 1);
        unsigned firstMb = 0, sliceType = 0;
        // slice_type values 5 to 9 repeat 0 to 4, so mod 5 yields 2 (I) or 4 (SI).
        if (r.Ue(firstMb) && r.Ue(sliceType) && (sliceType % 5 == 2 || sliceType % 5 == 4)) islice = true;
    }
}

AccessUnitInfo Finish264(const std::uint8_t* data, const std::vector<NalUnit>& nals) {
    AccessUnitInfo info;
    info.codec = VideoCodec::H264;
    info.nalCount = static_cast<int>(nals.size());
    bool sps = false, pps = false, idr = false, islice = false;
    for (const NalUnit& u : nals)
        if (u.size >= 1) Examine264(data + u.offset, u.size, sps, pps, idr, islice);
    info.parameterSets = sps && pps;
    // Cameras that never send IDR pictures repeat SPS and PPS before their I pictures.
    info.keyFrame = idr || (islice && info.parameterSets);
    return info;
}

AccessUnitInfo Finish265(const std::uint8_t* data, const std::vector<NalUnit>& nals) {
    AccessUnitInfo info;
    info.codec = VideoCodec::H265;
    info.nalCount = static_cast<int>(nals.size());
    bool vps = false, sps = false, pps = false, irap = false;
    for (const NalUnit& u : nals) {
        if (u.size < 2) continue;
        const int type = (data[u.offset] >> 1) & 0x3F;
        if (type == 32) vps = true;
        if (type == 33) sps = true;
        if (type == 34) pps = true;
        // This counts types 16 to 23 as IRAP, a wider range than the 16 to 21 that PlausibleH265
        // treats as strong.
        if (type >= 16 && type <= 23) irap = true;
    }
    info.parameterSets = vps && sps && pps;
    info.keyFrame = irap;
    return info;
}

}  // namespace

std::vector<NalUnit> CodecProbe::SplitNalUnits(const std::uint8_t* data, std::size_t size) {
    std::vector<NalUnit> out;
    if (!data) return out;
    auto closePrevious = [&](std::size_t end) {
        if (out.empty()) return;
        NalUnit& last = out.back();
        // Trailing zeros belong to the next 4-byte start code or to padding, not to the payload.
        while (end > last.offset && data[end - 1] == 0)
            --end;
        last.size = end - last.offset;
    };
    // Start codes begin with a zero byte, rare inside coded data: memchr finds the candidates
    // many bytes at a time (this runs on every unit of every live stream).
    std::size_t i = 0;
    while (i + 3 <= size) {
        // Searching only up to size-3 keeps i+1 and i+2 inside the buffer for the start-code test.
        const void* zero = std::memchr(data + i, 0, size - 2 - i);
        if (!zero) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data);
        if (data[i + 1] == 0 && data[i + 2] == 1) {
            // A zero just before 00 00 01 makes it a 4-byte start code, so the previous unit ends
            // one byte earlier.
            const bool four = i > 0 && data[i - 1] == 0;
            closePrevious(four ? i - 1 : i);
            // The size is left at 0 until the next start code or the end of data closes the unit.
            out.push_back({i + 3, 0, four ? 4 : 3});
            i += 3;
        } else {
            ++i;
        }
    }
    closePrevious(size);
    // Units that close empty are removed, for example back-to-back start codes or a start code at
    // the very end.
    std::erase_if(out, [](const NalUnit& u) { return u.size == 0; });
    return out;
}

AccessUnitInfo CodecProbe::Inspect(const std::uint8_t* data, std::size_t size) {
    const std::vector<NalUnit> nals = SplitNalUnits(data, size);
    Votes v264, v265;
    int any264 = 0, any265 = 0;
    for (const NalUnit& u : nals) {
        bool strong = false;
        if (PlausibleH264(data + u.offset, u.size, strong)) {
            ++any264;
            (strong ? v264.strong : v264.weak)++;
        }
        if (PlausibleH265(data + u.offset, u.size, strong)) {
            ++any265;
            (strong ? v265.strong : v265.weak)++;
        }
    }
    // Every NAL of a real access unit fits its own codec; a reading that leaves NAL units
    // unexplained loses against one that explains them all.
    const int n = static_cast<int>(nals.size());
    // No units at all means neither reading explains everything.
    const bool all264 = n > 0 && any264 == n;
    const bool all265 = n > 0 && any265 == n;
    VideoCodec codec = VideoCodec::Unknown;
    if (all264 && !all265)
        codec = VideoCodec::H264;
    else if (all265 && !all264)
        codec = VideoCodec::H265;
    else if (v264.Score() > v265.Score())
        codec = VideoCodec::H264;
    else if (v265.Score() > v264.Score())
        codec = VideoCodec::H265;
    if (codec == VideoCodec::H264) return Finish264(data, nals);
    if (codec == VideoCodec::H265) return Finish265(data, nals);
    // Without a decided codec, only the unit count is reported; keyFrame and parameterSets stay
    // false.
    AccessUnitInfo info;
    info.nalCount = n;
    return info;
}

AccessUnitInfo CodecProbe::Inspect(const std::uint8_t* data, std::size_t size, VideoCodec codec) {
    if (codec == VideoCodec::Unknown) return Inspect(data, size);
    const std::vector<NalUnit> nals = SplitNalUnits(data, size);
    // Any codec other than H264 is treated as H.265 here.
    return codec == VideoCodec::H264 ? Finish264(data, nals) : Finish265(data, nals);
}

}  // namespace kv
