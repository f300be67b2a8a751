#pragma once
// Shrinks one 8-bit plane by area averaging: each target pixel is the mean of the source area it
// covers, a source pixel that straddles two target pixels split between them by how much of it
// each covers. Weights are fixed point, computed once per pair of sizes and kept; each target
// row is summed from its source rows into a row buffer (vectorised; with AVX2 all its rows in one
// pass) and then across, before the next, so the buffer stays in the cache. One object per plane
// size; not shared between threads.
#include <cstdint>
#include <vector>

#include "media/MediaTypes.h"

namespace kv {

class AreaScaler {
public:
    // The widest instructions a scaler may use; it takes the widest the processor has up to that.
    // Every level gives the same bytes.
    enum class Instructions { kSse2, kSsse3, kAvx2 };
    static Instructions Supported();
    explicit AreaScaler(Instructions most = Instructions::kAvx2);
    Instructions Uses() const { return instructions_; }

    // Scales the `from`-sized plane at `src` (rows `srcStride` bytes apart) into the `to`-sized
    // plane at `dst`. Neither side of `to` may be larger than the same side of `from`; false
    // (nothing written) on an empty size or an enlargement.
    bool Scale(const std::uint8_t* src, int srcStride, FrameSize from, std::uint8_t* dst, int dstStride,
               FrameSize to);

    // A target row of up to kNarrowRows source rows is summed in 16 bits (row weights summing to
    // 2^8); taller ones in 32 bits (2^15), where 2^8 would lose the mean. Columns sum to 2^14.
    static constexpr int kNarrowRows = 4;
    static constexpr int kNarrowRowBits = 8;
    static constexpr int kWideRowBits = 15;
    static constexpr int kColumnBits = 14;

    // The source pixels a target pixel covers: `taps` of them from `first`, `weights[t * taps + k]`
    // being the share of source pixel `first[t] + k` in target pixel `t` (zero where it covers
    // fewer). The weights of each target pixel sum to exactly 1 << `bits`.
    struct Axis {
        int taps = 0;
        std::vector<int> first;
        std::vector<std::uint16_t> weights;
    };
    static Axis Weights(int from, int to, int bits);

private:
    void ScaleNarrow(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride);
    void ScaleWide(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride);

    // Target row `y`'s source rows, weighted, into `sums_`.
    void SumNarrowRows(int y, const std::uint8_t* src, int srcStride);

    Instructions instructions_;
    FrameSize from_, to_;
    Axis rows_, columns_;
    std::vector<std::int16_t> pairs_;  // column weights of four target pixels at a time, in pairs
    std::vector<std::uint8_t> masks_;  // where each group's taps lie in its sums (empty: not used)
    int maskVectors_ = 0;              // the group's sums the masks pick from: 1 or 2 vectors of 8
    // With AVX2 and one vector of sums a group: the pairs and masks of two neighbouring groups
    // side by side, per pair of taps, for one 256-bit vector each.
    std::vector<std::int16_t> pairs2_;
    std::vector<std::uint8_t> masks2_;
    std::vector<std::uint16_t> sums_;  // one target row's source rows, weighted and summed
    std::vector<std::uint32_t> wideSums_;
};

}  // namespace kv
