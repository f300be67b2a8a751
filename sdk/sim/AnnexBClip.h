#pragma once
// A video clip read from an Annex-B H.264 or H.265 elementary stream and split into access
// units (one picture each, with the parameter sets and SEI that precede it), each marked
// key when it holds an IDR/IRAP picture. The bytes are kept as in the file, start codes
// included, so every unit can be sent as the device would.
#include "sdk/sim/SimProtocol.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv::sim {

class AnnexBClip {
public:
    struct Unit {
        size_t offset = 0;
        size_t size = 0;
        bool key = false;
    };

    // Codec::None guesses from the file name (.h265/.hevc/.265) and then from the first NAL.
    static std::shared_ptr<const AnnexBClip> Load(const std::filesystem::path& file, Codec codec,
                                                  std::string* error);
    static std::shared_ptr<const AnnexBClip> FromBytes(std::string bytes, Codec codec, std::string* error);

    Codec GetCodec() const { return codec_; }
    size_t Count() const { return units_.size(); }
    const Unit& At(size_t i) const { return units_[i]; }
    std::string_view Bytes(size_t i) const;
    size_t KeyCount() const { return keys_; }
    size_t TotalBytes() const { return bytes_.size(); }
    // The first key unit at or after i (wrapping to the start of the clip).
    size_t NextKey(size_t i) const;

private:
    AnnexBClip() = default;
    Codec codec_ = Codec::None;
    std::string bytes_;
    std::vector<Unit> units_;
    size_t keys_ = 0;
};

}  // namespace kv::sim
