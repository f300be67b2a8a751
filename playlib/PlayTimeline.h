#pragma once
// The video frames of a recording file in presentation order, with a presentation time each
// and the places where decoding can start. Packet times have one-second resolution, so the
// frames of a second are spread over it at the file's frame rate (the frames of a partial first
// second are placed at its end, since the recording started within it). Streams with B
// pictures store them in decoding order: the n-th picture shown takes the time of the n-th
// video packet, and each frame knows its place in the file for feeding the decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/MediaTypes.h"

namespace kv {

class RecordFileReader;

struct PlayFrame {
    std::size_t packet = 0;  // index into the reader's packets
    // First packet of the picture: devices that send their parameter sets in packets of their
    // own have them at lead..packet-1 (video packets only); lead == packet otherwise.
    std::size_t lead = 0;
    std::int64_t ptsMs = 0;       // presentation time, milliseconds since 1970
    std::uint32_t seconds = 0;    // the time of the packet whose place in the file it takes
    bool rap = false;             // decoding can start here (key frame with its parameter sets)
    std::size_t decodeIndex = 0;  // place in decoding (file) order among the frames
};

class PlayTimeline {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Reads the start of every video payload to find the key frames and the codec. Frames
    // before the first key frame cannot be decoded and are left out.
    static PlayTimeline Build(const RecordFileReader& reader);
    // From bare packet seconds and key marks (times are assigned as Build does).
    static PlayTimeline FromSeconds(const std::vector<std::uint32_t>& seconds, const std::vector<bool>& raps);

    // The access unit of a frame: its packet's payload, after those of its lead packets.
    static bool ReadUnit(const RecordFileReader& reader, const PlayFrame& frame,
                         std::vector<std::uint8_t>& out);

    // Milliseconds for packets whose times are the given seconds, in file order.
    static std::vector<std::int64_t> AssignTimes(const std::vector<std::uint32_t>& seconds, int& fps);

    const std::vector<PlayFrame>& Frames() const { return frames_; }
    std::size_t Size() const { return frames_.size(); }
    bool Empty() const { return frames_.empty(); }
    int FramesPerSecond() const { return fps_; }
    VideoCodec Codec() const { return codec_; }
    std::size_t KeyFrameCount() const;

    std::int64_t FirstMs() const { return frames_.empty() ? 0 : frames_.front().ptsMs; }
    std::int64_t LastMs() const { return frames_.empty() ? 0 : frames_.back().ptsMs; }

    // First frame (in file order) shown at or after `ms`; npos when none.
    std::size_t FirstAtOrAfter(std::int64_t ms) const;
    // Last frame at or before `ms`; npos when none.
    std::size_t LastAtOrBefore(std::int64_t ms) const;
    // The key frame decoding of frame i starts from; npos when none (never for a built list).
    std::size_t RapAtOrBefore(std::size_t i) const;
    // First key frame at or after i; npos when none.
    std::size_t NextRap(std::size_t i) const;

    // Whether pictures are shown in another order than they are stored (B pictures).
    bool Reordered() const { return reordered_; }
    // The frame stored at decoding place p.
    std::size_t AtDecodeIndex(std::size_t p) const { return byDecode_[p]; }
    // How far in decoding order frames 0..i reach: once the decoder has been given every
    // frame up to this place, picture i can come out.
    std::size_t DecodeReach(std::size_t i) const { return reach_[i]; }

private:
    // `frames` and `order` (picture order counts, empty when unknown) are in file order.
    void Finish(const std::vector<std::uint32_t>& seconds, std::vector<PlayFrame> frames,
                const std::vector<std::int64_t>& order = {});

    std::vector<PlayFrame> frames_;
    std::vector<std::size_t> byDecode_;
    std::vector<std::size_t> reach_;
    bool reordered_ = false;
    int fps_ = 25;
    VideoCodec codec_ = VideoCodec::Unknown;
};

}  // namespace kv
