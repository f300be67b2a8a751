/*
 * Splits an Annex-B byte stream into access units. SplitNals finds each NAL unit by its start
 * code, and Classify reads each header to tell slices from units that open a picture. FromBytes
 * groups the NALs, closing a unit when a new picture begins after a slice has been seen. Load
 * reads the file and picks the codec from the extension. Units are offsets and sizes into the one
 * kept buffer, so Bytes returns views and copies nothing.
 */
#include "sdk/sim/AnnexBClip.h"

#include <fstream>

namespace kv::sim {

namespace {
// Checked by Load before the buffer is allocated and again by FromBytes.
constexpr size_t kMaxClipBytes = 256u * 1024 * 1024;

struct Nal {
    size_t start;    // first byte of the start code
    size_t payload;  // first byte of the NAL header
    size_t end;
};

// A NAL runs from its start code, taking the leading zero of a 4-byte code as its own, up to the
// next start code minus that code's leading zero. For 00 00 00 01 67 the NAL begins at 0 with its
// payload at 4. A start code with nothing after it yields no NAL.
std::vector<Nal> SplitNals(std::string_view b) {
    std::vector<Nal> nals;
    size_t i = 0;
    auto findStart = [&](size_t from) -> size_t {
        for (size_t k = from; k + 3 <= b.size(); ++k)
            if (b[k] == 0 && b[k + 1] == 0 && b[k + 2] == 1) return k;
        return std::string_view::npos;
    };
    size_t sc = findStart(i);
    while (sc != std::string_view::npos) {
        size_t begin = (sc > 0 && b[sc - 1] == 0) ? sc - 1 : sc;
        size_t payload = sc + 3;
        size_t next = findStart(payload);
        size_t end =
            next == std::string_view::npos ? b.size() : ((next > 0 && b[next - 1] == 0) ? next - 1 : next);
        if (end > payload) nals.push_back({begin, payload, end});
        sc = next;
    }
    return nals;
}

struct NalInfo {
    bool vcl = false;
    bool firstSlice = false;
    bool key = false;
    bool startsAu = false;  // a non-VCL unit that opens a new access unit
};

NalInfo Classify(std::string_view b, const Nal& n, Codec codec) {
    NalInfo info;
    const auto* p = reinterpret_cast<const uint8_t*>(b.data()) + n.payload;
    size_t len = n.end - n.payload;
    if (codec == Codec::H265) {
        if (len < 3) return info;
        int type = (p[0] >> 1) & 0x3F;
        // Slice types carry first_slice_segment_in_pic_flag as the top bit after the 2-byte
        // header.
        if (type <= 31) {
            info.vcl = true;
            info.firstSlice = (p[2] & 0x80) != 0;
            info.key = type >= 16 && type <= 23;
        } else {
            info.startsAu = (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
                            (type >= 48 && type <= 55);
        }
    } else {
        if (len < 2) return info;
        int type = p[0] & 0x1F;
        if (type >= 1 && type <= 5) {
            info.vcl = true;
            info.firstSlice = (p[1] & 0x80) != 0;  // first_mb_in_slice == 0
            info.key = type == 5;
        } else {
            info.startsAu = type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
        }
    }
    return info;
}

// The first NAL decides the codec. A first byte of 0x40 gives H.265 type 32 with the 0x81 bits
// clear, so the stream is read as H.265. An H.264 SPS byte of 0x67 fails the 0x81 test and stays
// H.264, as does a stream with no NALs.
Codec GuessCodec(std::string_view b, const std::vector<Nal>& nals) {
    if (nals.empty()) return Codec::H264;
    auto first = static_cast<uint8_t>(b[nals[0].payload]);
    int hevcType = (first >> 1) & 0x3F;
    if ((first & 0x81) == 0 && (hevcType == 32 || hevcType == 35)) return Codec::H265;
    return Codec::H264;
}
}  // namespace

std::shared_ptr<const AnnexBClip> AnnexBClip::Load(const std::filesystem::path& file, Codec codec,
                                                   std::string* error) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        if (error) *error = "cannot read " + file.string();
        return nullptr;
    }
    if (size > kMaxClipBytes) {
        if (error) *error = "clip too large: " + file.string();
        return nullptr;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        if (error) *error = "cannot read " + file.string();
        return nullptr;
    }
    if (codec == Codec::None) {
        auto ext = file.extension().string();
        if (ext == ".h265" || ext == ".hevc" || ext == ".265") codec = Codec::H265;
    }
    return FromBytes(std::move(bytes), codec, error);
}

std::shared_ptr<const AnnexBClip> AnnexBClip::FromBytes(std::string bytes, Codec codec, std::string* error) {
    if (bytes.size() > kMaxClipBytes) {
        if (error) *error = "clip too large";
        return nullptr;
    }
    std::shared_ptr<AnnexBClip> clip(new AnnexBClip());
    clip->bytes_ = std::move(bytes);
    std::string_view b = clip->bytes_;
    auto nals = SplitNals(b);
    if (codec == Codec::None) codec = GuessCodec(b, nals);
    clip->codec_ = codec;

    Unit cur;
    bool open = false;
    bool hasVcl = false;
    auto close = [&](size_t end) {
        if (open && hasVcl) {
            cur.size = end - cur.offset;
            clip->units_.push_back(cur);
            if (cur.key) ++clip->keys_;
        }
        open = false;
        hasVcl = false;
        cur = Unit{};
    };
    for (const Nal& n : nals) {
        NalInfo info = Classify(b, n, codec);
        // A unit closes only once it holds a slice, so parameter sets and SEI before the first
        // slice join it. SPS, PPS, IDR, first slice, next slice gives a three-NAL key unit and a
        // two-NAL unit.
        bool boundary = hasVcl && (info.startsAu || (info.vcl && info.firstSlice));
        if (boundary) close(n.start);
        if (!open) {
            open = true;
            cur.offset = n.start;
        }
        if (info.vcl) {
            hasVcl = true;
            cur.key = cur.key || info.key;
        }
    }
    // Flushes the last unit to the end of the buffer; trailing NALs with no slice are dropped by
    // close.
    close(b.size());
    if (clip->units_.empty()) {
        if (error) *error = "no pictures in the clip";
        return nullptr;
    }
    if (clip->keys_ == 0) {
        if (error) *error = "no key pictures in the clip";
        return nullptr;
    }
    return clip;
}

std::string_view AnnexBClip::Bytes(size_t i) const {
    const Unit& u = units_[i];
    return std::string_view(bytes_).substr(u.offset, u.size);
}

// Wraps around: with 10 units and keys at 0 and 6, NextKey(7) checks 7, 8 and 9, then returns 0.
// FromBytes refuses clips without a key, so the loop finds one.
size_t AnnexBClip::NextKey(size_t i) const {
    for (size_t k = 0; k < units_.size(); ++k) {
        size_t j = (i + k) % units_.size();
        if (units_[j].key) return j;
    }
    return 0;
}

}  // namespace kv::sim
