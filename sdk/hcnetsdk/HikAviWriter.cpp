/*
 * Muxes raw H.264 or H.265 access units into an AVI file through libavformat. Open creates the
 * output under the path plus ".part". Write drops units until the first key unit, takes the
 * stream's picture size from that unit's parameter sets, writes the header, then stamps each unit
 * with its frame count. Finish writes the trailer and renames the part file over the target;
 * Abandon, or a failed Finish, deletes it instead.
 */
#include "sdk/hcnetsdk/HikAviWriter.h"

#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kv::hik {

// Owns the libavformat objects; the destructor closes the output before freeing the context, so
// resetting av_ at any point releases everything.
struct HikAviWriter::Av {
    AVFormatContext* oc = nullptr;
    AVStream* vs = nullptr;
    AVPacket* pkt = nullptr;
    ~Av() {
        if (pkt) av_packet_free(&pkt);
        if (oc) {
            if (oc->pb) avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }
};

HikAviWriter::HikAviWriter() = default;

HikAviWriter::~HikAviWriter() {
    Abandon();
}

bool HikAviWriter::Open(const std::string& path, int fps) {
    // Reopening drops any file still in progress and deletes its part file.
    Abandon();
    path_ = path;
    temp_ = path + ".part";
    // A rate of zero or below falls back to 25, so Open(p, 0) stamps each frame as 1/25 s.
    fps_ = fps > 0 ? fps : 25;
    started_ = false;
    waitingKey_ = true;
    frames_ = 0;
    av_ = std::make_unique<Av>();
    // The "avi" format is named because the ".part" suffix would not select it.
    if (avformat_alloc_output_context2(&av_->oc, nullptr, "avi", temp_.c_str()) < 0 || !av_->oc) {
        error_ = "cannot create the AVI writer";
        av_.reset();
        return false;
    }
    if (avio_open(&av_->oc->pb, temp_.c_str(), AVIO_FLAG_WRITE) < 0) {
        error_ = "cannot write " + temp_;
        av_.reset();
        return false;
    }
    av_->pkt = av_packet_alloc();
    // No header is written yet; Start writes it when the first key unit arrives.
    return av_->pkt != nullptr;
}

namespace {

// The picture size the parameter sets of a key unit announce; the AVI header needs it.
bool PictureSize(std::string_view unit, AVCodecID id, int* width, int* height) {
    // The parser runs with a context that has no codec opened; only the picture size it reports is
    // used.
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
    bool ok = false;
    if (parser && ctx) {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        // The parser wants padding after the input.
        std::string padded(unit);
        padded.append(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
        av_parser_parse2(parser, ctx, &out, &outSize, reinterpret_cast<const std::uint8_t*>(padded.data()),
                         static_cast<int>(unit.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        // The parser holds a unit back until it sees the next one; an empty input flushes it.
        if (outSize == 0)
            av_parser_parse2(parser, ctx, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        *width = parser->width > 0 ? parser->width : ctx->width;
        *height = parser->height > 0 ? parser->height : ctx->height;
        // Zero sizes, as from a unit with no parameter sets, make Start fail.
        ok = *width > 0 && *height > 0;
    }
    if (parser) av_parser_close(parser);
    if (ctx) avcodec_free_context(&ctx);
    return ok;
}

}  // namespace

bool HikAviWriter::Start(std::string_view unit, Codec codec) {
    // Every codec other than H265 is treated as H.264.
    const AVCodecID id = codec == Codec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    int width = 0, height = 0;
    if (!PictureSize(unit, id, &width, &height)) {
        error_ = "the first key picture names no picture size";
        return false;
    }
    AVStream* vs = avformat_new_stream(av_->oc, nullptr);
    if (!vs) return false;
    vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    vs->codecpar->codec_id = id;
    vs->codecpar->width = width;
    vs->codecpar->height = height;
    if (codec == Codec::H265) vs->codecpar->codec_tag = MKTAG('H', 'E', 'V', 'C');
    // One tick per frame: at 25 fps the time base is 1/25.
    vs->time_base = AVRational{1, fps_};
    vs->avg_frame_rate = AVRational{fps_, 1};
    vs->r_frame_rate = AVRational{fps_, 1};
    av_->vs = vs;
    if (avformat_write_header(av_->oc, nullptr) < 0) {
        error_ = "cannot write the AVI header";
        return false;
    }
    started_ = true;
    return true;
}

bool HikAviWriter::Write(std::string_view unit, bool key, Codec codec) {
    if (!av_ || unit.empty()) return false;
    // A file that starts inside a group of pictures cannot be decoded up to the next key.
    if (waitingKey_ && !key) return true;
    // After the first key unit, every later unit is written, key or not.
    waitingKey_ = false;
    // The first unit to reach this line is always a key unit, so Start parses the parameter sets
    // from it.
    if (!started_ && !Start(unit, codec)) return false;
    AVPacket* pkt = av_->pkt;
    if (av_new_packet(pkt, static_cast<int>(unit.size())) < 0) return false;
    std::copy(unit.begin(), unit.end(), pkt->data);
    pkt->stream_index = av_->vs->index;
    // Timestamps count frames: the fourth written unit gets pts 3, which is 0.12 s at 25 fps.
    pkt->pts = pkt->dts = static_cast<std::int64_t>(frames_);
    pkt->duration = 1;
    if (key) pkt->flags |= AV_PKT_FLAG_KEY;
    // avformat_write_header may change the stream time base, so the frame count is rescaled from
    // 1/fps into it.
    av_packet_rescale_ts(pkt, AVRational{1, fps_}, av_->vs->time_base);
    const int rc = av_write_frame(av_->oc, pkt);
    // The one packet is reused for every unit, so its payload is released after each write.
    av_packet_unref(pkt);
    if (rc < 0) {
        error_ = "writing failed";
        return false;
    }
    ++frames_;
    return true;
}

bool HikAviWriter::Finish() {
    if (!av_) return false;
    // With no written frame, ok is false and the part file is deleted below.
    bool ok = started_ && frames_ > 0 && av_write_trailer(av_->oc) >= 0;
    if (av_->oc->pb && avio_closep(&av_->oc->pb) < 0) ok = false;
    av_.reset();
    std::error_code ec;
    // The rename runs only after the trailer and close succeed; a rename error sets ec, and the
    // part file is then removed.
    if (ok) std::filesystem::rename(temp_, path_, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp_, ec);
        // A message from an earlier failure is kept; otherwise the failure is put down to an empty
        // download.
        if (error_.empty()) error_ = "no picture was downloaded";
        return false;
    }
    return true;
}

void HikAviWriter::Abandon() {
    // A writer never opened, or already finished, has no part file to remove.
    if (!av_) return;
    av_.reset();
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
}

}  // namespace kv::hik
