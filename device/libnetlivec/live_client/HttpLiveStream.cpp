// The "livestream" request on the control port: request, answer checks and receiver start.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/libnetlivec/live_client/NetSocket.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"

namespace {

// Finds name in text and returns the position just after it, or null.
const char* After(const char* text, const char* name) {
    // strstr finds the first occurrence anywhere in the text, including inside another word.
    const char* p = strstr(text, name);
    return p ? p + strlen(name) : nullptr;
}

// The line holding pos, as text.
std::string LineAt(const char* text, const char* pos) {
    // Walks back to the character after the previous '\n', or to the start of the text.
    const char* start = pos;
    while (start > text && start[-1] != '\n')
        --start;
    const char* end = strstr(pos, "\r\n");
    // With no CRLF after pos, the line runs to the end of the text.
    return end ? std::string(start, end) : std::string(start);
}

// Skips blanks and copies one word of at most size-1 characters, leaving p just past it. It
// returns false for an empty word or one that would not fit.
bool ReadWord(const char*& p, char* out, size_t size) {
    while (*p == ' ' || *p == '\t')
        ++p;
    size_t n = 0;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
        if (n + 1 >= size) return false;
        out[n++] = *p++;
    }
    out[n] = '\0';
    return n > 0;
}

// Reads unsigned decimal digits only, at most maxDigits of them. For example, "  200 OK" gives 200
// and leaves p at the space. No digits, or too many, gives false.
bool ReadNumber(const char*& p, long* value, size_t maxDigits) {
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* start = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    size_t n = static_cast<size_t>(p - start);
    if (n == 0 || n > maxDigits) return false;
    *value = strtol(start, nullptr, 10);
    return true;
}

// "m=video" PT codec "/" clock "/" width "/" height.
int ParseVideoLine(const char* text, long* pt, long* width, long* height) {
    // For example, "m=video 96 H264/90000/1920/1080" gives pt 96, width 1920 and height 1080.
    const char* p = After(text, "m=video");
    if (!p) return -30;
    char codec[64];
    if (!ReadNumber(p, pt, 3) || !ReadWord(p, codec, sizeof codec)) return -31;
    const char* s = codec;
    const char* parts[4] = {};
    int count = 0;
    parts[count++] = s;
    // Splitting stops at four parts, so any later slashes stay in the height part; ReadNumber then
    // reads only its leading digits.
    for (const char* c = s; *c && count < 4; ++c) {
        if (*c == '/') parts[count++] = c + 1;
    }
    if (count < 4) return -31;
    const char* w = parts[2];
    const char* h = parts[3];
    // The width must be followed directly by '/', or the line is refused with -31.
    if (!ReadNumber(w, width, 32) || *w != '/' || !ReadNumber(h, height, 32)) return -31;
    return 0;
}

// "m=audio" PT codec "/" rate "/" channels.
int ParseAudioLine(const char* text, long* pt, long* rate, long* channels) {
    // For example, "m=audio 97 X/8000/1" gives pt 97, rate 8000 and one channel.
    const char* p = After(text, "m=audio");
    if (!p) return -33;
    char codec[64];
    if (!ReadNumber(p, pt, 3) || !ReadWord(p, codec, sizeof codec)) return -34;
    // The first slash ends the codec name; the rate must follow it directly.
    const char* slash = strchr(codec, '/');
    if (!slash) return -34;
    const char* r = slash + 1;
    if (!ReadNumber(r, rate, 10) || *r != '/') return -34;
    ++r;
    if (!ReadNumber(r, channels, 3)) return -34;
    return 0;
}

// The camera's answer announces one video and one audio type, carried together on the channels
// its Transport names (or on either UDP port). It names H.265 as 102 but sends it as 96. Its own
// protocol always carries its alarms on their fixed types, unless the answer gives one to media.
RtpRoutes CameraRoutes(uint32_t videoType, uint32_t audioType, const std::string& transport) {
    RtpTrack track;
    // Types 105 through 110 are first given their event kinds. The video and audio assignments
    // that follow override any of these the answer gives to media.
    for (int pt = 105; pt <= 110; ++pt)
        track.kind[static_cast<size_t>(pt)] = RtpEventKind(pt);
    track.kind[videoType] = QV_MEDIA_VIDEO;
    if (videoType == 102) track.kind[96] = QV_MEDIA_VIDEO;
    track.kind[audioType] = QV_MEDIA_AUDIO;
    RtpRoutes routes;
    routes.tracks.push_back(track);
    // 0 and 1 are the channel defaults handed to RtpInterleavedChannels.
    uint8_t first = 0;
    uint8_t second = 1;
    RtpInterleavedChannels(transport, &first, &second);
    // Both channels are routed to track 0, the one track built above.
    routes.SetChannel(first, 0, false);
    routes.SetChannel(second, 0, false);
    routes.receiverTrack = 0;
    return routes;
}

uint16_t& UdpBaseCounter() {
    // A function-local static, so every stream session in the process shares this one counter.
    static uint16_t counter = 0;
    return counter;
}

}  // namespace

int QvParseStatusLine(const char* answer, int* status) {
    char version[32];
    char reason[256];
    int code = 0;
    // For example, "RTSP/1.0 200 OK" gives version, code 200 and reason. All three fields are
    // needed, so a status line with no reason phrase fails with -23.
    if (sscanf(answer, "%31s %d %255[^\r\n]", version, &code, reason) != 3) {
        *status = -23;
        return -23;
    }
    *status = code;
    // The code is stored even when the version names neither HTTP nor RTSP.
    return strstr(version, "HTTP/") || strstr(version, "RTSP/") ? 0 : -23;
}

int HI_LIVE_CLIENT_Connect(const char* host, uint16_t port, int* outSocket, int timeoutMs) {
    return NetConnectHost(host, port, outSocket, timeoutMs) == 0 ? 0 : -1;
}

int HI_HTTP_SendPlayReq(QvStreamSession* st, uint32_t mediaMask, uint16_t udpBasePort) {
    QvDevSession* s = st->owner;
    std::string media;
    // Video and audio bits give "&media=video_audio" and audio alone gives "&media=_audio". A mask
    // of 0 adds no media parameter.
    if (mediaMask != 0) {
        media = "&media=";
        if (mediaMask & QV_MEDIA_VIDEO) media += "video";
        if (mediaMask & QV_MEDIA_AUDIO) media += "_audio";
        if (mediaMask & 0xFC) media += "_data";
    }
    // State 1 marks a requested medium; HI_LIVE_CLIENT_HTTPProcPlay raises it to 2 once the reply
    // is accepted.
    if (mediaMask & QV_MEDIA_VIDEO) st->videoState = 1;
    if (mediaMask & QV_MEDIA_AUDIO) st->audioState = 1;
    if (mediaMask & 0xFC) st->dataState = 1;
    char body[256];
    // For UDP the body names client ports base and base+1; otherwise it asks for interleaved
    // channels 0 and 1 over TCP.
    if (s->transport == QV_TRANSPORT_UDP) {
        snprintf(body, sizeof body, "Cseq: %u\r\nTransport: RTP/AVP;unicast;client_port=%d-%d\r\n", st->cseq,
                 udpBasePort, udpBasePort + 1);
    } else {
        snprintf(body, sizeof body, "Cseq: %u\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n",
                 st->cseq);
    }
    int n = snprintf(st->request, sizeof st->request,
                     "GET http://%s:%d/%s/%u?%s=play%s %s\r\n"
                     "User-Agent: HiIpcam/%s VodClient/%s\r\n"
                     "Connection: Keep-Alive\r\n"
                     "Cache-Control: no-cache\r\n"
                     "Authorization: %s %s\r\n"
                     "Content-Length: %d\r\n\r\n%s",
                     s->host, s->port, "livestream", st->streamId, "action", media.c_str(), "HTTP/1.1",
                     "V100R003", "1.0.0", s->user, s->password, static_cast<int>(strlen(body)), body);
    // An output error or a request cut off by the buffer size is reported as -48, the same as a
    // failed send.
    if (n < 0 || static_cast<size_t>(n) >= sizeof st->request) return -48;
    return QV_NET_SendTimed(st->socket, st->request, static_cast<size_t>(n),
                            QV_NET_GetTimings().protocolWaitMs) == 0
               ? 0
               : -48;
}

int HI_LIVE_CLIENT_ReadProtocalMsg(int sock, char* buffer, size_t capacity, std::string* surplus) {
    size_t length = 0;
    int r = NetReadAnswer(sock, buffer, capacity, &length, surplus, true, QV_NET_GetTimings().protocolWaitMs);
    // -13 is only logged here; the caller gets the code unchanged.
    if (r == -13) QvLog("Recv error: select overtime or peer shut down\n");
    return r;
}

int HI_HTTP_HandlePlayReply(QvStreamSession* st) {
    const char* a = st->response;
    int status = 0;
    if (QvParseStatusLine(a, &status) != 0) return -23;
    // A 401 gives -44, a 416 gives -45 and any other non-200 status gives -18.
    if (status != 200) return status == 401 ? -44 : status == 416 ? -45 : -18;

    // The first "Session" in the answer is taken, and the colon and spaces after it are skipped.
    const char* p = After(a, "Session");
    if (!p) return -26;
    while (*p == ':' || *p == ' ')
        ++p;
    char session[32];
    if (!ReadWord(p, session, sizeof session)) return -27;

    p = After(a, "Cseq");
    if (!p) return -24;
    while (*p == ':' || *p == ' ')
        ++p;
    long cseq = 0;
    // The Cseq must echo the request's, and st->cseq is then raised for the next request.
    if (!ReadNumber(p, &cseq, 10) || static_cast<uint32_t>(cseq) != st->cseq) return -25;
    st->cseq++;

    const char* t = After(a, "Transport:");
    if (!t) return -28;
    // Only the Transport line is examined, so words elsewhere in the answer do not affect the
    // choice.
    std::string transport = LineAt(a, t);
    const bool tcp = transport.find("RTP/AVP/TCP") != std::string::npos;
    // avp also matches a TCP transport, so the UDP branch tests !tcp as well.
    const bool avp = transport.find("RTP/AVP") != std::string::npos;
    const bool interleaved = transport.find("interleaved") != std::string::npos;
    uint32_t kind;
    if (tcp && interleaved) {
        // The interleave kind is 4 for "hisiinterleaved", 3 for plain interleaving and 1 for UDP.
        // HI_LIVE_CLIENT_HTTPProcPlay treats any kind but 1 as TCP.
        kind = transport.find("hisiinterleaved") != std::string::npos ? 4 : 3;
        st->owner->transport = QV_TRANSPORT_TCP;
    } else if (avp && !tcp) {
        kind = 1;
        st->owner->transport = QV_TRANSPORT_UDP;
    } else {
        // RTP over TCP without an interleave prefix has no packet lengths to cut by.
        return -29;
    }

    long vpt = 0, width = 0, height = 0;
    int r = ParseVideoLine(a, &vpt, &width, &height);
    if (r != 0) return r;
    long apt = 0, rate = 0, channels = 0;
    r = ParseAudioLine(a, &apt, &rate, &channels);
    if (r != 0) return r;

    // Changes go to a copy, and the description, session text, interleave kind and routes are
    // written only after every media check passes.
    QvMediaDesc d = st->desc;
    // Payload types other than these four refuse the answer with -32.
    switch (vpt) {
        case 96:
            d.videoCodec = 4;
            break;
        case 34:
            d.videoCodec = 1;
            break;
        case 31:
            d.videoCodec = 0;
            break;
        case 102:
            d.videoCodec = 5;
            break;
        default:
            return -32;
    }
    d.width = static_cast<uint32_t>(width);
    d.height = static_cast<uint32_t>(height);
    // An unknown audio payload type, sample rate or channel count refuses the answer with -36.
    switch (apt) {
        case 97:
            d.audioCodec = 4;
            break;
        case 0:
            d.audioCodec = 2;
            break;
        case 8:
            d.audioCodec = 1;
            break;
        case 101:
            d.audioCodec = 5;
            break;
        default:
            return -36;
    }
    switch (rate) {
        case 8000:
            d.sampleRateCode = 0;
            break;
        case 16000:
            d.sampleRateCode = 2;
            break;
        case 32000:
            d.sampleRateCode = 5;
            break;
        default:
            return -36;
    }
    // The sample size code is fixed whatever the answer says.
    d.sampleSizeCode = 1;
    switch (channels) {
        case 1:
            d.channelCode = 0;
            break;
        case 2:
            d.channelCode = 1;
            break;
        default:
            return -36;
    }
    QvCopyText(st->sessionText, sizeof st->sessionText, session);
    st->owner->interleave = kind;
    st->desc = d;
    st->routes = CameraRoutes(static_cast<uint32_t>(vpt), static_cast<uint32_t>(apt), transport);
    return 0;
}

int HI_LIVE_CLIENT_HTTPProcPlay(QvStreamSession* st, uint32_t mediaMask) {
    // Each play exchange starts its Cseq at 1; HI_HTTP_HandlePlayReply expects that value echoed.
    st->running = 1;
    st->cseq = 1;
    QvReceiver* udpFirst = nullptr;
    QvReceiver* udpSecond = nullptr;
    uint16_t base = 0;
    if (st->owner->transport == QV_TRANSPORT_UDP) {
        // The ports the request names are the ports the receivers have already bound.
        int r = QvBindUdpPair(st, &udpFirst, &udpSecond, &base);
        if (r != 0) return r;
        st->firstReceiver = udpFirst;
        st->secondReceiver = udpSecond;
        // The counter is moved 4 past the bound base.
        UdpBaseCounter() = static_cast<uint16_t>(base + 4);
    }
    // Over TCP, base stays 0 and the request names interleaved channels instead of ports.
    if (HI_HTTP_SendPlayReq(st, mediaMask, base) != 0) {
        QvLog("HI_HTTP_SendPlayReq erro\n");
        return -13;
    }
    memset(st->response, 0, sizeof st->response);
    int r = HI_LIVE_CLIENT_ReadProtocalMsg(st->socket, st->response, sizeof st->response, &st->surplus);
    if (r != 0) {
        QvLog("HI_LIVE_CLIENT_ReadProtocalMsg erro\n");
        return r;
    }
    r = HI_HTTP_HandlePlayReply(st);
    if (r != 0) {
        QvLog("HI_HTTP_HandlePlayReply erro\n");
        return r;
    }
    // Only media marked requested by the send move to state 2.
    if (st->videoState) st->videoState = 2;
    if (st->audioState) st->audioState = 2;
    if (st->dataState) st->dataState = 2;
    // Interleave kind 1 means the reply chose UDP; every other kind goes to the TCP receiver.
    if (st->owner->interleave != 1) {
        if (udpFirst) {
            // The camera chose TCP after all: the bound ports are not needed.
            HI_CLIENT_TRANS_Recv_Destroy(udpFirst);
            HI_CLIENT_TRANS_Recv_Destroy(udpSecond);
            st->firstReceiver = st->secondReceiver = nullptr;
        }
        return QvStartTcpReceiver(st);
    }
    // When the request went out over TCP but the camera answered with UDP, the port pair is bound
    // only now.
    if (!udpFirst) {
        r = QvBindUdpPair(st, &udpFirst, &udpSecond, &base);
        if (r != 0) return r;
        st->firstReceiver = udpFirst;
        st->secondReceiver = udpSecond;
    }
    QvFillReceiver(udpFirst, st);
    QvFillReceiver(udpSecond, st);
    // The second receiver is started before the first, and either failing gives -35.
    if (HI_CLIENT_TRANS_Recv_Start(udpSecond) != 0 || HI_CLIENT_TRANS_Recv_Start(udpFirst) != 0) {
        QvLog("HI_CLIENT_TRANS_Recv_Start erro\n");
        return -35;
    }
    return 0;
}
