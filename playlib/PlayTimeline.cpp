#include "playlib/PlayTimeline.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>

#include "media/CodecProbe.h"
#include "playlib/PictureOrder.h"
#include "record/RecordFileReader.h"

namespace kv {
namespace {

// Enough of an access unit to see its parameter sets and the first slice header.
constexpr std::size_t kProbeBytes = 256;
constexpr int kMaxFps = 120;

// Bytes of a slice header that hold its picture order count, with room to spare.
constexpr std::size_t kSliceHeaderBytes = 64;
constexpr std::int64_t kUnknownOrder = std::numeric_limits<std::int64_t>::min();

// Where the first slice of a picture starts (not parameter sets, SEI or delimiters); npos when
// the bytes hold none.
std::size_t FirstSliceAt(const std::uint8_t* data, std::size_t size, VideoCodec codec) {
    for (const NalUnit& u : CodecProbe::SplitNalUnits(data, size)) {
        const std::uint8_t h = data[u.offset];
        if (codec == VideoCodec::H264 ? ((h & 0x1F) >= 1 && (h & 0x1F) <= 5) : ((h >> 1) & 0x3F) < 32)
            return u.offset;
    }
    return PlayTimeline::npos;
}

bool HasPicture(const std::uint8_t* data, std::size_t size, VideoCodec codec) {
    return FirstSliceAt(data, size, codec) != PlayTimeline::npos;
}

}  // namespace

std::vector<std::int64_t> PlayTimeline::AssignTimes(const std::vector<std::uint32_t>& seconds, int& fps) {
    // Runs of packets that share a second.
    struct Run {
        std::size_t begin, count;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        if (runs.empty() || seconds[i] != seconds[runs.back().begin])
            runs.push_back({i, 1});
        else
            ++runs.back().count;
    }
    // The frame rate: the median of the inner (whole) seconds, else the fullest second.
    std::vector<std::size_t> inner;
    for (std::size_t r = 1; r + 1 < runs.size(); ++r)
        inner.push_back(runs[r].count);
    std::size_t rate = 1;
    if (!inner.empty()) {
        const std::size_t mid = (inner.size() - 1) / 2;
        std::nth_element(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(mid), inner.end());
        rate = inner[mid];
    } else {
        for (const Run& r : runs)
            rate = std::max(rate, r.count);
    }
    rate = std::clamp<std::size_t>(rate, 1, kMaxFps);
    fps = static_cast<int>(rate);

    std::vector<std::int64_t> out(seconds.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        double step = 1000.0 / static_cast<double>(rate);
        double first = 0;
        if (run.count >= rate) {
            step = 1000.0 / static_cast<double>(run.count);
        } else if (r == 0) {
            first = 1000.0 - step * static_cast<double>(run.count);
        }
        for (std::size_t j = 0; j < run.count; ++j)
            out[run.begin + j] = static_cast<std::int64_t>(seconds[run.begin]) * 1000 +
                                 static_cast<std::int64_t>(first + step * static_cast<double>(j));
    }
    return out;
}

void PlayTimeline::Finish(const std::vector<std::uint32_t>& seconds, std::vector<PlayFrame> frames,
                          const std::vector<std::int64_t>& order) {
    const std::vector<std::int64_t> ms = AssignTimes(seconds, fps_);
    // Nothing before the first key frame can be shown.
    const std::size_t first = static_cast<std::size_t>(
        std::find_if(frames.begin(), frames.end(), [](const PlayFrame& f) { return f.rap; }) -
        frames.begin());
    const std::size_t n = frames.size() - first;
    // Presentation order: from each key frame to the next the pictures go by their order
    // counts (which restart at key frames). A run with a count missing stays in file order.
    std::vector<std::size_t> shown(n);
    std::iota(shown.begin(), shown.end(), first);
    if (order.size() == frames.size()) {
        for (std::size_t a = 0; a < n;) {
            std::size_t b = a + 1;
            while (b < n && !frames[first + b].rap)
                ++b;
            const bool known = std::none_of(shown.begin() + static_cast<std::ptrdiff_t>(a),
                                            shown.begin() + static_cast<std::ptrdiff_t>(b),
                                            [&](std::size_t i) { return order[i] == kUnknownOrder; });
            if (known)
                std::stable_sort(shown.begin() + static_cast<std::ptrdiff_t>(a),
                                 shown.begin() + static_cast<std::ptrdiff_t>(b),
                                 [&](std::size_t x, std::size_t y) { return order[x] < order[y]; });
            a = b;
        }
    }
    frames_.clear();
    byDecode_.assign(n, 0);
    reach_.assign(n, 0);
    reordered_ = false;
    for (std::size_t k = 0; k < n; ++k) {
        // The k-th picture shown takes the k-th packet's time.
        PlayFrame f = frames[shown[k]];
        f.ptsMs = ms[first + k];
        f.seconds = seconds[first + k];
        f.decodeIndex = shown[k] - first;
        byDecode_[f.decodeIndex] = k;
        reach_[k] = std::max(k > 0 ? reach_[k - 1] : 0, f.decodeIndex);
        reordered_ |= f.decodeIndex != k;
        frames_.push_back(f);
    }
}

PlayTimeline PlayTimeline::Build(const RecordFileReader& reader) {
    PlayTimeline t;
    std::vector<std::uint32_t> seconds;
    std::vector<PlayFrame> frames;
    std::vector<std::uint8_t> probe;  // the starts of the lead packets and of the packet
    std::vector<std::uint8_t> prefix(kProbeBytes);
    bool haveLead = false;
    std::size_t lead = 0;
    std::unique_ptr<PictureOrder> pictureOrder;
    std::vector<std::int64_t> order;
    const auto& packets = reader.Packets();
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const RecordPacketInfo& p = packets[i];
        if (!p.video || p.PayloadSize() == 0) continue;
        const std::size_t n = std::min<std::size_t>(kProbeBytes, p.PayloadSize());
        if (!reader.ReadAt(p.PayloadOffset(), prefix.data(), n)) break;
        if (t.codec_ == VideoCodec::Unknown) {
            const AccessUnitInfo guess = CodecProbe::Inspect(prefix.data(), n);
            if (guess.codec != VideoCodec::Unknown &&
                (guess.keyFrame || guess.parameterSets || !HasPicture(prefix.data(), n, guess.codec)))
                t.codec_ = guess.codec;
        }
        if (!haveLead) probe.clear();
        probe.insert(probe.end(), prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(n));
        // A packet without a picture (parameter sets, SEI) belongs to the next picture. Its
        // start usually tells; a long one without a slice in its start is read whole.
        bool picture = t.codec_ == VideoCodec::Unknown || HasPicture(prefix.data(), n, t.codec_);
        if (!picture && p.PayloadSize() > n) {
            std::vector<std::uint8_t> whole;
            picture = !reader.ReadPayload(i, whole) || HasPicture(whole.data(), whole.size(), t.codec_);
        }
        if (!picture) {
            if (!haveLead) lead = i;
            haveLead = true;
            continue;
        }
        const AccessUnitInfo info = t.codec_ == VideoCodec::Unknown
                                        ? AccessUnitInfo{}
                                        : CodecProbe::Inspect(probe.data(), probe.size(), t.codec_);
        if (t.codec_ != VideoCodec::Unknown) {
            if (!pictureOrder) pictureOrder = std::make_unique<PictureOrder>(t.codec_);
            // The order count sits in the slice header: read on when the start cuts it off.
            const std::size_t at = FirstSliceAt(prefix.data(), n, t.codec_);
            if (p.PayloadSize() > n && (at == npos || at + kSliceHeaderBytes > n)) {
                std::vector<std::uint8_t> whole;
                if (reader.ReadPayload(i, whole)) {
                    probe.resize(probe.size() - n);
                    probe.insert(probe.end(), whole.begin(), whole.end());
                }
            }
        }
        order.push_back(pictureOrder ? pictureOrder->Next(probe.data(), probe.size()).value_or(kUnknownOrder)
                                     : kUnknownOrder);
        PlayFrame f;
        f.packet = i;
        f.lead = haveLead ? lead : i;
        f.seconds = p.time;
        f.rap = t.codec_ != VideoCodec::Unknown && (info.keyFrame || info.parameterSets);
        frames.push_back(f);
        seconds.push_back(p.time);
        haveLead = false;
    }
    t.Finish(seconds, std::move(frames), order);
    return t;
}

bool PlayTimeline::ReadUnit(const RecordFileReader& reader, const PlayFrame& frame,
                            std::vector<std::uint8_t>& out) {
    if (frame.lead == frame.packet) return reader.ReadPayload(frame.packet, out);
    out.clear();
    std::vector<std::uint8_t> part;
    const auto& packets = reader.Packets();
    for (std::size_t p = frame.lead; p <= frame.packet && p < packets.size(); ++p) {
        if (!packets[p].video) continue;
        if (!reader.ReadPayload(p, part)) return false;
        out.insert(out.end(), part.begin(), part.end());
    }
    return true;
}

PlayTimeline PlayTimeline::FromSeconds(const std::vector<std::uint32_t>& seconds,
                                       const std::vector<bool>& raps) {
    PlayTimeline t;
    std::vector<PlayFrame> frames(seconds.size());
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        frames[i].packet = i;
        frames[i].lead = i;
        frames[i].seconds = seconds[i];
        frames[i].rap = i < raps.size() && raps[i];
    }
    t.codec_ = VideoCodec::H264;
    t.Finish(seconds, std::move(frames));
    return t;
}

std::size_t PlayTimeline::KeyFrameCount() const {
    return static_cast<std::size_t>(
        std::count_if(frames_.begin(), frames_.end(), [](const PlayFrame& f) { return f.rap; }));
}

std::size_t PlayTimeline::FirstAtOrAfter(std::int64_t ms) const {
    for (std::size_t i = 0; i < frames_.size(); ++i)
        if (frames_[i].ptsMs >= ms) return i;
    return npos;
}

std::size_t PlayTimeline::LastAtOrBefore(std::int64_t ms) const {
    std::size_t found = npos;
    for (std::size_t i = 0; i < frames_.size(); ++i)
        if (frames_[i].ptsMs <= ms) found = i;
    return found;
}

std::size_t PlayTimeline::RapAtOrBefore(std::size_t i) const {
    if (frames_.empty()) return npos;
    i = std::min(i, frames_.size() - 1);
    // Pictures shown before their key frame but stored after it need the one before.
    for (std::size_t k = i + 1; k-- > 0;)
        if (frames_[k].rap && frames_[k].decodeIndex <= frames_[i].decodeIndex) return k;
    return npos;
}

std::size_t PlayTimeline::NextRap(std::size_t i) const {
    for (std::size_t k = i; k < frames_.size(); ++k)
        if (frames_[k].rap) return k;
    return npos;
}

}  // namespace kv
