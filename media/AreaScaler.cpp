#include "media/AreaScaler.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace kv {
namespace {

// Rows are summed in blocks of a fixed length so that gcc vectorises them at -O2 (its cheapest
// cost model takes only loops whose trip count is a known multiple of the vector length).
constexpr int kBlock = 32;
// The row buffer holds this many more (zero) sums, so taps read in pairs may run one past the row
// and a group's two vectors of sums (below) may run past it.
constexpr int kSumsPad = 16;

template <typename Sum, typename Weight>
void FirstRow(const std::uint8_t* __restrict src, Sum* __restrict sums, int width, Weight w) {
    int i = 0;
    for (; i + kBlock <= width; i += kBlock)
        for (int k = 0; k < kBlock; ++k)
            sums[i + k] = static_cast<Sum>(src[i + k] * w);
    for (; i < width; ++i)
        sums[i] = static_cast<Sum>(src[i] * w);
}

template <typename Sum, typename Weight>
void AddRow(const std::uint8_t* __restrict src, Sum* __restrict sums, int width, Weight w) {
    int i = 0;
    for (; i + kBlock <= width; i += kBlock)
        for (int k = 0; k < kBlock; ++k)
            sums[i + k] = static_cast<Sum>(sums[i + k] + src[i + k] * w);
    for (; i < width; ++i)
        sums[i] = static_cast<Sum>(sums[i] + src[i] * w);
}

// Sums the source rows of target row `y` into `sums`, skipping rows of no weight.
template <typename Sum>
void SumRows(const AreaScaler::Axis& rows, int y, const std::uint8_t* src, int srcStride, Sum* sums,
             int width) {
    const std::uint16_t* w = rows.weights.data() + static_cast<std::size_t>(y) * rows.taps;
    const std::uint8_t* row = src + static_cast<std::ptrdiff_t>(rows.first[y]) * srcStride;
    bool started = false;
    for (int k = 0; k < rows.taps; ++k, row += srcStride) {
        if (w[k] == 0) continue;
        if (started)
            AddRow(row, sums, width, static_cast<Sum>(w[k]));
        else
            FirstRow(row, sums, width, static_cast<Sum>(w[k]));
        started = true;
    }
}

// Narrow sums are halved before weighting so that sum and weight both fit 16 signed bits (the
// bit dropped is worth 1/256 of a grey level).
constexpr int kNarrowShift = AreaScaler::kNarrowRowBits - 1 + AreaScaler::kColumnBits;

std::uint8_t Narrow(const std::uint16_t* s, const std::uint16_t* w, int taps) {
    std::int32_t sum = 1 << (kNarrowShift - 1);
    for (int k = 0; k < taps; ++k)
        sum += std::int32_t{w[k]} * (s[k] >> 1);
    return static_cast<std::uint8_t>(sum >> kNarrowShift);
}

// One target row from its summed source rows. `Pairs` (of taps) fixed lets the compiler unroll
// the common cases: a target pixel covering parts of up to 2, 4 or 6 source pixels.
template <int Pairs>
void Across(const std::uint16_t* __restrict sums, const AreaScaler::Axis& columns,
            const std::int16_t* __restrict pairs, std::uint8_t* __restrict dst, int width) {
    const int* first = columns.first.data();
    int x = 0;
#if defined(__SSE2__)
    // Four target pixels at a time: each pair of taps is two adjacent sums, loaded as one 32-bit
    // word per pixel and weighted with one multiply-add.
    const int count = Pairs > 0 ? Pairs : (columns.taps + 1) / 2;
    const __m128i round = _mm_set1_epi32(1 << (kNarrowShift - 1));
    for (; x + 4 <= width; x += 4, first += 4) {
        __m128i sum = round;
        for (int p = 0; p < count; ++p, pairs += 8) {
            const auto at = [&](int i) {
                std::int32_t pair;
                std::memcpy(&pair, sums + first[i] + 2 * p, 4);
                return _mm_cvtsi32_si128(pair);
            };
            const __m128i v = _mm_srli_epi16(
                _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(0), at(1)), _mm_unpacklo_epi32(at(2), at(3))), 1);
            sum = _mm_add_epi32(sum,
                                _mm_madd_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs))));
        }
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(sum, kNarrowShift), _mm_setzero_si128());
        const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(dst + x, &bytes, 4);
    }
#endif
    for (; x < width; ++x, ++first)
        dst[x] = Narrow(sums + *first, columns.weights.data() + static_cast<std::size_t>(x) * columns.taps,
                        columns.taps);
}

#if defined(__SSE2__)
// The same with SSSE3, for planes whose every group of four target pixels reads within 16
// neighbouring sums: the group's sums are loaded as two vectors and shuffled into their pairs of
// taps (`masks`, 32 bytes per pair), in place of a load per pixel and pair. Same sums, same bytes.
template <int Pairs>
__attribute__((target("ssse3"))) void AcrossShuffled(const std::uint16_t* __restrict sums,
                                                     const AreaScaler::Axis& columns,
                                                     const std::int16_t* __restrict pairs,
                                                     const std::uint8_t* __restrict masks,
                                                     std::uint8_t* __restrict dst, int width) {
    const int* first = columns.first.data();
    const __m128i round = _mm_set1_epi32(1 << (kNarrowShift - 1));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const std::uint16_t* base = sums + first[x];
        const __m128i lo = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base)), 1);
        const __m128i hi = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 8)), 1);
        __m128i sum = round;
        for (int p = 0; p < Pairs; ++p, pairs += 8, masks += 32) {
            const __m128i v = _mm_or_si128(
                _mm_shuffle_epi8(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks))),
                _mm_shuffle_epi8(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + 16))));
            sum = _mm_add_epi32(sum,
                                _mm_madd_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs))));
        }
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(sum, kNarrowShift), _mm_setzero_si128());
        const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(dst + x, &bytes, 4);
    }
    for (; x < width; ++x)
        dst[x] = Narrow(sums + first[x], columns.weights.data() + static_cast<std::size_t>(x) * columns.taps,
                        columns.taps);
}

// One group of four target pixels from the 8 sums at `at`: their weighted sums, scaled down;
// `pairs` and `masks` move on to the next group.
template <int Pairs>
__attribute__((target("ssse3"))) inline __m128i NarrowGroup(const std::uint16_t* at,
                                                            const std::int16_t*& pairs,
                                                            const std::uint8_t*& masks, __m128i round) {
    const __m128i v = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), 1);
    __m128i sum = round;
    for (int p = 0; p < Pairs; ++p, pairs += 8, masks += 16) {
        const __m128i taps = _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks)));
        sum = _mm_add_epi32(sum,
                            _mm_madd_epi16(taps, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs))));
    }
    return _mm_srai_epi32(sum, kNarrowShift);
}

// AcrossShuffledNarrow's target pixels from `x` on (a multiple of 4), `pairs` and `masks` at its
// group.
template <int Pairs>
__attribute__((target("ssse3"))) void NarrowFrom(const std::uint16_t* __restrict sums,
                                                 const AreaScaler::Axis& columns, const std::int16_t* pairs,
                                                 const std::uint8_t* masks, std::uint8_t* __restrict dst,
                                                 int x, int width) {
    const int* first = columns.first.data();
    const __m128i round = _mm_set1_epi32(1 << (kNarrowShift - 1));
    for (; x + 8 <= width; x += 8) {
        const __m128i a = NarrowGroup<Pairs>(sums + first[x], pairs, masks, round);
        const __m128i b = NarrowGroup<Pairs>(sums + first[x + 4], pairs, masks, round);
        const __m128i words = _mm_packs_epi32(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(words, words));
    }
    if (x + 4 <= width) {
        const __m128i words =
            _mm_packs_epi32(NarrowGroup<Pairs>(sums + first[x], pairs, masks, round), _mm_setzero_si128());
        const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(dst + x, &bytes, 4);
        x += 4;
    }
    for (; x < width; ++x)
        dst[x] = Narrow(sums + first[x], columns.weights.data() + static_cast<std::size_t>(x) * columns.taps,
                        columns.taps);
}

// The same for planes whose every group of four target pixels reads within 8 neighbouring sums
// (horizontal shrinks up to about 1.5x: D1 or CIF into a quarter of the screen's cells): one
// vector of sums per group and one shuffle per pair (`masks`, 16 bytes per pair), two groups at a
// time so that eight target pixels are packed and stored together. Same sums, same bytes. (The
// unused arguments are the AVX2 layout, so that both take the same call.)
template <int Pairs>
__attribute__((target("ssse3"))) void AcrossShuffledNarrow(const std::uint16_t* __restrict sums,
                                                           const AreaScaler::Axis& columns,
                                                           const std::int16_t* pairs,
                                                           const std::uint8_t* masks, const std::int16_t*,
                                                           const std::uint8_t*, std::uint8_t* __restrict dst,
                                                           int width) {
    NarrowFrom<Pairs>(sums, columns, pairs, masks, dst, 0, width);
}

// Two neighbouring groups of four target pixels in one 256-bit vector (AVX2 shuffles within each
// 128-bit half): the group's 8 sums at `a` in the low half, the next group's at `b` in the high.
// `pairs` and `masks` (two groups side by side) move on to the next two groups.
template <int Pairs>
__attribute__((target("avx2"))) inline __m256i NarrowGroups(const std::uint16_t* a, const std::uint16_t* b,
                                                            const std::int16_t*& pairs,
                                                            const std::uint8_t*& masks, __m256i round) {
    const __m256i v = _mm256_srli_epi16(
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1),
        1);
    __m256i sum = round;
    for (int p = 0; p < Pairs; ++p, pairs += 16, masks += 32) {
        const __m256i taps =
            _mm256_shuffle_epi8(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks)));
        sum = _mm256_add_epi32(
            sum, _mm256_madd_epi16(taps, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs))));
    }
    return _mm256_srai_epi32(sum, kNarrowShift);
}

// AcrossShuffledNarrow with AVX2: four groups (16 target pixels) an iteration, two per vector;
// the last groups as AcrossShuffledNarrow does them. Same sums, same bytes.
template <int Pairs>
__attribute__((target("avx2"))) void AcrossShuffledNarrowAvx2(
    const std::uint16_t* __restrict sums, const AreaScaler::Axis& columns, const std::int16_t* pairs,
    const std::uint8_t* masks, const std::int16_t* pairs2, const std::uint8_t* masks2,
    std::uint8_t* __restrict dst, int width) {
    const int* first = columns.first.data();
    const __m256i round = _mm256_set1_epi32(1 << (kNarrowShift - 1));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i a = NarrowGroups<Pairs>(sums + first[x], sums + first[x + 4], pairs2, masks2, round);
        const __m256i b =
            NarrowGroups<Pairs>(sums + first[x + 8], sums + first[x + 12], pairs2, masks2, round);
        // Halves: groups 0 and 2 in the low one, 1 and 3 in the high; bytes back in their order.
        const __m256i words = _mm256_packs_epi32(a, b);
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    const std::size_t group = static_cast<std::size_t>(x / 4) * Pairs;
    NarrowFrom<Pairs>(sums, columns, pairs + group * 8, masks + group * 16, dst, x, width);
}

// The source rows of a target row, of weights summing to 2^8, summed in one pass: `Rows` rows
// 16 pixels at a time, each sum written once. `width` is at least 16.
template <int Rows>
__attribute__((target("avx2"))) inline void SumRowsVector(const std::uint8_t* const* rows,
                                                          const std::uint16_t* w,
                                                          std::uint16_t* __restrict sums, int i) {
    __m256i s = _mm256_mullo_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + i))),
        _mm256_set1_epi16(w[0]));
    for (int k = 1; k < Rows; ++k)
        s = _mm256_add_epi16(
            s, _mm256_mullo_epi16(
                   _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i))),
                   _mm256_set1_epi16(w[k])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), s);
}

template <int Rows>
__attribute__((target("avx2"))) void SumRowsAvx2(const std::uint8_t* const* rows, const std::uint16_t* w,
                                                 std::uint16_t* __restrict sums, int width) {
    int i = 0;
    for (; i + 16 <= width; i += 16)
        SumRowsVector<Rows>(rows, w, sums, i);
    // The last pixels in one more vector ending on the row's last (sums already written are
    // written again with the same value).
    if (i < width) SumRowsVector<Rows>(rows, w, sums, width - 16);
}

// The shuffle masks of AcrossShuffled: per group of four target pixels and pair of taps, the
// bytes that pick each tap's sum out of the group's low and high vector (0x80 picks zero, for a
// tap a pixel does not have); with `vectors` 1 a group's sums are one vector of 8 (16 bytes a
// pair), with 2 a low and a high one (32 bytes a pair). Empty when a group would reach past its
// 8 or 16 sums. Only for a processor with SSSE3 (the caller knows).
std::vector<std::uint8_t> ShuffleMasks(const AreaScaler::Axis& columns, int width, int pairs, int vectors) {
    if (pairs < 1 || pairs > 3) return {};
    const int span = 8 * vectors, bytes = 16 * vectors;
    std::vector<std::uint8_t> masks(static_cast<std::size_t>(width / 4) * pairs * bytes, 0x80);
    for (int g = 0; g < width / 4; ++g) {
        const int base = columns.first[static_cast<std::size_t>(4 * g)];
        for (int i = 0; i < 4; ++i) {
            const int x = 4 * g + i;
            for (int k = 0; k < columns.taps; ++k) {
                const int at = columns.first[static_cast<std::size_t>(x)] + k - base;  // sum in the group
                if (at >= span) return {};
                const int element = 2 * i + k % 2;  // 16-bit element of the pair's vector
                std::uint8_t* mask = masks.data() + (static_cast<std::size_t>(g) * pairs + k / 2) * bytes +
                                     (at < 8 ? 0 : 16) + 2 * element;
                mask[0] = static_cast<std::uint8_t>(2 * (at % 8));
                mask[1] = static_cast<std::uint8_t>(2 * (at % 8) + 1);
            }
        }
    }
    return masks;
}
#endif

}  // namespace

AreaScaler::Instructions AreaScaler::Supported() {
#if defined(__SSE2__)
    static const Instructions supported = __builtin_cpu_supports("avx2")    ? Instructions::kAvx2
                                          : __builtin_cpu_supports("ssse3") ? Instructions::kSsse3
                                                                            : Instructions::kSse2;
    return supported;
#else
    return Instructions::kSse2;
#endif
}

AreaScaler::AreaScaler(Instructions most) : instructions_(std::min(most, Supported())) {}

AreaScaler::Axis AreaScaler::Weights(int from, int to, int bits) {
    // Positions count in 1/to of a source pixel: a source pixel spans `to` of them, a target
    // pixel `from`. Rounding the running total (not each weight) keeps every target pixel's
    // weights summing to exactly 1 << bits.
    Axis a;
    const std::int64_t unit = std::int64_t{1} << bits;
    const auto upTo = [&](std::int64_t covered) {
        return static_cast<int>((covered * unit + from / 2) / from);
    };
    for (int t = 0; t < to; ++t) {
        const std::int64_t start = std::int64_t{t} * from, end = start + from;
        a.taps = std::max(a.taps, static_cast<int>((end - 1) / to - start / to + 1));
    }
    a.first.resize(to);
    a.weights.assign(static_cast<std::size_t>(to) * a.taps, 0);
    for (int t = 0; t < to; ++t) {
        const std::int64_t start = std::int64_t{t} * from, end = start + from;
        const int lo = static_cast<int>(start / to), hi = static_cast<int>((end - 1) / to);
        // Near the end the taps start earlier (with zero weights) so no read passes the last pixel.
        const int first = std::min(lo, from - a.taps);
        a.first[t] = first;
        for (int i = lo; i <= hi; ++i) {
            const std::int64_t a0 = std::max(start, std::int64_t{i} * to) - start;
            const std::int64_t a1 = std::min(end, std::int64_t{i + 1} * to) - start;
            a.weights[static_cast<std::size_t>(t) * a.taps + (i - first)] =
                static_cast<std::uint16_t>(upTo(a1) - upTo(a0));
        }
    }
    return a;
}

bool AreaScaler::Scale(const std::uint8_t* src, int srcStride, FrameSize from, std::uint8_t* dst,
                       int dstStride, FrameSize to) {
    if (from.Empty() || to.Empty() || to.width > from.width || to.height > from.height) return false;
    if (from != from_ || to != to_) {
        rows_ = Weights(from.height, to.height, kNarrowRowBits);
        const bool narrow = rows_.taps <= kNarrowRows;
        if (!narrow) rows_ = Weights(from.height, to.height, kWideRowBits);
        columns_ = Weights(from.width, to.width, kColumnBits);
        // Four target pixels at a time, taps in pairs (an odd last tap paired with a zero).
        const int pairs = (columns_.taps + 1) / 2, groups = (to.width + 3) / 4;
        pairs_.assign(static_cast<std::size_t>(groups) * pairs * 8, 0);
        for (int x = 0; x < to.width; ++x)
            for (int k = 0; k < columns_.taps; ++k)
                pairs_[(static_cast<std::size_t>(x / 4) * pairs + k / 2) * 8 + (x % 4) * 2 + k % 2] =
                    static_cast<std::int16_t>(
                        columns_.weights[static_cast<std::size_t>(x) * columns_.taps + k]);
#if defined(__SSE2__)
        masks_.clear();
        maskVectors_ = 0;
        for (int vectors = 1;
             narrow && instructions_ >= Instructions::kSsse3 && masks_.empty() && vectors <= 2; ++vectors) {
            masks_ = ShuffleMasks(columns_, to.width, pairs, vectors);
            if (!masks_.empty()) maskVectors_ = vectors;
        }
        pairs2_.clear();
        masks2_.clear();
        if (maskVectors_ == 1 && instructions_ >= Instructions::kAvx2) {
            // Groups 2q and 2q + 1 side by side for each pair of taps.
            const int twos = to.width / 8;
            pairs2_.resize(static_cast<std::size_t>(twos) * pairs * 16);
            masks2_.resize(static_cast<std::size_t>(twos) * pairs * 32);
            for (int q = 0; q < twos; ++q)
                for (int p = 0; p < pairs; ++p)
                    for (int half = 0; half < 2; ++half) {
                        const std::size_t from2 = static_cast<std::size_t>(2 * q + half) * pairs + p;
                        const std::size_t to2 = (static_cast<std::size_t>(q) * pairs + p) * 2 + half;
                        std::copy_n(pairs_.begin() + static_cast<std::ptrdiff_t>(from2 * 8), 8,
                                    pairs2_.begin() + static_cast<std::ptrdiff_t>(to2 * 8));
                        std::copy_n(masks_.begin() + static_cast<std::ptrdiff_t>(from2 * 16), 16,
                                    masks2_.begin() + static_cast<std::ptrdiff_t>(to2 * 16));
                    }
        }
#endif
        sums_.assign(narrow ? from.width + kSumsPad : 0, 0);
        wideSums_.assign(narrow ? 0 : from.width, 0);
        from_ = from;
        to_ = to;
    }
    if (!sums_.empty())
        ScaleNarrow(src, srcStride, dst, dstStride);
    else
        ScaleWide(src, srcStride, dst, dstStride);
    return true;
}

void AreaScaler::SumNarrowRows(int y, const std::uint8_t* src, int srcStride) {
#if defined(__SSE2__)
    if (instructions_ >= Instructions::kAvx2 && from_.width >= 16) {
        // The rows of some weight, at most kNarrowRows of them.
        const std::uint16_t* w = rows_.weights.data() + static_cast<std::size_t>(y) * rows_.taps;
        const std::uint8_t* rows[kNarrowRows];
        std::uint16_t weights[kNarrowRows];
        int n = 0;
        for (int k = 0; k < rows_.taps; ++k)
            if (w[k] != 0) {
                rows[n] = src + static_cast<std::ptrdiff_t>(rows_.first[y] + k) * srcStride;
                weights[n++] = w[k];
            }
        static_assert(kNarrowRows == 4);
        switch (n) {
            case 1:
                return SumRowsAvx2<1>(rows, weights, sums_.data(), from_.width);
            case 2:
                return SumRowsAvx2<2>(rows, weights, sums_.data(), from_.width);
            case 3:
                return SumRowsAvx2<3>(rows, weights, sums_.data(), from_.width);
            default:
                return SumRowsAvx2<4>(rows, weights, sums_.data(), from_.width);
        }
    }
#endif
    SumRows(rows_, y, src, srcStride, sums_.data(), from_.width);
}

void AreaScaler::ScaleNarrow(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride) {
    const int pairs = (columns_.taps + 1) / 2;
#if defined(__SSE2__)
    if (maskVectors_ == 1) {
        const bool avx2 = instructions_ >= Instructions::kAvx2;
        const auto across = avx2 ? (pairs == 1   ? &AcrossShuffledNarrowAvx2<1>
                                    : pairs == 2 ? &AcrossShuffledNarrowAvx2<2>
                                                 : &AcrossShuffledNarrowAvx2<3>)
                                 : (pairs == 1   ? &AcrossShuffledNarrow<1>
                                    : pairs == 2 ? &AcrossShuffledNarrow<2>
                                                 : &AcrossShuffledNarrow<3>);
        for (int y = 0; y < to_.height; ++y, dst += dstStride) {
            SumNarrowRows(y, src, srcStride);
            across(sums_.data(), columns_, pairs_.data(), masks_.data(), pairs2_.data(), masks2_.data(), dst,
                   to_.width);
        }
        return;
    }
    if (maskVectors_ == 2) {
        const auto across = pairs == 1   ? &AcrossShuffled<1>
                            : pairs == 2 ? &AcrossShuffled<2>
                                         : &AcrossShuffled<3>;
        for (int y = 0; y < to_.height; ++y, dst += dstStride) {
            SumNarrowRows(y, src, srcStride);
            across(sums_.data(), columns_, pairs_.data(), masks_.data(), dst, to_.width);
        }
        return;
    }
#endif
    const auto across = pairs == 1   ? &Across<1>
                        : pairs == 2 ? &Across<2>
                        : pairs == 3 ? &Across<3>
                                     : &Across<0>;
    for (int y = 0; y < to_.height; ++y, dst += dstStride) {
        SumNarrowRows(y, src, srcStride);
        across(sums_.data(), columns_, pairs_.data(), dst, to_.width);
    }
}

void AreaScaler::ScaleWide(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride) {
    constexpr int kShift = kWideRowBits + kColumnBits;
    const int taps = columns_.taps;
    for (int y = 0; y < to_.height; ++y, dst += dstStride) {
        SumRows(rows_, y, src, srcStride, wideSums_.data(), from_.width);
        const std::uint16_t* w = columns_.weights.data();
        for (int x = 0; x < to_.width; ++x, w += taps) {
            const std::uint32_t* s = wideSums_.data() + columns_.first[x];
            std::uint64_t sum = std::uint64_t{1} << (kShift - 1);
            for (int k = 0; k < taps; ++k)
                sum += std::uint64_t{w[k]} * s[k];
            dst[x] = static_cast<std::uint8_t>(sum >> kShift);
        }
    }
}

}  // namespace kv
