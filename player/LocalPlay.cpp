/*
 * Two players of one play window, both over the KLYVS play library, picked by MakeLocalPlay from
 * the file type. CKlyLocalPlay hands each request to the library's file mode and only keeps the
 * pause toggle, the speed level and the path itself. CLCLocalPlay opens an MP4 with FFmpeg, turns
 * its video into start-code form and feeds the pictures from a worker thread, paced by their
 * times, into a library stream port. Its control calls change state under the Reader's mutex and
 * wake that thread. Calls on a port of 0 or less return 0 without acting.
 */
#include "player/LocalPlay.h"

#include <algorithm>

#include "playlib/KLYPlayCtrl.h"

// The library is initialised for each player object and released in its destructor.
CKlyLocalPlay::CKlyLocalPlay() {
    KLYVS_PlAY_Init();
}
CKlyLocalPlay::~CKlyLocalPlay() {
    KLYVS_PlAY_UnInit();
}

// A new file starts unpaused at normal speed; the port is whatever the library returns, and an
// empty path gives -1 without calling it.
int CKlyLocalPlay::OpenFile(const std::string& path, std::uint32_t window) {
    if (path.empty()) return -1;
    path_ = path;
    paused_ = false;
    speedLevel_ = 0;
    return KLYVS_PlAY_OpenFile(window, path.c_str());
}
int CKlyLocalPlay::Play(int port, std::uint32_t window) {
    return port > 0 ? KLYVS_PlAY_Play(port, window) : 0;
}
int CKlyLocalPlay::Pause(int port) {
    if (port <= 0) return 0;
    // The library is told 1 to pause and 0 to resume, from this object's own toggle.
    paused_ = !paused_;
    return KLYVS_PlAY_Pause(port, paused_ ? 1 : 0);
}
int CKlyLocalPlay::CloseFile(int port) {
    return port > 0 ? KLYVS_PlAY_CloseFile(port) : 0;
}
int CKlyLocalPlay::Destroy(int port) {
    return port > 0 ? KLYVS_PlAY_Destory(port) : 0;
}
int CKlyLocalPlay::Fast(int port) {
    if (port <= 0) return 0;
    StepSpeed(1);
    return KLYVS_PlAY_Fast(port);
}
int CKlyLocalPlay::Slow(int port) {
    if (port <= 0) return 0;
    StepSpeed(-1);
    return KLYVS_PlAY_Slow(port);
}
int CKlyLocalPlay::OneByOne(int port) {
    return port > 0 ? KLYVS_PlAY_OneByOne(port) : 0;
}
std::int64_t CKlyLocalPlay::GetPlayTime(int port) {
    return port > 0 ? KLYVS_PlAY_GetPlayTime(port) : 0;
}
// The 64-bit time goes over as low and high 32-bit halves: t = 2^32 + 5 is sent as 5 and 1.
int CKlyLocalPlay::SetPlayByTime(int port, std::int64_t t) {
    if (port <= 0) return 0;
    const auto u = static_cast<std::uint64_t>(t);
    return KLYVS_PlAY_SetPlayByTime(port, static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(u >> 32));
}
int CKlyLocalPlay::SetVolume(int port, int percent) {
    // Percent is clamped to 0..100 and scaled to 0..10000: 55 becomes 5500, -3 becomes 0.
    return port > 0 ? KLYVS_PlAY_SetVolume(port, std::clamp(percent, 0, 100) * 10000 / 100) : 0;
}
int CKlyLocalPlay::SetFileEndMsg(int port, std::uint32_t window, std::uint32_t message) {
    return port > 0 ? KLYVS_PlAY_SetFileEndMsg(port, window, message) : 0;
}
int CKlyLocalPlay::CapPic(int port, const std::string& path) {
    return port > 0 ? KLYVS_PLAY_CapPic(port, path.c_str(), 0) : 0;
}
int CKlyLocalPlay::ConvertFile(int, int type, const std::string& destination) {
    // The whole file: the conversion reads its last two arguments as the span's percentages.
    if (type != 1 || path_.empty()) return 0;
    return KLYVS_PlAY_ConvertFile(path_.c_str(), destination.c_str(), 1, 0, 100);
}

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/WorkerThread.h"
#include "playlib/PlayNoticeRouter.h"
#include "wire/MediaPacket.h"

// State shared by the control calls and the Feed thread. The mutex guards every field read by the
// wait predicates and the end message, while level is atomic and is read for each picture without
// the lock.
struct CLCLocalPlay::Reader {
    AVFormatContext* format = nullptr;
    AVBSFContext* bsf = nullptr;
    int stream = -1;
    int port = -1;
    std::uint32_t endWindow = 0, endMessage = 0;
    kv::WorkerThread thread{"local-play"};
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    bool playing = false;
    bool paused = false;
    int steps = 0;              // single pictures asked for while paused
    std::int64_t seekTo = -1;   // seconds from the file's start, -1 none
    std::atomic<int> level{0};  // speed level

    // Freeing here means each early return of OpenFile releases whatever FFmpeg objects were made
    // so far.
    ~Reader() {
        if (bsf) av_bsf_free(&bsf);
        if (format) avformat_close_input(&format);
    }
};

CLCLocalPlay::CLCLocalPlay() {
    KLYVS_PlAY_Init();
}
CLCLocalPlay::~CLCLocalPlay() {
    // The feeding thread and stream port go before the library is released.
    Stop();
    KLYVS_PlAY_UnInit();
}

int CLCLocalPlay::OpenFile(const std::string& path, std::uint32_t window) {
    if (path.empty()) return -1;
    // Any earlier file's thread and port are shut down first, so one object feeds at most one
    // port.
    Stop();
    path_ = path;
    speedLevel_ = 0;
    // On any failure below r is destroyed, so no reader is left and later calls return 0.
    auto r = std::make_unique<Reader>();
    if (avformat_open_input(&r->format, path.c_str(), nullptr, nullptr) < 0) return -1;
    if (avformat_find_stream_info(r->format, nullptr) < 0) return -1;
    r->stream = av_find_best_stream(r->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (r->stream < 0) return -1;
    const AVCodecParameters* par = r->format->streams[r->stream]->codecpar;
    // The FFmpeg mp4toannexb filters rewrite length-prefixed NAL units as start-code streams; only
    // H.264 and HEVC are accepted.
    const char* filter = par->codec_id == AV_CODEC_ID_H264   ? "h264_mp4toannexb"
                         : par->codec_id == AV_CODEC_ID_HEVC ? "hevc_mp4toannexb"
                                                             : nullptr;
    if (!filter) return -1;
    const AVBitStreamFilter* f = av_bsf_get_by_name(filter);
    if (!f || av_bsf_alloc(f, &r->bsf) < 0) return -1;
    // The filter needs its input parameters and time base before av_bsf_init.
    avcodec_parameters_copy(r->bsf->par_in, par);
    r->bsf->time_base_in = r->format->streams[r->stream]->time_base;
    if (av_bsf_init(r->bsf) < 0) return -1;
    // The file's clock: its creation time when it carries one, else its last change less its length.
    startTime_ = 0;
    if (const AVDictionaryEntry* e = av_dict_get(r->format->metadata, "creation_time", nullptr, 0)) {
        std::tm tm{};
        // timegm reads the tag as UTC; strptime stops after the seconds, so a fraction or zone
        // suffix after them is ignored.
        if (strptime(e->value, "%Y-%m-%dT%H:%M:%S", &tm)) startTime_ = timegm(&tm);
    }
    if (startTime_ <= 0) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        // For example, a last change at 5000 and a length of 120 s give a start of 4880.
        const std::int64_t length = r->format->duration > 0 ? r->format->duration / AV_TIME_BASE : 0;
        startTime_ = static_cast<std::int64_t>(st.st_mtime) - length;
    }
    r->port = KLYVS_PlAY_OpenStream(window, 0, 0, 0);
    if (r->port <= 0) return -1;
    // reader_ is set before the thread starts because Feed reads it through reader_.
    reader_ = std::move(r);
    reader_->thread.Start([this](kv::WorkerThread&) { Feed(); });
    return reader_->port;
}

void CLCLocalPlay::Stop() {
    if (!reader_) return;
    {
        std::lock_guard g(reader_->m);
        // stop is set under the lock so a waiting Feed sees it when notified.
        reader_->stop = true;
    }
    reader_->cv.notify_all();
    // Joining before closing the stream means no more input reaches a closed port.
    reader_->thread.Join();
    KLYVS_PlAY_CloseStream(reader_->port);
    reader_.reset();
}

void CLCLocalPlay::Feed() {
    Reader& r = *reader_;
    AVPacket* pkt = av_packet_alloc();
    std::vector<std::uint8_t> out(_stFrameHeader::kSize + 64);
    const AVRational tb = r.format->streams[r.stream]->time_base;
    using Clock = std::chrono::steady_clock;
    Clock::time_point anchorWall{};
    double anchorPts = -1;
    bool ended = false;
    for (;;) {
        {
            std::unique_lock g(r.m);
            r.cv.wait(g, [&] {
                // Wakes for stop or a seek at any time; otherwise only while playing, unpaused or
                // with a single step queued, and not at the end of the file.
                return r.stop || r.seekTo >= 0 || (r.playing && (!r.paused || r.steps > 0) && !ended);
            });
            if (r.stop) break;
            if (r.seekTo >= 0) {
                // The seek is in seconds from the file's start, rescaled to the stream's time
                // base; AVSEEK_FLAG_BACKWARD lands on a key picture at or before it.
                const std::int64_t ts = av_rescale_q(r.seekTo * AV_TIME_BASE, AV_TIME_BASE_Q, tb);
                av_seek_frame(r.format, r.stream, ts, AVSEEK_FLAG_BACKWARD);
                // Flushing drops filter state from before the seek, and clearing the anchor makes
                // pacing restart from the next picture.
                av_bsf_flush(r.bsf);
                r.seekTo = -1;
                anchorPts = -1;
                ended = false;
                continue;
            }
            // Each packet read while stepping uses one queued step.
            if (r.steps > 0) --r.steps;
        }
        if (av_read_frame(r.format, pkt) < 0) {
            // Once ended the thread sleeps until a seek or stop, so the end message is posted once
            // each time the end is reached.
            ended = true;
            if (r.endMessage) kv::PlayNoticeRouter::Instance().Post({r.endWindow, r.endMessage, 0, r.port});
            continue;
        }
        // Packets of other streams and ones the filter refuses are dropped.
        if (pkt->stream_index != r.stream || av_bsf_send_packet(r.bsf, pkt) < 0) {
            av_packet_unref(pkt);
            continue;
        }
        while (av_bsf_receive_packet(r.bsf, pkt) == 0) {
            const double pts = (pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts) * av_q2d(tb);
            // Pace by the pictures' times at 2^level times normal speed.
            const double rate = r.level >= 0 ? double(1 << r.level) : 1.0 / double(1 << -r.level);
            if (anchorPts < 0) {
                anchorPts = pts;
                anchorWall = Clock::now();
            } else {
                const auto due = anchorWall + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>((pts - anchorPts) / rate));
                std::unique_lock g(r.m);
                r.cv.wait_until(g, due, [&] { return r.stop || r.seekTo >= 0; });
                // A stop or seek ends the wait early; the packet still held is released after the
                // loop.
                if (r.stop || r.seekTo >= 0) break;
            }
            _stFrameHeader h;
            const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            h.frameType = key ? 7 : 1;
            h.streamKind = 3;
            h.videoFlag = 1;
            h.payloadLength = static_cast<std::uint32_t>(pkt->size);
            // The stamp is the file's clock plus the picture's time, truncated to whole seconds.
            h.time = static_cast<std::uint32_t>(startTime_ + static_cast<std::int64_t>(pts));
            out.resize(static_cast<std::size_t>(pkt->size) + 64);
            const std::size_t n = kv::BuildVideoPacket(
                h, h.time, {pkt->data, static_cast<std::size_t>(pkt->size)}, {out.data(), out.size()});
            // A build returning 0 bytes skips the picture.
            if (n > 0) KLYVS_PlAY_InputData(r.port, 0, out.data(), static_cast<std::uint32_t>(n));
            av_packet_unref(pkt);
        }
        // Releases a packet left referenced when the loop above broke out.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}

int CLCLocalPlay::Play(int port, std::uint32_t) {
    // Only the reader's own port can be played.
    if (port <= 0 || !reader_ || reader_->port != port) return 0;
    {
        std::lock_guard g(reader_->m);
        reader_->playing = true;
        reader_->paused = false;
    }
    reader_->cv.notify_all();
    return KLYVS_PlAY_Play(port, 0);
}
int CLCLocalPlay::Pause(int port) {
    if (port <= 0 || !reader_) return 0;
    {
        std::lock_guard g(reader_->m);
        // Only the feeding thread pauses; the library is not told.
        reader_->paused = !reader_->paused;
    }
    reader_->cv.notify_all();
    return 1;
}
int CLCLocalPlay::CloseFile(int port) {
    if (port <= 0 || !reader_ || reader_->port != port) return 0;
    Stop();
    return 1;
}
int CLCLocalPlay::Destroy(int port) {
    // There is nothing per port to free here.
    return port > 0 ? 1 : 0;
}
int CLCLocalPlay::Fast(int port) {
    if (port <= 0 || !reader_) return 0;
    StepSpeed(1);
    // Feed reads the new level for the next picture it paces.
    reader_->level = speedLevel_;
    return 1;
}
int CLCLocalPlay::Slow(int port) {
    if (port <= 0 || !reader_) return 0;
    StepSpeed(-1);
    reader_->level = speedLevel_;
    return 1;
}
int CLCLocalPlay::OneByOne(int port) {
    if (port <= 0 || !reader_) return 0;
    {
        std::lock_guard g(reader_->m);
        // Forces the pause and queues one more packet for the thread to read.
        reader_->paused = true;
        ++reader_->steps;
    }
    reader_->cv.notify_all();
    return 1;
}
std::int64_t CLCLocalPlay::GetPlayTime(int port) {
    // A bad port gives -1 here, not 0 as in CKlyLocalPlay.
    return port > 0 ? KLYVS_PlAY_GetPlayTime(port) : -1;
}
int CLCLocalPlay::SetPlayByTime(int port, std::int64_t t) {
    if (port <= 0 || !reader_) return 0;
    {
        std::lock_guard g(reader_->m);
        // t is absolute seconds; with a start of 1000, t = 1090 seeks 90 s in, and t = 900 seeks
        // to 0.
        reader_->seekTo = std::max<std::int64_t>(0, t - startTime_);
    }
    reader_->cv.notify_all();
    return 1;
}
int CLCLocalPlay::SetVolume(int port, int percent) {
    return port > 0 ? KLYVS_PlAY_SetVolume(port, std::clamp(percent, 0, 100) * 10000 / 100) : 0;
}
int CLCLocalPlay::SetFileEndMsg(int port, std::uint32_t window, std::uint32_t message) {
    if (port <= 0 || !reader_) return 0;
    std::lock_guard g(reader_->m);
    reader_->endWindow = window;
    reader_->endMessage = message;
    return 1;
}
int CLCLocalPlay::CapPic(int port, const std::string& path) {
    return port > 0 ? KLYVS_PLAY_CapPic(port, path.c_str(), 0) : 0;
}

// Any type other than 1 or 2 gives null.
std::unique_ptr<CLocalPlay> MakeLocalPlay(int type) {
    if (type == 1) return std::make_unique<CKlyLocalPlay>();
    if (type == 2) return std::make_unique<CLCLocalPlay>();
    return nullptr;
}
