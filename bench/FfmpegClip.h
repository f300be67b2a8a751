#pragma once
// A camera-like clip made by the ffmpeg program (testsrc2 with noise that changes every frame,
// libx264 "veryfast", no B pictures, a key frame every 50 frames, parameter sets before every
// key frame), split into access units by FFmpeg's parser. Empty when ffmpeg is not installed
// or fails. The file is kept in `folder` and made again only when missing.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestClips.h"
#include "media/CodecProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kvbench {

inline std::vector<kvtest::AccessUnit> FfmpegClip(int width, int height, int kbps, int frames,
                                                  const std::string& folder = "/tmp") {
    char name[256];
    std::snprintf(name, sizeof name, "%s/kv_bench_testsrc2_%dx%d_%dk_%d.h264", folder.c_str(), width, height, kbps,
                  frames);
    struct stat st {};
    if (stat(name, &st) != 0 || st.st_size == 0) {
        const std::string part = std::string(name) + ".part";
        char cmd[1024];
        std::snprintf(cmd, sizeof cmd,
                      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=%dx%d:rate=25 "
                      "-vf noise=alls=16:allf=t -frames:v %d -c:v libx264 -preset veryfast -bf 0 -g 50 "
                      "-keyint_min 50 -sc_threshold 0 -b:v %dk -maxrate %dk -bufsize %dk "
                      "-x264-params repeat-headers=1 -f h264 '%s' && mv '%s' '%s'",
                      width, height, frames, kbps, kbps, 2 * kbps, part.c_str(), part.c_str(), name);
        if (std::system(cmd) != 0) return {};
    }
    std::ifstream in(name, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<kvtest::AccessUnit> units;
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    if (!parser || !ctx) return {};
    auto take = [&](const std::uint8_t* p, int n) {
        kvtest::AccessUnit au;
        au.bytes.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        au.key = kv::CodecProbe::Inspect(p, static_cast<std::size_t>(n)).keyFrame;
        au.pts = static_cast<std::int64_t>(units.size());
        units.push_back(std::move(au));
    };
    const auto* at = reinterpret_cast<const std::uint8_t*>(data.data());
    int left = static_cast<int>(data.size());
    while (left > 0) {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, ctx, &out, &outSize, at, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        at += used;
        left -= used;
        if (outSize > 0) take(out, outSize);
    }
    std::uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser, ctx, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0) take(out, outSize);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return units;
}

}  // namespace kvbench
