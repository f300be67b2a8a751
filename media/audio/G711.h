#pragma once
// ITU-T G.711 A-law and µ-law companding, the usual sound codecs of cameras and talk.
#include <cstddef>
#include <cstdint>

namespace kv {

class G711 {
public:
    static std::int16_t ALawToLinear(std::uint8_t a);
    static std::int16_t MuLawToLinear(std::uint8_t u);
    static std::uint8_t LinearToALaw(std::int16_t pcm);
    static std::uint8_t LinearToMuLaw(std::int16_t pcm);

    static void DecodeALaw(const std::uint8_t* in, std::size_t n, std::int16_t* out);
    static void DecodeMuLaw(const std::uint8_t* in, std::size_t n, std::int16_t* out);
    static void EncodeALaw(const std::int16_t* in, std::size_t n, std::uint8_t* out);
    static void EncodeMuLaw(const std::int16_t* in, std::size_t n, std::uint8_t* out);
};

}  // namespace kv
