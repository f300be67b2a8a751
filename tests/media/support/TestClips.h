#pragma once
// Encoded H.264 / H.265 clips with known content, made with libavcodec (libx264, libx265) in
// the test itself. Every frame shows the same picture: four vertical colour bars (red, green,
// blue, white from left to right) with a black square that moves right by kStep pixels per
// frame, so a decoded pixel can be checked against ExpectedPixel() within coding error.
#include <cstdint>
#include <string>
#include <vector>

#include "media/MediaTypes.h"
#include "media/VideoFrame.h"

namespace kvtest {

struct AccessUnit {
    std::string bytes;     // Annex-B, start codes as asked for
    bool key = false;      // an IDR picture (with its parameter sets in front)
    std::int64_t pts = 0;  // the frame index
};

struct ClipSpec {
    kv::VideoCodec codec = kv::VideoCodec::H264;
    int width = 352;
    int height = 288;
    int frames = 25;
    int gop = 10;  // key frame every `gop` frames
    int fps = 25;
    int startCodeBytes = 0;  // 3 or 4 rewrites every start code; 0 keeps the encoder's own
    // Luma noise of this amplitude that changes every frame, for camera-like bit rates in
    // benchmarks (0 for tests that compare pixels).
    int noise = 0;
    // Encoder preset; "ultrafast" leaves out CABAC and deblocking, so benchmarks that want a
    // camera's decoding cost ask for "veryfast".
    std::string preset = "ultrafast";
    int kbps = 0;  // average bit rate; 0 keeps the encoder's constant quality
    // B pictures between references (H.264 only). Units then come in decoding order and
    // their pts (the frame index) is not increasing.
    int bFrames = 0;
};

// Encodes the pattern; throws std::runtime_error when the encoder is missing or fails.
std::vector<AccessUnit> MakeClip(const ClipSpec& spec);

// The square moves kStep pixels a frame and is kSquare pixels wide, kSquare high, centred
// vertically; x wraps around the width.
constexpr int kStep = 8;
constexpr int kSquare = 48;
// The colour the pattern has at (x, y) of frame `index`, as 0xFFRRGGBB.
std::uint32_t ExpectedPixel(const ClipSpec& spec, int index, int x, int y);
// Left edge of the square in frame `index`.
int SquareX(const ClipSpec& spec, int index);

// Rewrites the start codes of an Annex-B string to 3 or 4 bytes.
std::string WithStartCodes(const std::string& annexB, int startCodeBytes);

// True when two 0xFFRRGGBB colours differ by at most `tolerance` in every channel.
bool ColourNear(std::uint32_t a, std::uint32_t b, int tolerance);

// Coding and scaling error allowed per colour channel on flat areas of the pattern.
constexpr int kTolerance = 48;

// Share (0..1) of sample points of `frame` whose colour matches the pattern of frame `index`
// within kTolerance, for a frame that shows `source` of the picture (empty = all of it).
// Points near an edge of the pattern are not judged.
double MatchRatio(const kv::VideoFrame& frame, const ClipSpec& spec, int index, kv::PixelRect source = {});

}  // namespace kvtest
