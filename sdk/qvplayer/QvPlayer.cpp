/*
 * Implements the QV player table over the media layer. Each handle maps to a Player whose video
 * stream, audio output, AAC decoder, recording file and statistics are guarded by that Player's
 * mutex, while talk capture uses a second mutex and a shared Talk state. Lookups copy a shared
 * pointer out under the table mutex, so a call on a handle being released still holds a valid
 * Player. Video units go to the stream and, once a unit carrying parameter sets has appeared, to
 * the recording; audio frames are decoded by the codec named in the audio attribute words and
 * written to an output opened on first use at the decoded format. Both input calls fail until
 * Play.
 */
#include "sdk/qvplayer/QvPlayer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media/BmpWriter.h"
#include "media/CodecProbe.h"
#include "media/VideoStream.h"
#include "media/audio/AacDecoder.h"
#include "media/audio/AudioOutput.h"
#include "media/audio/G711.h"

namespace kv::qv {

namespace {

// Lets unique_ptr close the file on reset or destruction and skips a null pointer.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The NAL unit type of the first unit of an Annex-B access unit (after a 3- or 4-byte start
// code); -1 when the bytes do not start with one.
int FirstNalType(const std::uint8_t* p, std::uint32_t n) {
    // The 4-byte start code is tested first because its first three bytes, 00 00 00, are not a
    // 3-byte code. The low five bits of the next byte give the type: 00 00 00 01 67 gives 7.
    if (n >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return p[4] & 0x1F;
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1) return p[3] & 0x1F;
    return -1;
}

// Whether a recording may begin with this access unit: it carries the sequence parameter set
// (H.264) or the video or sequence parameter set (H.265), wherever it stands in the unit (a
// delimiter or SEI may come first).
bool OpensWithParameterSets(const std::uint8_t* p, std::uint32_t n) {
    // The codec is probed once for the whole unit and decides how every header below is read.
    const bool hevc = CodecProbe::Inspect(p, n).codec == VideoCodec::H265;
    for (const NalUnit& u : CodecProbe::SplitNalUnits(p, n)) {
        const std::uint8_t header = p[u.offset];
        if (hevc) {
            // H.265 keeps the type in bits 1 to 6 of the first header byte: 0x40 gives 32 and 0x42
            // gives 33, the video and sequence parameter sets.
            const int type = (header >> 1) & 0x3F;
            if (type == 32 || type == 33) return true;
        } else if ((header & 0x1F) == 7) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Shared with the capture sink. pending holds samples that do not yet fill a frame, and sent
// counts delivered frames so their times can be derived; m serializes calls to the sink.
struct QvPlayer::Talk {
    std::mutex m;
    QvTalkCaptureFunc callback = nullptr;
    void* user = nullptr;
    std::vector<std::int16_t> pending;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
};

// Everything except the last three members is read and written under m; talkMutex guards capture
// and talk.
struct QvPlayer::Player {
    mutable std::mutex m;
    kv::SurfaceId window = 0;
    std::array<std::uint32_t, kQvVideoAttrWords> video{};
    std::array<std::uint32_t, kQvAudioAttrWords> audio{};
    bool playing = false;
    std::unique_ptr<VideoStream> stream;
    std::unique_ptr<AudioOutput> sound;
    AudioFormat soundFormat;
    bool soundFailed = false;
    std::unique_ptr<AacDecoder> aac;
    bool aacFailed = false;  // the configuration was refused: the sound stays muted
    FilePtr record;
    bool recordStarted = false;  // the file begins at a unit carrying parameter sets
    Stats stats;

    std::mutex talkMutex;  // serialises StartTalk and StopTalk of this player
    std::unique_ptr<AudioInput> capture;
    std::shared_ptr<Talk> talk;
};

QvPlayer::QvPlayer() : QvPlayer(Options{}) {}

QvPlayer::QvPlayer(Options options) : options_(std::move(options)) {}

// Every capture is stopped so no sink runs once the player is gone; the remaining resources are
// freed when the map of Players drops.
QvPlayer::~QvPlayer() {
    std::map<QvPlayerHandle, std::shared_ptr<Player>> players;
    {
        std::lock_guard l(m_);
        players.swap(players_);
    }
    for (auto& [handle, player] : players) {
        std::lock_guard t(player->talkMutex);
        if (player->capture) player->capture->Stop();
    }
}

SurfaceRegistry& QvPlayer::Registry() const {
    // The registry given in the options, or else the process-wide one.
    return options_.registry ? *options_.registry : SurfaceRegistry::Instance();
}

std::shared_ptr<QvPlayer::Player> QvPlayer::Find(QvPlayerHandle handle) const {
    std::lock_guard l(m_);
    auto it = players_.find(handle);
    return it == players_.end() ? nullptr : it->second;
}

int QvPlayer::Initialize(QvPlayerHandle* handle) {
    if (!handle) return kQvPlayerBadArg;
    std::lock_guard l(m_);
    // next_ only grows, so a released handle is never handed out again by this object.
    const QvPlayerHandle h = next_++;
    players_.emplace(h, std::make_shared<Player>());
    *handle = h;
    return kQvPlayerOk;
}

int QvPlayer::Release(QvPlayerHandle handle) {
    std::shared_ptr<Player> p;
    {
        std::lock_guard l(m_);
        auto it = players_.find(handle);
        if (it == players_.end()) return kQvPlayerBadHandle;
        p = std::move(it->second);
        players_.erase(it);
    }
    // Talk is stopped before p->m is taken, because the sink takes raw->m for each frame; holding
    // p->m while stopping could block a sink that needs it.
    StopTalkOf(*p);
    std::lock_guard l(p->m);
    p->playing = false;
    p->record.reset();
    p->stream.reset();
    p->sound.reset();
    return kQvPlayerOk;
}

int QvPlayer::SetDrawWnd(QvPlayerHandle handle, kv::SurfaceId window) {
    auto p = Find(handle);
    if (!p) return kQvPlayerBadHandle;
    std::lock_guard l(p->m);
    p->window = window;
    // A running stream follows the new window; without a stream, the window is used when Play
    // creates one.
    if (p->stream) p->stream->ChangeWindow(window);
    return kQvPlayerOk;
}

int QvPlayer::SetMediaAttr(QvPlayerHandle handle, int kind, const std::uint32_t* words) {
    auto p = Find(handle);
    if (!p) return kQvPlayerBadHandle;
    // words must hold 5 values for video or 9 for audio; the count itself cannot be checked here.
    if (!words || (kind != kQvVideoAttr && kind != kQvAudioAttr)) return kQvPlayerBadArg;
    std::lock_guard l(p->m);
    if (kind == kQvVideoAttr) {
        std::copy_n(words, kQvVideoAttrWords, p->video.begin());
    } else {
        std::copy_n(words, kQvAudioAttrWords, p->audio.begin());
        p->sound.reset();  // reopened with the new format at the next frame
        p->soundFailed = false;
        // The AAC decoder and its failure flag are cleared too, so the new configuration gets a
        // fresh attempt.
        p->aac.reset();
        p->aacFailed = false;
    }
    return kQvPlayerOk;
}

int QvPlayer::Play(QvPlayerHandle handle, int) {
    auto p = Find(handle);
    if (!p) return kQvPlayerBadHandle;
    std::lock_guard l(p->m);
    // The decoder finds the codec in the stream itself; the attribute words only describe it.
    if (!p->stream) p->stream = std::make_unique<VideoStream>(p->window, VideoStream::Options{}, Registry());
    p->playing = true;
    p->stats.playing = true;
    return kQvPlayerOk;
}

int QvPlayer::Stop(QvPlayerHandle handle) {
    auto p = Find(handle);
    if (!p) return kQvPlayerBadHandle;
    // Moved into a local so that its destruction, which blanks the window, happens after p->m is
    // released, at the return.
    std::unique_ptr<VideoStream> stream;
    {
        std::lock_guard l(p->m);
        p->playing = false;
        p->stats.playing = false;
        stream = std::move(p->stream);  // blanks the window
        p->sound.reset();
    }
    return kQvPlayerOk;
}

int QvPlayer::InputVideoData(QvPlayerHandle handle, const std::uint8_t* data, std::uint32_t length,
                             std::uint32_t timestamp, int) {
    auto p = Find(handle);
    if (!p) return kQvPlayerBadHandle;
    if (!data || length == 0) return kQvPlayerBadArg;
    std::lock_guard l(p->m);
    // Input before Play or after Stop fails.
    if (!p->playing || !p->stream) return kQvPlayerFailed;
    ++p->stats.videoUnitsIn;
    const int nal = FirstNalType(data, length);
    // Key means the first NAL is type 7 or 5 (H.264 SPS or IDR). A unit led by a delimiter or SEI
    // is not marked, even when it holds an IDR.
    const bool key = nal == 7 || nal == 5;
    p->stream->Feed(data, length, key, timestamp);
    if (p->record) {
        // Units before the first one with parameter sets are shown but kept out of the file, so
        // the file starts at a decodable point.
        if (!p->recordStarted && OpensWithParameterSets(data, length)) p->recordStarted = true;
        if (p->recordStarted) {
            if (std::fwrite(data, 1, length, p->record.get()) == length) {
                p->stats.recordedBytes += length;
            } else {
                p->record.reset();  // a full disk ends the recording rather than writing a torn file
            }
        }
    }
    return kQvPlayerOk;
}

int QvPlayer::InputAudioData(QvPlayerHandle handle, const std::uint8_t* data, std::uint32_t length,
                             std::uint32_t, int) {
    auto p = Find(handle);
    if (!p) return kQvPlayerBadHandle;
    if (!data || length == 0) return kQvPlayerBadArg;
    std::lock_guard l(p->m);
    if (!p->playing) return kQvPlayerFailed;
    ++p->stats.audioFramesIn;
    // The codec comes from word 0 of the last audio attribute words; all zeros before any have
    // been set, which matches none of the played codecs.
    const std::uint32_t codec = p->audio[0];
    // Cameras send 8 kHz mono G.711 whatever the attribute words claim.
    AudioFormat format{8000, 1};
    if (codec == kQvAudioAac) {
        // One decoder is built per configuration. A refusal is remembered so a bad configuration
        // is not retried on every frame; only an audio SetMediaAttr clears it.
        if (!p->aac && !p->aacFailed) {
            const std::vector<std::uint8_t> config = QvAacConfigOf(p->audio);
            p->aac = AacDecoder::Create(config);
            p->aacFailed = !p->aac;
        }
        // Frames the player cannot decode are still accepted with success, so the sender keeps
        // going.
        if (!p->aac) return kQvPlayerOk;
        format = p->aac->Format();
    } else if (codec != kQvAudioALaw && codec != kQvAudioMuLaw) {
        return kQvPlayerOk;
    }
    if (p->soundFailed) return kQvPlayerOk;  // no sound card: the picture goes on without sound
    std::vector<std::int16_t> pcm;
    if (codec == kQvAudioAac) {
        // Each access unit split from the payload is decoded in turn, and its samples are appended
        // to pcm.
        for (const auto unit : SplitAacHbrPayload(data, length))
            p->aac->Decode(unit.data(), unit.size(), &pcm);
        // The format is read again after decoding, so the output is opened at whatever the decoder
        // reports after these units.
        format = p->aac->Format();
    } else {
        // G.711 gives one sample per byte: 160 bytes give 160 samples.
        pcm.resize(length);
        if (codec == kQvAudioALaw)
            G711::DecodeALaw(data, length, pcm.data());
        else
            G711::DecodeMuLaw(data, length, pcm.data());
    }
    if (pcm.empty()) return kQvPlayerOk;
    // A changed format reopens the output, for example 44100 Hz stereo AAC after 8000 Hz mono
    // G.711.
    if (p->sound && p->soundFormat != format) p->sound.reset();
    if (!p->sound) {
        auto out = CreateAudioOutput(options_.audioOutput);
        if (out && out->Open(format)) {
            p->sound = std::move(out);
            p->soundFormat = format;
        } else {
            // The failure lasts until the next audio SetMediaAttr; Stop does not clear it.
            p->soundFailed = true;
            return kQvPlayerOk;
        }
    }
    // Write takes frames, not samples: 2048 interleaved stereo samples make 1024 frames.
    p->sound->Write(pcm.data(), pcm.size() / static_cast<std::size_t>(format.channels));
    return kQvPlayerOk;
}

int QvPlayer::SnapBMP(QvPlayerHandle handle, std::uint8_t* buffer, std::uint32_t* size) {
    auto p = Find(handle);
    if (!p) return kQvPlayerBadHandle;
    if (!buffer || !size) return kQvPlayerBadArg;
    VideoFramePtr frame;
    {
        std::lock_guard l(p->m);
        // Only taking the frame needs the lock; the conversion and encoding below run without it.
        if (p->stream) frame = p->stream->CaptureFrame();
    }
    if (!frame || frame->width <= 0 || frame->height <= 0) return kQvPlayerFailed;
    const int w = frame->width;
    const int h = frame->height;
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = frame->Row(y);
        std::uint8_t* dst = bgr.data() + static_cast<std::size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            // Each 4-byte source pixel is packed into 3 bytes by keeping bytes 0 to 2 in order; a
            // 640-wide row becomes 1920 bytes.
            dst[3 * x + 0] = src[4 * x + 0];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
    const std::vector<std::uint8_t> bmp = BmpWriter::Encode(w, h, bgr.data(), w * 3);
    if (bmp.empty()) return kQvPlayerFailed;
    const std::uint32_t capacity = *size;
    *size = static_cast<std::uint32_t>(bmp.size());
    if (bmp.size() > capacity) return kQvPlayerFailed;
    std::memcpy(buffer, bmp.data(), bmp.size());
    return kQvPlayerOk;
}

int QvPlayer::StartTalk(QvPlayerHandle handle, QvTalkCaptureFunc callback, void* user) {
    auto p = Find(handle);
    if (!p) return kQvPlayerBadHandle;
    if (!callback) return kQvPlayerBadArg;
    std::lock_guard t(p->talkMutex);
    // A second StartTalk replaces the first capture, and the old capture is stopped before the new
    // one starts.
    if (p->capture) {
        p->capture->Stop();
        p->capture.reset();
    }
    auto input = options_.makeAudioInput ? options_.makeAudioInput() : CreateAudioInput(options_.audioInput);
    if (!input) return kQvPlayerFailed;
    auto talk = std::make_shared<Talk>();
    talk->callback = callback;
    talk->user = user;
    // The sink holds only a raw pointer to the player; Release and the destructor stop the capture
    // before that Player can be freed.
    Player* raw = p.get();
    auto sink = [talk, raw](const std::int16_t* samples, std::size_t frames) {
        std::lock_guard l(talk->m);
        talk->pending.insert(talk->pending.end(), samples, samples + frames);
        std::size_t used = 0;
        std::array<std::uint8_t, kTalkFrameSamples> encoded{};
        // Only whole frames are encoded; the remainder waits in pending for the next call.
        while (talk->pending.size() - used >= kTalkFrameSamples) {
            G711::EncodeALaw(talk->pending.data() + used, kTalkFrameSamples, encoded.data());
            used += kTalkFrameSamples;
            // Capture time of the frame's first sample, in microseconds since the talk began.
            const std::uint64_t micros = talk->sent * kTalkFrameSamples * 1000000ull / 8000;
            ++talk->sent;
            // The callback runs while talk->m is held, so deliveries never overlap; the 64-bit
            // time is split into its low and high halves.
            talk->callback(encoded.data(), kTalkFrameSamples, static_cast<std::uint32_t>(micros),
                           static_cast<std::uint32_t>(micros >> 32), talk->user);
            // Lock order is talk->m, then raw->m, and nothing here takes them the other way round.
            std::lock_guard s(raw->m);
            ++raw->stats.talkFramesOut;
        }
        // The consumed prefix is erased once per call rather than once per frame.
        talk->pending.erase(talk->pending.begin(), talk->pending.begin() + static_cast<std::ptrdiff_t>(used));
    };
    // If Start fails, nothing is stored; any earlier capture was already stopped above.
    if (!input->Start(AudioFormat{8000, 1}, sink)) return kQvPlayerFailed;
    p->capture = std::move(input);
    p->talk = std::move(talk);
    return kQvPlayerOk;
}

void QvPlayer::StopTalkOf(Player& p) {
    std::lock_guard t(p.talkMutex);
    if (p.capture) p.capture->Stop();
    p.capture.reset();
    p.talk.reset();
}

int QvPlayer::StopTalk(QvPlayerHandle handle) {
    auto p = Find(handle);
    if (!p) return kQvPlayerBadHandle;
    StopTalkOf(*p);
    return kQvPlayerOk;
}

int QvPlayer::StartRecord(QvPlayerHandle handle, const char* path, int, int, const std::uint32_t*,
                          const std::uint32_t*) {
    auto p = Find(handle);
    if (!p) return kQvPlayerBadHandle;
    if (!path || !*path) return kQvPlayerBadArg;
    // The file is opened before p->m is taken. Assigning it replaces any current recording, which
    // closes the previous file.
    FilePtr file(std::fopen(path, "wb"));
    if (!file) return kQvPlayerFailed;
    std::lock_guard l(p->m);
    p->record = std::move(file);
    // A new file waits again for a unit carrying parameter sets.
    p->recordStarted = false;
    return kQvPlayerOk;
}

int QvPlayer::StopRecord(QvPlayerHandle handle) {
    auto p = Find(handle);
    if (!p) return kQvPlayerBadHandle;
    std::lock_guard l(p->m);
    if (!p->record) return kQvPlayerFailed;
    // The flush result decides the return value; the file is closed either way.
    const bool flushed = std::fflush(p->record.get()) == 0;
    p->record.reset();
    return flushed ? kQvPlayerOk : kQvPlayerFailed;
}

QvPlayer::Stats QvPlayer::GetStats(QvPlayerHandle handle) const {
    auto p = Find(handle);
    if (!p) return {};
    std::lock_guard l(p->m);
    Stats s = p->stats;
    // framesPresented is taken from the live stream when there is one.
    if (p->stream) s.framesPresented = p->stream->GetStats().framesPresented;
    return s;
}

bool QvPlayer::WaitIdle(QvPlayerHandle handle, std::chrono::milliseconds timeout) const {
    auto p = Find(handle);
    if (!p) return false;
    std::lock_guard l(p->m);
    // A player without a stream counts as idle. p->m is held for the whole wait, so input to this
    // player waits as well.
    return !p->stream || p->stream->WaitIdle(timeout);
}

std::size_t QvPlayer::PlayerCount() const {
    std::lock_guard l(m_);
    return players_.size();
}

IQvPlayer& DefaultQvPlayer() {
    // Built on the first call; its destructor stops any talk capture still running at exit.
    static QvPlayer player;
    return player;
}

}  // namespace kv::qv
