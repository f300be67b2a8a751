/*
 * Builds H.264 or H.265 clips whose every pixel is known, and scores decoded frames against that
 * known picture. ExpectedPixel defines the pattern from the colour bars and the square placed by
 * SquareX. MakeClip paints that pattern into YUV 4:2:0 frames through ToYuv and feeds them one at
 * a time to libx264 or libx265. It collects each output packet as an AccessUnit, rewriting its
 * start codes with WithStartCodes when asked. MatchRatio samples a decoded frame, maps each sample
 * back into the pattern and counts matches with ColourNear, skipping points near edges. The
 * deleter structs let unique_ptr release the libavcodec objects on every throw path.
 */
#include "TestClips.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "media/CodecProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace kvtest {
namespace {

// One pixel's luma and chroma as ints; they are narrowed to bytes only when written into the frame
// planes.
struct Yuv {
    int y, u, v;
};

// BT.601 limited range, as the encoders and the decoder's default conversion expect.
Yuv ToYuv(std::uint32_t rgb) {
    // Unpacks 0xFFRRGGBB; the alpha byte is ignored.
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // For white (255,255,255): Y = ((220*255 + 128) >> 8) + 16 = 219 + 16 = 235, and U = V = 128
    // because the chroma weights sum to zero. Black gives Y = 16, U = V = 128, the two ends of the
    // limited range.
    return {((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
            ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

// The libavcodec free functions take the address of the pointer, so each deleter passes the
// address of its own by-value parameter.
struct CtxFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

// Advances kStep pixels per frame and wraps modulo the width. At width 352, frame 44 gives 44*8 %
// 352 = 0, so the square is back at the left edge. The index is taken as non-negative.
int SquareX(const ClipSpec& spec, int index) {
    return (index * kStep) % spec.width;
}

std::uint32_t ExpectedPixel(const ClipSpec& spec, int index, int x, int y) {
    const int sx = SquareX(spec, index);
    // Vertical centring: at height 288 with kSquare 48, sy = 120, so the square covers rows 120 to
    // 167.
    const int sy = (spec.height - kSquare) / 2;
    // Adding the width keeps dx non-negative for pixels left of sx, which makes the square wrap.
    // With sx = 340 and x = 10, dx = (10 - 340 + 352) % 352 = 22 < 48, so x = 10 is inside the
    // square.
    const int dx = (x - sx + spec.width) % spec.width;
    if (dx < kSquare && y >= sy && y < sy + kSquare) return 0xFF000000u;
    static const std::uint32_t kBars[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    // Bar index is x*4/width. At width 352, x = 87 gives 0 (red) and x = 88 gives 1 (green). min
    // keeps any x at or past the width on the last bar.
    return kBars[std::min(3, x * 4 / spec.width)];
}

bool ColourNear(std::uint32_t a, std::uint32_t b, int tolerance) {
    // Checks blue (shift 0), green (8) and red (16); alpha is never compared. With tolerance 48,
    // 0xFF0000 against 0xD03010 differs by 47, 48 and 16, so it counts as near.
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

double MatchRatio(const kv::VideoFrame& frame, const ClipSpec& spec, int index, kv::PixelRect source) {
    // An empty source rect means the frame shows the whole picture.
    if (source.Empty()) source = {0, 0, spec.width, spec.height};
    int judged = 0, good = 0;
    // Samples on a 5-pixel grid starting at 2. A 352x288 frame gives 70 columns by 58 rows.
    for (int fy = 2; fy < frame.height; fy += 5) {
        for (int fx = 2; fx < frame.width; fx += 5) {
            // Scales frame coordinates into the source rect. A 176-wide frame showing the full
            // 352-wide picture maps fx = 2 to x = 4.
            const int x = source.x + fx * source.width / frame.width;
            const int y = source.y + fy * source.height / frame.height;
            const std::uint32_t want = ExpectedPixel(spec, index, x, y);
            bool flat = true;
            // A sample is judged only if its 5x5 neighbourhood, at offsets of -6 to 6 in steps of
            // 3, all has the same expected colour. Coding and scaling blur colour edges, so those
            // samples are skipped. Neighbours are clamped into the picture, so border samples are
            // still judged.
            for (int d = -6; d <= 6 && flat; d += 3)
                for (int e = -6; e <= 6 && flat; e += 3) {
                    const int nx = std::clamp(x + d, 0, spec.width - 1),
                              ny = std::clamp(y + e, 0, spec.height - 1);
                    flat = ExpectedPixel(spec, index, nx, ny) == want;
                }
            if (!flat) continue;
            ++judged;
            if (ColourNear(frame.Pixel(fx, fy), want, kTolerance)) ++good;
        }
    }
    // When every sample lies near an edge, the result is 0.0 rather than a division by zero.
    return judged ? double(good) / judged : 0.0;
}

std::string WithStartCodes(const std::string& annexB, int startCodeBytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(annexB.data());
    std::string out;
    // Only the byte ranges SplitNalUnits reports as units are copied. Each gets a fresh prefix,
    // and any startCodeBytes other than 3 gives a 4-byte one.
    for (const kv::NalUnit& u : kv::CodecProbe::SplitNalUnits(data, annexB.size())) {
        out.append(startCodeBytes == 3 ? std::string("\0\0\1", 3) : std::string("\0\0\0\1", 4));
        out.append(annexB, u.offset, u.size);
    }
    return out;
}

std::vector<AccessUnit> MakeClip(const ClipSpec& spec) {
    // Any codec other than H265 is encoded with libx264.
    const char* name = spec.codec == kv::VideoCodec::H265 ? "libx265" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw std::runtime_error(std::string("encoder missing: ") + name);
    // Sets the libav log level for the whole process, not just this encoder.
    av_log_set_level(AV_LOG_ERROR);
    std::unique_ptr<AVCodecContext, CtxFree> ctx(avcodec_alloc_context3(codec));
    ctx->width = spec.width;
    ctx->height = spec.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = {1, spec.fps};
    ctx->framerate = {spec.fps, 1};
    ctx->gop_size = spec.gop;
    // H.265 always gets zero B pictures, here and again through bframes=0 in its params.
    ctx->max_b_frames = spec.codec == kv::VideoCodec::H264 ? spec.bFrames : 0;
    ctx->thread_count = 1;
    if (spec.kbps > 0) {
        // kbps 2000 gives bit_rate 2,000,000, a peak rate of 3,000,000 and a 2,000,000-bit buffer,
        // which is one second at the average rate.
        ctx->bit_rate = spec.kbps * 1000LL;
        ctx->rc_max_rate = ctx->bit_rate * 3 / 2;
        ctx->rc_buffer_size = static_cast<int>(ctx->bit_rate);
    }
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", spec.preset.c_str(), 0);
    // zerolatency forbids B pictures.
    if (spec.bFrames == 0) av_dict_set(&opts, "tune", "zerolatency", 0);
    if (spec.codec == kv::VideoCodec::H265) {
        // Closed GOPs of IDR pictures with VPS/SPS/PPS repeated, as cameras send them.
        av_dict_set(
            &opts, "x265-params",
            ("log-level=none:keyint=" + std::to_string(spec.gop) + ":min-keyint=" + std::to_string(spec.gop) +
             ":scenecut=0:open-gop=0:repeat-headers=1:bframes=0:frame-threads=1:pools=none")
                .c_str(),
            0);
    } else {
        // Equal keyint and min-keyint with scenecut=0 put a key frame exactly every gop frames.
        // repeat-headers puts the parameter sets in front of each key frame, which AccessUnit.key
        // relies on.
        av_dict_set(&opts, "x264-params",
                    ("keyint=" + std::to_string(spec.gop) + ":min-keyint=" + std::to_string(spec.gop) +
                     ":scenecut=0:repeat-headers=1:threads=1:bframes=" + std::to_string(spec.bFrames))
                        .c_str(),
                    0);
        if (spec.kbps == 0) ctx->qmax = 30;  // keeps the flat pattern crisp for pixel checks
    }
    // avcodec_open2 consumes the options it knows. The dictionary is freed before the error check,
    // so it is released on the throw path too.
    const int err = avcodec_open2(ctx.get(), codec, &opts);
    av_dict_free(&opts);
    if (err < 0) throw std::runtime_error(std::string("cannot open ") + name);

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = spec.width;
    frame->height = spec.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::runtime_error("frame buffer");
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());

    std::vector<AccessUnit> out;
    // Pulls every packet that is ready and stops at the first nonzero return, which is either
    // "needs more input" or end of stream. With B pictures the packets come out in decoding order.
    auto drain = [&] {
        while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
            AccessUnit au;
            // The bytes are copied out before av_packet_unref releases the packet's data.
            au.bytes.assign(reinterpret_cast<const char*>(pkt->data), pkt->size);
            // Any other startCodeBytes value keeps the encoder's own start codes.
            if (spec.startCodeBytes == 3 || spec.startCodeBytes == 4)
                au.bytes = WithStartCodes(au.bytes, spec.startCodeBytes);
            au.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            au.pts = pkt->pts;
            out.push_back(std::move(au));
            av_packet_unref(pkt.get());
        }
    };
    for (int i = 0; i < spec.frames; ++i) {
        // The encoder may still hold a reference to the last buffer. av_frame_make_writable gives
        // the frame its own buffer before it is repainted.
        if (av_frame_make_writable(frame.get()) < 0) throw std::runtime_error("frame not writable");
        for (int y = 0; y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x) {
                const Yuv c = ToYuv(ExpectedPixel(spec, i, x, y));
                int luma = c.y;
                if (spec.noise > 0) {
                    // A per-pixel hash of x, y and the frame index, so the noise is repeatable but
                    // changes every frame.
                    std::uint32_t h = static_cast<std::uint32_t>(x * 73856093) ^
                                      static_cast<std::uint32_t>(y * 19349663) ^
                                      static_cast<std::uint32_t>(i * 83492791);
                    h ^= h >> 13;
                    h *= 0x5bd1e995u;
                    h ^= h >> 15;
                    // h % (2n+1) - n gives an offset in [-n, n]; for noise 4 that is -4 to 4. The
                    // clamp keeps luma within 16 to 235, and chroma never gets noise.
                    luma =
                        std::clamp(luma + static_cast<int>(h % (2 * spec.noise + 1)) - spec.noise, 16, 235);
                }
                frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(luma);
                // 4:2:0 chroma takes the colour of the top-left pixel of each 2x2 block.
                if ((x % 2) == 0 && (y % 2) == 0) {
                    frame->data[1][(y / 2) * frame->linesize[1] + x / 2] = static_cast<std::uint8_t>(c.u);
                    frame->data[2][(y / 2) * frame->linesize[2] + x / 2] = static_cast<std::uint8_t>(c.v);
                }
            }
        }
        frame->pts = i;
        frame->pict_type = (i % spec.gop) == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0) throw std::runtime_error("encode failed");
        drain();
    }
    // A null frame starts draining; the last drain collects the packets the encoder held back.
    avcodec_send_frame(ctx.get(), nullptr);
    drain();
    // Exactly one packet per input frame is required.
    if (static_cast<int>(out.size()) != spec.frames) throw std::runtime_error("encoder lost frames");
    return out;
}

}  // namespace kvtest
