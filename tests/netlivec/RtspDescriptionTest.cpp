// What the client reads from a server's answers: the description (base, controls, payload types,
// codecs, parameter sets), the session header and the offered methods; and how controls resolve.
#include <gtest/gtest.h>

#include "device/libnetlivec/live_client/RtspDescription.h"

namespace {

// Each case traces one rule. A relative control is joined to the base with exactly one slash, and
// "*" or "" gives the base unchanged. A control with a scheme, in any case, replaces the base,
// while one starting with "/" keeps only the base's scheme and authority. A query in the base
// stays after the inserted control, and a base without a path gains "/" before the control.
TEST(RtspDescription, ControlsResolveAgainstTheBase) {
    struct Case {
        const char* base;
        const char* control;
        const char* url;
    } cases[] = {
        {"rtsp://h:554/11", "trackID=0", "rtsp://h:554/11/trackID=0"},  // the camera's own form
        {"rtsp://h:554/11/", "stream=1", "rtsp://h:554/11/stream=1"},
        {"rtsp://h:554/11/", "*", "rtsp://h:554/11/"},
        {"rtsp://h:554/11", "", "rtsp://h:554/11"},
        {"rtsp://h:554/11", "rtsp://other:8554/x/y", "rtsp://other:8554/x/y"},
        {"rtsp://h:554/11", "RTSP://h/Upper", "RTSP://h/Upper"},
        {"rtsp://h:554/a/b", "/c/d", "rtsp://h:554/c/d"},
        {"rtsp://h/axis-media/media.amp?videocodec=h264", "trackID=1",
         "rtsp://h/axis-media/media.amp/trackID=1?videocodec=h264"},
        {"rtsp://h:554", "video", "rtsp://h:554/video"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.url, RtspResolveControl(c.base, c.control)) << c.base << " + " << c.control;
}

TEST(RtspDescription, AnswerParts) {
    // Lines ending in LF alone, header names in other cases, attributes of the session and of
    // each media, H.264 and H.265 parameter sets (Base64), a media without rtpmap.
    const char* answer =
        "RTSP/1.0 200 OK\nCSeq: 2\ncontent-base: rtsp://h/11/\nContent-Length: 300\n\n"
        "v=0\na=control:*\n"
        "m=video 0 RTP/AVP 96 97\na=rtpmap:96 h264/90000\na=rtpmap:97 H265/90000\n"
        "a=fmtp:96 packetization-mode=1; sprop-parameter-sets=Z0IA,aM4=\na=control:v\n"
        "m=audio 0 RTP/AVP 8\na=control:a\n"
        "m=video 0 RTP/AVP 98\na=rtpmap:98 H265/90000\n"
        "a=fmtp:98 sprop-pps=RAE=;sprop-vps=QAE=;sprop-sps=QgE=\n";
    // The header name content-base matches in lower case, and lines ending in a bare LF are
    // accepted. The request URL given second is used only when the answer names no base.
    const RtspDescription d = RtspDescription::Parse(answer, "rtsp://h/11");
    EXPECT_EQ("rtsp://h/11/", d.base);
    EXPECT_EQ("*", d.sessionControl);
    // The session control "*" resolves to the base itself.
    EXPECT_EQ("rtsp://h/11/", d.SessionUrl());
    ASSERT_EQ(3u, d.media.size());
    EXPECT_EQ("video", d.media[0].kind);
    EXPECT_EQ((std::vector<int>{96, 97}), d.media[0].payloadTypes);
    // The codec name is upper-cased, so "h264" becomes "H264"; the first media's second map, H265
    // for 97, does not replace it.
    EXPECT_EQ("H264", d.media[0].codec);
    // The comma-separated Base64 parameter sets are decoded into raw bytes and kept in the order
    // listed.
    EXPECT_EQ((std::vector<std::string>{std::string("\x67\x42\x00", 3), std::string("\x68\xce", 2)}),
              d.media[0].parameterSets);
    EXPECT_EQ("rtsp://h/11/v", d.MediaUrl(d.media[0]));
    EXPECT_EQ("audio", d.media[1].kind);
    // Static payload type 8 without an rtpmap gives no codec name here.
    EXPECT_EQ("", d.media[1].codec);
    EXPECT_EQ("rtsp://h/11/a", d.MediaUrl(d.media[1]));
    // VPS, SPS, PPS in decoding order, whatever order the attribute names them in.
    EXPECT_EQ((std::vector<std::string>{std::string("\x40\x01", 2), std::string("\x42\x01", 2),
                                        std::string("\x44\x01", 2)}),
              d.media[2].parameterSets);
    // This is true here, where two of the three media and the session name controls.
    EXPECT_TRUE(d.HasControls());
    EXPECT_EQ("rtsp://h/11/", d.MediaUrl(d.media[2])) << "no control: the base";

    const RtspDescription none =
        RtspDescription::Parse("RTSP/1.0 200 OK\r\n\r\nv=0\r\nm=video 0 RTP/AVP 96\r\n", "rtsp://h/11");
    // Without a Content-Base, the request URL given to Parse becomes the base.
    EXPECT_EQ("rtsp://h/11", none.base);
    EXPECT_FALSE(none.HasControls());
    EXPECT_EQ(
        "rtsp://h/11",
        RtspDescription::Parse("RTSP/1.0 200 OK\r\nContent-Location: rtsp://h/11\r\n\r\n", "rtsp://x").base);
}

// The id is trimmed and cut at the first ";", and the timeout parameter is matched in any case. A
// missing or negative timeout leaves 60, and a Session header with an empty id counts as not
// found.
TEST(RtspDescription, SessionHeaderAndMethods) {
    struct Case {
        const char* answer;
        bool found;
        const char* id;
        int timeout;
    } cases[] = {
        {"RTSP/1.0 200 OK\r\nSession: 12345678;timeout=30\r\n\r\n", true, "12345678", 30},
        {"RTSP/1.0 200 OK\r\nsession:   abc \r\n\r\n", true, "abc", 60},
        {"RTSP/1.0 200 OK\r\nSession: x; Timeout=5 ;foo=1\r\n\r\n", true, "x", 5},
        {"RTSP/1.0 200 OK\r\nSession: y;timeout=-3\r\n\r\n", true, "y", 60},
        {"RTSP/1.0 200 OK\r\nSession: ;timeout=5\r\n\r\n", false, "", 60},
        {"RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n", false, "", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A fresh header is used for each case, so the "not found" rows also show the defaults: an
        // empty id and 60 seconds.
        RtspSessionHeader h;
        EXPECT_EQ(c.found, RtspParseSession(c.answer, &h));
        EXPECT_EQ(c.id, h.id);
        EXPECT_EQ(c.timeout, h.timeoutSeconds);
    }
    // The Public list is searched case-insensitively for GET_PARAMETER as a whole method name. A
    // longer name containing it, or a missing header, gives false.
    EXPECT_TRUE(RtspAllowsGetParameter("RTSP/1.0 200 OK\r\nPublic: OPTIONS, GET_PARAMETER, PLAY\r\n\r\n"));
    EXPECT_TRUE(RtspAllowsGetParameter("RTSP/1.0 200 OK\r\npublic: get_parameter\r\n\r\n"));
    EXPECT_FALSE(RtspAllowsGetParameter("RTSP/1.0 200 OK\r\nPublic: OPTIONS, SET_PARAMETER\r\n\r\n"));
    EXPECT_FALSE(RtspAllowsGetParameter("RTSP/1.0 200 OK\r\nPublic: X_GET_PARAMETERS\r\n\r\n"));
    EXPECT_FALSE(RtspAllowsGetParameter("RTSP/1.0 200 OK\r\n\r\n"));
}

// Each case wraps its media lines in a minimal 200 answer, parses it and reads the sound from its
// audio media.
TEST(RtspDescription, AnnouncedSound) {
    // The first audio media's rtpmap (else its static payload type) and fmtp name the sound the
    // player is to decode; what it cannot decode is "other", so it is muted rather than misread.
    const std::string aacHbr =
        "a=fmtp:100 streamtype=5;profile-level-id=2;mode=AAC-hbr;config=1408;sizelength=13;indexlength=3;"
        "indexdeltalength=3\r\n";
    struct Case {
        const char* name;
        std::string media;  // the description after "v=0"
        uint32_t codec;
        uint32_t rate;
        uint32_t channels;
        // The config bytes come from the fmtp config hex text: "1408" gives {0x14, 0x08}. Any of
        // these makes the sound "other": a missing config, a non-hex digit, an fmtp line for
        // another payload type, or a mode other than AAC-hbr.
        std::vector<uint8_t> config;
    } cases[] = {
        {"no audio media",
         "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n",
         QV_AUDIO_UNANNOUNCED,
         0,
         0,
         {}},
        {"A-law by rtpmap", "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n", QV_AUDIO_ALAW, 8000, 1, {}},
        {"A-law by payload type", "m=audio 0 RTP/AVP 8\r\n", QV_AUDIO_ALAW, 8000, 1, {}},
        {"mu-law by payload type", "m=audio 0 RTP/AVP 0\r\n", QV_AUDIO_MULAW, 8000, 1, {}},
        {"mu-law on a dynamic type",
         "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 pcmu/16000/2\r\n",
         QV_AUDIO_MULAW,
         16000,
         2,
         {}},
        {"AAC-hbr",
         "m=audio 0 RTP/AVP 100\r\na=rtpmap:100 MPEG4-GENERIC/16000/1\r\n" + aacHbr,
         QV_AUDIO_AAC,
         16000,
         1,
         {0x14, 0x08}},
        {"AAC, mode named in another case",
         "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/44100/2\r\n"
         "a=fmtp:97 Mode=aac-HBR; Config=1210; SizeLength=13\r\n",
         QV_AUDIO_AAC,
         44100,
         2,
         {0x12, 0x10}},
        {"AAC-lbr",
         "m=audio 0 RTP/AVP 100\r\na=rtpmap:100 MPEG4-GENERIC/16000/1\r\n"
         "a=fmtp:100 mode=AAC-lbr;config=1408;sizelength=6;indexlength=2;indexdeltalength=2\r\n",
         QV_AUDIO_OTHER,
         16000,
         1,
         {}},
        {"AAC without config",
         "m=audio 0 RTP/AVP 100\r\na=rtpmap:100 MPEG4-GENERIC/16000/1\r\n"
         "a=fmtp:100 mode=AAC-hbr;sizelength=13;indexlength=3\r\n",
         QV_AUDIO_OTHER,
         16000,
         1,
         {}},
        {"AAC with a broken config",
         "m=audio 0 RTP/AVP 100\r\na=rtpmap:100 MPEG4-GENERIC/16000/1\r\n"
         "a=fmtp:100 mode=AAC-hbr;config=14g8\r\n",
         QV_AUDIO_OTHER,
         16000,
         1,
         {}},
        {"AAC fmtp of another type",
         "m=audio 0 RTP/AVP 100\r\na=rtpmap:100 MPEG4-GENERIC/16000/1\r\n"
         "a=fmtp:101 mode=AAC-hbr;config=1408\r\n",
         QV_AUDIO_OTHER,
         16000,
         1,
         {}},
        {"AAC in LATM",
         "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 MP4A-LATM/90000\r\n",
         QV_AUDIO_OTHER,
         90000,
         1,
         {}},
        {"G.726", "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 G726-32/8000\r\n", QV_AUDIO_OTHER, 8000, 1, {}},
        {"a dynamic type without rtpmap", "m=audio 0 RTP/AVP 97\r\n", QV_AUDIO_OTHER, 8000, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = "RTSP/1.0 200 OK\r\n\r\nv=0\r\n" + c.media;
        const RtspDescription d = RtspDescription::Parse(answer.c_str(), "rtsp://h/11");
        // When no media is audio, a stays value-initialised, and its codec must then equal
        // QV_AUDIO_UNANNOUNCED.
        QvStreamAudio a{};
        for (const auto& m : d.media)
            if (m.kind == "audio") a = RtspAnnouncedAudio(m);
        EXPECT_EQ(c.codec, a.codec);
        // The row without audio compares only the codec.
        if (c.codec == QV_AUDIO_UNANNOUNCED) continue;
        // Rate and channels are checked for "other" sounds too. They come from the rtpmap, and a
        // dynamic type without one reports 8000 Hz and one channel.
        EXPECT_EQ(c.rate, a.sampleRate);
        EXPECT_EQ(c.channels, a.channels);
        EXPECT_EQ(c.config, std::vector<uint8_t>(a.config, a.config + a.configLength));
    }
}

}  // namespace
