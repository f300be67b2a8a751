/*
 * Cuts a span of a recording into an AVI file by copying the compressed video units, plus any
 * A-law sound, without re-encoding. Convert opens the recording and builds its PlayTimeline. It
 * then picks a frame range by milliseconds or by percentages through SelectSpan or SelectRange,
 * and probes the picture size by decoding from the range's key frame. The video units are written
 * in decoding order, each preceded by the sound packets stored before it. Output goes to a ".part"
 * file, which is renamed over the destination only on success and removed when writing fails.
 */
#include "playlib/ClipConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "media/VideoDecoder.h"
#include "playlib/PlayTimeline.h"
#include "record/RecordFileReader.h"

namespace kv {
namespace {

// Sample rate of the A-law sound: one byte per sample, so a payload's byte count is also its
// sample count and its duration.
constexpr int kAudioRate = 8000;

// Closes the output file if it is still open before freeing the muxer, so early returns after
// avio_open leave no open handle.
struct OutputDeleter {
    void operator()(AVFormatContext* oc) const {
        if (oc->pb) avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Turns an FFmpeg error code into its message text for the error strings.
std::string AvError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// The picture size is in the parameter sets; decoding the first key frame is the sure way to it.
FrameSize ProbeSize(const RecordFileReader& reader, const PlayTimeline& timeline, std::size_t first) {
    VideoDecoder decoder(timeline.Codec());
    if (!decoder.Ok()) return {};
    std::vector<std::uint8_t> payload;
    std::vector<PicturePtr> pictures;
    const std::size_t from = timeline.Frames()[first].decodeIndex;
    // Feeds at most 8 units in decoding order from the key frame, and stops at the first picture,
    // at the timeline's end, or at a read failure.
    for (std::size_t i = from; i < timeline.Size() && i < from + 8 && pictures.empty(); ++i) {
        if (!PlayTimeline::ReadUnit(reader, timeline.Frames()[timeline.AtDecodeIndex(i)], payload)) break;
        decoder.Decode(payload.data(), payload.size(), static_cast<std::int64_t>(i), pictures);
    }
    // A decoder that holds pictures back for reordering may give nothing until drained.
    if (pictures.empty()) decoder.Drain(pictures);
    // An empty FrameSize, when no picture came out, makes Convert fail.
    return pictures.empty() ? FrameSize{} : PictureSize(*pictures.front());
}

}  // namespace

std::optional<ClipConverter::Range> ClipConverter::SelectRange(const PlayTimeline& timeline, int startPercent,
                                                               int endPercent) {
    if (timeline.Empty()) return std::nullopt;
    // 0 and 0 mean the whole recording, 0 to 100 percent.
    if (startPercent == 0 && endPercent == 0) endPercent = 100;
    startPercent = std::clamp(startPercent, 0, 100);
    endPercent = std::clamp(endPercent, 0, 100);
    const std::int64_t a = timeline.FirstMs();
    const std::int64_t span = timeline.LastMs() - a;
    // Example: FirstMs 1000, LastMs 21000, 25 to 75 percent gives 6000 to 16000 ms; integer
    // division rounds toward FirstMs.
    return SelectSpan(timeline, a + span * startPercent / 100, a + span * endPercent / 100);
}

std::optional<ClipConverter::Range> ClipConverter::SelectSpan(const PlayTimeline& timeline, std::int64_t tA,
                                                              std::int64_t tB) {
    if (timeline.Empty()) return std::nullopt;
    std::size_t from = timeline.FirstAtOrAfter(tA);
    // A tA past the last frame starts at the last frame.
    if (from == PlayTimeline::npos) from = timeline.Size() - 1;
    Range r;
    // Backs up to the random access point at or before the start so decoding can begin there, or
    // to frame 0 if there is none.
    r.first = timeline.RapAtOrBefore(from);
    if (r.first == PlayTimeline::npos) r.first = 0;
    r.last = timeline.LastAtOrBefore(tB);
    // The range always holds at least the start frame; a tB before it leaves that single frame.
    if (r.last == PlayTimeline::npos || r.last < from) r.last = from;
    return r;
}

bool ClipConverter::Convert(const ClipJob& job, const std::function<bool(int)>& progress,
                            std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    auto reader = RecordFileReader::Open(job.source, error);
    if (!reader) return false;
    // The finished clip replaces the destination: never let that be the recording itself.
    std::error_code same;
    // For a destination that does not exist yet, equivalent sets same and gives false, so the
    // conversion goes on.
    if (std::filesystem::equivalent(job.source, job.destination, same))
        return fail("the destination is the source file " + job.source);
    const PlayTimeline timeline = PlayTimeline::Build(*reader);
    // Milliseconds are used when toMs is greater than fromMs; otherwise the percentages pick the
    // range.
    const auto range = job.toMs > job.fromMs ? SelectSpan(timeline, job.fromMs, job.toMs)
                                             : SelectRange(timeline, job.startPercent, job.endPercent);
    if (!range) return fail("no video to convert in " + job.source);
    const FrameSize size = ProbeSize(*reader, timeline, range->first);
    if (size.Empty()) return fail("cannot read the picture size of " + job.source);
    // At least 1, because it becomes the denominator of the video time base.
    const int fps = std::max(1, timeline.FramesPerSecond());

    const auto& frames = timeline.Frames();
    const auto& packets = reader->Packets();
    // The units go out in decoding order: from the range's key frame to the last unit its
    // pictures need (streams with B pictures show them in another order).
    const std::size_t firstUnit = frames[range->first].decodeIndex;
    const std::size_t lastUnit = timeline.DecodeReach(range->last);
    auto unit = [&](std::size_t u) -> const PlayFrame& { return frames[timeline.AtDecodeIndex(u)]; };
    bool withAudio = false;
    // Adds a sound stream only if a non-video packet lies between the first unit's lead packet and
    // the last unit's packet; the loop stops at the first one found.
    for (std::size_t p = unit(firstUnit).lead; p <= unit(lastUnit).packet && !withAudio; ++p)
        withAudio = !packets[p].video;

    std::error_code ec;
    const std::filesystem::path dst(job.destination);
    // Errors land in ec and are ignored; a folder that could not be made shows up as an avio_open
    // failure.
    if (dst.has_parent_path()) std::filesystem::create_directories(dst.parent_path(), ec);
    // Writing to a side name leaves any existing destination untouched by a failed or cancelled
    // run.
    const std::string temp = job.destination + ".part";

    bool ok = false;
    std::string why;
    {
        AVFormatContext* raw = nullptr;
        // Forces the AVI format whatever the destination's extension.
        int rc = avformat_alloc_output_context2(&raw, nullptr, "avi", temp.c_str());
        if (rc < 0 || !raw) return fail("cannot create the AVI writer: " + AvError(rc));
        OutputPtr oc(raw);

        AVStream* vs = avformat_new_stream(oc.get(), nullptr);
        vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        const bool hevc = timeline.Codec() == VideoCodec::H265;
        vs->codecpar->codec_id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
        // The AVI writer knows no tag of its own for H.265; "HEVC" is what players read.
        if (hevc) vs->codecpar->codec_tag = MKTAG('H', 'E', 'V', 'C');
        vs->codecpar->width = size.width;
        vs->codecpar->height = size.height;
        // One tick per frame: the video pts is the unit's position counted from firstUnit.
        vs->time_base = AVRational{1, fps};
        vs->avg_frame_rate = AVRational{fps, 1};
        vs->r_frame_rate = AVRational{fps, 1};
        AVStream* as = nullptr;
        if (withAudio) {
            as = avformat_new_stream(oc.get(), nullptr);
            as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
            // Mono 8-bit A-law at 8000 Hz, which is 64000 bit/s.
            as->codecpar->codec_id = AV_CODEC_ID_PCM_ALAW;
            as->codecpar->sample_rate = kAudioRate;
            av_channel_layout_default(&as->codecpar->ch_layout, 1);
            as->codecpar->bits_per_coded_sample = 8;
            as->codecpar->block_align = 1;
            as->codecpar->bit_rate = 8 * kAudioRate;
            as->time_base = AVRational{1, kAudioRate};
        }
        if ((rc = avio_open(&oc->pb, temp.c_str(), AVIO_FLAG_WRITE)) < 0)
            return fail("cannot write " + temp + ": " + AvError(rc));
        if ((rc = avformat_write_header(oc.get(), nullptr)) < 0) {
            // Closes the file before removing it.
            oc.reset();
            std::filesystem::remove(temp, ec);
            return fail("cannot write the AVI header: " + AvError(rc));
        }

        std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
        std::vector<std::uint8_t> payload;
        std::int64_t audioSamples = 0;
        // Copies payload into a fresh packet, stamps pts and dts alike in tb, rescales them to the
        // time base the muxer settled on, and records any muxer error in why.
        auto write = [&](AVStream* st, AVRational tb, std::int64_t pts, std::int64_t duration, bool key) {
            if (av_new_packet(pkt.get(), static_cast<int>(payload.size())) < 0) return false;
            std::copy(payload.begin(), payload.end(), pkt->data);
            pkt->stream_index = st->index;
            pkt->pts = pkt->dts = pts;
            pkt->duration = duration;
            if (key) pkt->flags |= AV_PKT_FLAG_KEY;
            av_packet_rescale_ts(pkt.get(), tb, st->time_base);
            const int w = av_interleaved_write_frame(oc.get(), pkt.get());
            av_packet_unref(pkt.get());
            if (w < 0) why = "writing failed: " + AvError(w);
            return w >= 0;
        };

        ok = true;
        const std::size_t count = lastUnit - firstUnit + 1;
        // Starting at the first unit's lead packet includes the sound stored ahead of the first
        // picture.
        std::size_t prevPacket = unit(firstUnit).lead;
        for (std::size_t u = firstUnit; u <= lastUnit && ok; ++u) {
            const PlayFrame& frame = unit(u);
            const std::size_t vp = frame.packet;
            // Sound that arrived between the previous picture and this one.
            for (std::size_t p = prevPacket; as && p < vp && ok; ++p) {
                // Unreadable or empty sound packets are skipped rather than treated as failures.
                if (packets[p].video || !reader->ReadPayload(p, payload) || payload.empty()) continue;
                // The sound pts is the running sample count; for example, two 160-byte packets get
                // pts 0 and 160.
                ok = write(as, AVRational{1, kAudioRate}, audioSamples,
                           static_cast<std::int64_t>(payload.size()), true);
                audioSamples += static_cast<std::int64_t>(payload.size());
            }
            // The next sound scan starts just after this video packet.
            prevPacket = vp + 1;
            if (!ok) break;
            if (!PlayTimeline::ReadUnit(*reader, frame, payload)) {
                why = "read error in " + job.source;
                ok = false;
                break;
            }
            // For example, units 40 to 44 get pts 0 to 4; dts equals pts because units go out in
            // decoding order.
            ok = write(vs, AVRational{1, fps}, static_cast<std::int64_t>(u - firstUnit), 1, frame.rap);
            // For example, with count 200, after the 50th unit this is 50*100/200 = 25 percent; a
            // progress callback that returns false cancels.
            const int percent = static_cast<int>((u - firstUnit + 1) * 100 / count);
            if (ok && progress && !progress(percent)) {
                why = "cancelled";
                ok = false;
            }
        }
        if (ok && (rc = av_write_trailer(oc.get())) < 0) {
            why = "cannot finish the AVI file: " + AvError(rc);
            ok = false;
        }
        // Closing here makes a close error count as failure (reported as "conversion failed"); the
        // deleter then finds pb null.
        if (oc->pb && avio_closep(&oc->pb) < 0) ok = false;
    }
    if (!ok) {
        std::filesystem::remove(temp, ec);
        return fail(why.empty() ? "conversion failed" : why);
    }
    // On success the finished file replaces the destination; if the rename fails, the temporary
    // file is removed.
    std::filesystem::rename(temp, job.destination, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return fail("cannot rename the finished file to " + job.destination);
    }
    return true;
}

}  // namespace kv
