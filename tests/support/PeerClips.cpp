/*
 * Makes test clips with the ffmpeg program and inspects them with ffprobe. MakePeerClip encodes a
 * 320x240, 25 fps test pattern, with optional AAC sine audio and a fixed key-frame interval. It
 * writes the clip one of two ways: straight into a container that holds parameter sets only in its
 * header, or through a raw stream that repeats them at every key frame, optionally thinned by
 * KeepFirstParameterSets, and is then copied into the container. Each program's output goes to a
 * ".log" file beside the target, and its text becomes the failure reason.
 */
#include "support/PeerClips.h"

#include <unistd.h>

#include <sstream>

#include "support/DevsimProcess.h"
#include "support/TestUtil.h"

namespace kvtest {
namespace {

const char kFfmpeg[] = "/usr/bin/ffmpeg";
const char kFfprobe[] = "/usr/bin/ffprobe";

bool IsParameterSet(unsigned char header, bool h265) {
    if (h265) {
        const int type = (header >> 1) & 0x3F;
        return type >= 32 && type <= 34;
    }
    const int type = header & 0x1F;
    return type == 7 || type == 8;
}

// `why` is written only on failure, with the program name and its log.
bool Run(const std::vector<std::string>& args, const std::filesystem::path& log, std::string* why) {
    if (RunToFile(args, log) == 0) return true;
    *why = args[0] + " failed: " + ReadFile(log);
    return false;
}

}  // namespace

std::string KeepFirstParameterSets(const std::string& s, bool h265) {
    // NAL units by their start codes (three or four bytes).
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // When a zero precedes the three-byte code, the unit starts one byte earlier so that
            // the four-byte form stays whole; i += 2 skips past the code.
            starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::string out;
    bool slicesSeen = false;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        // The header byte is the one right after the 0x01 of the unit's start code.
        const size_t header = s.find('\x01', starts[k]) + 1;
        const unsigned char h = static_cast<unsigned char>(s[header]);
        const bool parameters = IsParameterSet(h, h265);
        // Parameter sets after the first slice are dropped. A slice is an H.265 type below 32 or
        // an H.264 type up to 5. Example: SPS PPS IDR SPS PPS IDR becomes SPS PPS IDR IDR.
        if (parameters && slicesSeen) continue;
        if (!parameters) slicesSeen = slicesSeen || (h265 ? ((h >> 1) & 0x3F) < 32 : (h & 0x1F) <= 5);
        out.append(s, starts[k], end - starts[k]);
    }
    return out;
}

bool MakePeerClip(const PeerClip& clip, const std::filesystem::path& out, std::string* why) {
    // When the program is missing, MakePeerClip returns a reason instead of failing inside
    // RunToFile.
    if (access(kFfmpeg, X_OK) != 0) {
        *why = "the ffmpeg program is not installed";
        return false;
    }
    const std::string frames = std::to_string(clip.frames);
    // The audio lasts as long as the video: 50 frames give "2.000000" seconds.
    const std::string seconds = std::to_string(clip.frames / 25.0);
    // With scene cuts and B-frames off, key frames fall exactly every keyInterval frames. Example:
    // 25 gives key frames at 0, 25 and 50.
    const std::string gop = "keyint=" + std::to_string(clip.keyInterval) +
                            ":min-keyint=" + std::to_string(clip.keyInterval) + ":scenecut=0:bframes=0";
    const std::string encoder = clip.h265 ? "libx265" : "libx264";
    const std::string params = clip.h265 ? "-x265-params" : "-x264-params";
    const std::string gopParams = gop + (clip.h265 ? ":log-level=error" : "");
    const std::filesystem::path log = out.string() + ".log";
    std::vector<std::string> base = {
        kFfmpeg, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25"};
    std::vector<std::string> audio;
    if (clip.aac) audio = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=" + seconds};
    const std::vector<std::string> audioCodec =
        clip.aac ? std::vector<std::string>{"-c:a", "aac", "-b:a", "32k"} : std::vector<std::string>{};

    if (clip.parameterSets == PeerClip::ParameterSets::InHeaderOnly) {
        // Matroska wants global headers: the encoder then keeps its parameter sets out of band.
        std::vector<std::string> args = base;
        args.insert(args.end(), audio.begin(), audio.end());
        for (const std::string& a : {std::string("-frames:v"), frames, std::string("-c:v"), encoder, params,
                                     gopParams, std::string("-pix_fmt"), std::string("yuv420p")})
            args.push_back(a);
        args.insert(args.end(), audioCodec.begin(), audioCodec.end());
        args.push_back(out.string());
        return Run(args, log, why);
    }
    // A raw stream keeps them in band; the container then takes it as it is.
    const std::filesystem::path raw = out.string() + (clip.h265 ? ".265" : ".264");
    std::vector<std::string> encode = base;
    for (const std::string& a :
         {std::string("-frames:v"), frames, std::string("-c:v"), encoder, params,
          gopParams + ":repeat-headers=1", std::string("-pix_fmt"), std::string("yuv420p"), std::string("-f"),
          std::string(clip.h265 ? "hevc" : "h264"), raw.string()})
        encode.push_back(a);
    if (!Run(encode, log, why)) return false;
    if (clip.parameterSets == PeerClip::ParameterSets::OnceAtStart)
        WriteFile(raw, KeepFirstParameterSets(ReadFile(raw), clip.h265));
    // The raw stream carries no timing, so -framerate sets 25; -c:v copy puts the video into the
    // container unchanged.
    std::vector<std::string> mux = {kFfmpeg,      "-nostdin", "-loglevel", "error",     "-y",
                                    "-framerate", "25",       "-i",        raw.string()};
    mux.insert(mux.end(), audio.begin(), audio.end());
    for (const std::string& a : {std::string("-c:v"), std::string("copy")})
        mux.push_back(a);
    mux.insert(mux.end(), audioCodec.begin(), audioCodec.end());
    mux.push_back(out.string());
    return Run(mux, log, why);
}

// ffprobe prints one CSV line per video frame with its key_frame flag; each line becomes 1 or 0.
// The result is empty when ffprobe fails. Example: 50 frames at interval 25 give 1 at indexes 0
// and 25.
std::vector<int> ProbeKeyFrames(const std::filesystem::path& clip) {
    const std::filesystem::path out = clip.string() + ".keys";
    std::string why;
    if (!Run({kFfprobe, "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=key_frame", "-of",
              "csv=p=0", clip.string()},
             out, &why))
        return {};
    std::vector<int> keys;
    for (const std::string& line : Lines(ReadFile(out)))
        if (!line.empty()) keys.push_back(line[0] == '1' ? 1 : 0);
    return keys;
}

}  // namespace kvtest
