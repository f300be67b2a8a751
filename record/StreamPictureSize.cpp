/*
 * Reads the displayed picture size from the first readable sequence parameter set in H.264 or
 * H.265 Annex-B data. FromPacket strips a recording packet's header and hands the payload to
 * FromAnnexB. FromAnnexB splits the payload at start codes and passes each parameter-set unit,
 * minus its unit header, to H264Sps or H265Sps. Both read the unit with emulation bytes removed,
 * skip the fields ahead of the size, subtract any cropping, and let Checked reject an overrun or
 * implausible size.
 */
#include "record/StreamPictureSize.h"

#include <algorithm>
#include <vector>

#include "record/MediaPacketHeader.h"

namespace kv {

namespace {

// Exp-Golomb reader over an RBSP; reading past the end sets `bad` and yields zeros.
class BitReader {
public:
    explicit BitReader(std::vector<std::uint8_t> rbsp) : bytes_(std::move(rbsp)) {}
    bool bad = false;

    std::uint32_t Bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 1) | Bit();
        return v;
    }
    std::uint32_t Bit() {
        if (pos_ >= bytes_.size() * 8) {
            bad = true;
            return 0;
        }
        const std::uint32_t b = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
        ++pos_;
        return b;
    }
    void Skip(std::size_t n) {
        pos_ += n;
        if (pos_ > bytes_.size() * 8) bad = true;
    }
    // Unsigned Exp-Golomb: the count of zero bits before the first 1 is the suffix length, e.g.
    // 00111 is 3 + 3 = 6. More than 31 zeros marks the reader bad, as the shift would not fit.
    std::uint32_t Ue() {
        int zeros = 0;
        while (!bad && Bit() == 0)
            if (++zeros > 31) bad = true;
        if (bad) return 0;
        return ((1u << zeros) - 1) + Bits(zeros);
    }
    std::int32_t Se() {
        // Maps 1, 2, 3, 4 to 1, -1, 2, -2; 0 stays 0.
        const std::uint32_t k = Ue();
        return (k & 1) ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// The unit's bytes after its header with the emulation prevention bytes taken out.
std::vector<std::uint8_t> Rbsp(const std::uint8_t* p, std::size_t n) {
    std::vector<std::uint8_t> out;
    out.reserve(n);
    int zeros = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // After two zero bytes a 03 is dropped and the count restarts, so 00 00 03 01 becomes 00
        // 00 01.
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

std::optional<StreamPictureSize> Checked(BitReader& r, std::int64_t w, std::int64_t h) {
    // A read past the end, or a side not above 0 or above 16384, gives nothing.
    if (r.bad || w <= 0 || h <= 0 || w > 16384 || h > 16384) return std::nullopt;
    return StreamPictureSize{static_cast<int>(w), static_cast<int>(h)};
}

std::optional<StreamPictureSize> H264Sps(const std::uint8_t* p, std::size_t n) {
    BitReader r(Rbsp(p, n));
    const std::uint32_t profile = r.Bits(8);
    r.Skip(16);  // constraint flags, level
    r.Ue();      // id
    std::uint32_t chroma = 1;
    bool separate = false;
    // Only these profiles carry chroma format, bit depths and scaling matrices here; for the rest
    // chroma stays 1.
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135: {
            chroma = r.Ue();
            if (chroma == 3) separate = r.Bit();
            r.Ue();  // bit depths
            r.Ue();
            r.Bit();
            if (r.Bit()) {  // scaling matrices
                // Eight lists, twelve for chroma 3, of 16 entries for the first six and 64 after.
                // They are read only to move past them, and a list stops taking deltas once next
                // is 0.
                for (int i = 0; i < (chroma != 3 ? 8 : 12) && !r.bad; ++i) {
                    if (!r.Bit()) continue;
                    const int size = i < 6 ? 16 : 64;
                    int last = 8, next = 8;
                    for (int j = 0; j < size && !r.bad; ++j) {
                        if (next != 0) next = (last + r.Se() + 256) % 256;
                        last = next == 0 ? last : next;
                    }
                }
            }
            break;
        }
        default:
            break;
    }
    r.Ue();  // log2 of the frame number's range
    const std::uint32_t pocType = r.Ue();
    if (pocType == 0) {
        r.Ue();
    } else if (pocType == 1) {
        r.Bit();
        r.Se();
        r.Se();
        const std::uint32_t cycle = r.Ue();
        for (std::uint32_t i = 0; i < cycle && i < 256 && !r.bad; ++i)
            r.Se();
    }
    r.Ue();   // reference frames
    r.Bit();  // gaps allowed
    const std::int64_t mbsWide = r.Ue() + 1;
    const std::int64_t mapUnitsHigh = r.Ue() + 1;
    const std::uint32_t frameMbsOnly = r.Bit();
    if (!frameMbsOnly) r.Bit();
    r.Bit();
    // Field coding doubles the height. For example, 120 macroblocks wide and 68 units high with
    // frame macroblocks only give 1920 x 1088; a bottom crop of 4 in chroma 1 (unitY 2) then gives
    // 1080.
    std::int64_t w = mbsWide * 16, h = (2 - frameMbsOnly) * mapUnitsHigh * 16;
    if (r.Bit()) {
        const std::uint32_t arrayType = separate ? 0 : chroma;
        const int unitX = arrayType == 0 || arrayType == 3 ? 1 : 2;
        const int unitY = (arrayType == 1 ? 2 : 1) * static_cast<int>(2 - frameMbsOnly);
        const std::int64_t left = r.Ue(), right = r.Ue(), top = r.Ue(), bottom = r.Ue();
        w -= unitX * (left + right);
        h -= unitY * (top + bottom);
    }
    return Checked(r, w, h);
}

std::optional<StreamPictureSize> H265Sps(const std::uint8_t* p, std::size_t n) {
    BitReader r(Rbsp(p, n));
    r.Bits(4);  // video parameter set
    const std::uint32_t subLayers = r.Bits(3);
    r.Bit();
    r.Skip(96);  // general profile, tier and level
    // One profile and one level flag per subLayers entry, 2 padding bits per entry up to 8 when
    // subLayers is above 0, then 88 bits per present profile and 8 per present level.
    std::vector<std::pair<bool, bool>> present(subLayers);
    for (auto& s : present) {
        s.first = r.Bit();
        s.second = r.Bit();
    }
    if (subLayers > 0)
        for (std::uint32_t i = subLayers; i < 8; ++i)
            r.Skip(2);
    for (const auto& s : present) {
        if (s.first) r.Skip(88);
        if (s.second) r.Skip(8);
    }
    r.Ue();  // id
    const std::uint32_t chroma = r.Ue();
    bool separate = false;
    if (chroma == 3) separate = r.Bit();
    // Width and height are already in samples; the crop is scaled by chroma subsampling, 2 x 2 for
    // format 1 and 2 x 1 for format 2.
    std::int64_t w = r.Ue(), h = r.Ue();
    if (r.Bit()) {
        const std::uint32_t arrayType = separate ? 0 : chroma;
        const int subW = arrayType == 1 || arrayType == 2 ? 2 : 1;
        const int subH = arrayType == 1 ? 2 : 1;
        const std::int64_t left = r.Ue(), right = r.Ue(), top = r.Ue(), bottom = r.Ue();
        w -= subW * (left + right);
        h -= subH * (top + bottom);
    }
    return Checked(r, w, h);
}

}  // namespace

std::optional<StreamPictureSize> StreamPictureSize::FromAnnexB(const std::uint8_t* data, std::size_t size) {
    // Units start after 00 00 01; each runs to the next start code.
    std::size_t i = 0;
    auto nextStart = [&](std::size_t from) {
        for (std::size_t k = from; k + 3 <= size; ++k)
            if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) return k;
        return size;
    };
    // A four-byte start code's leading zero stays as the previous unit's last byte. Units under 3
    // bytes are skipped, and a parameter set that fails to read lets the scan go on.
    i = nextStart(0);
    while (i < size) {
        const std::size_t begin = i + 3;
        const std::size_t end = nextStart(begin);
        const std::size_t n = end - begin;
        if (n >= 3) {
            const std::uint8_t* u = data + begin;
            // An H.265 sequence parameter set's header is 42 01; an H.264 one's type is 7.
            if (u[0] == 0x42 && u[1] == 0x01) {
                if (auto s = H265Sps(u + 2, n - 2)) return s;
            } else if ((u[0] & 0x80) == 0 && (u[0] & 0x1f) == 7) {
                if (auto s = H264Sps(u + 1, n - 1)) return s;
            }
        }
        i = end;
    }
    return std::nullopt;
}

std::optional<StreamPictureSize> StreamPictureSize::FromPacket(const std::uint8_t* packet, std::size_t size) {
    MediaPacketHeader h;
    if (MediaPacketHeader::Parse(packet, size, h) != MediaPacketHeader::Result::Ok || !h.video)
        return std::nullopt;
    // The payload follows the prefix and is clipped to the bytes given when the header claims
    // more.
    if (h.prefixSize >= size) return std::nullopt;
    const std::size_t end = std::min<std::size_t>(size, h.TotalSize());
    return FromAnnexB(packet + h.prefixSize, end - h.prefixSize);
}

}  // namespace kv
