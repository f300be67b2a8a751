// Stream set-up by RTSP on its own port, and by RTSP tunnelled over HTTP on the control port.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "device/libnetlivec/live_client/NetSocket.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kRtspAgent[] = "NKPlayer-1.00.00.081112";
const char kTunnelAgent[] = "Axis AMC";
const char kTunnelPath[] = "/axis-media/media.amp";
const char kTunnelQuery[] = "?videocodec=h264";

std::string Credentials(const QvDevSession* s) {
    std::string plain = std::string(s->user) + ":" + s->password;
    std::string out(((plain.size() + 2) / 3) * 4, '\0');
    size_t n =
        QvBase64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out.data(), out.size());
    out.resize(n);
    return "Basic " + out;
}

// Maps an answer status to the run's result: 401 is a refused login.
int StatusResult(const char* answer, const char* what) {
    int status = 0;
    if (QvParseStatusLine(answer, &status) != 0) {
        QvLog("the %s's response is unreadable\n", what);
        return -23;
    }
    if (status == 200) return 0;
    QvLog("the %s's response isn't 200 ok :%d\n", what, status);
    return status == 401 ? -49 : -18;
}

int ReadAnswer(QvStreamSession* st, int sock) {
    memset(st->response, 0, sizeof st->response);
    size_t length = 0;
    return NetReadAnswer(sock, st->response, sizeof st->response, &length, &st->surplus, false,
                         QV_NET_GetTimings().protocolWaitMs);
}

int SendText(int sock, const std::string& text) {
    return QV_NET_SendTimed(sock, text.data(), text.size(), QV_NET_GetTimings().protocolWaitMs);
}

// Session text of a SETUP answer: the rest of the "Session: " line, leading blanks dropped.
void TakeSession(QvStreamSession* st) {
    const char* p = strstr(st->response, "Session: ");
    if (!p) return;
    p += 9;
    for (int i = 0; i < 16 && *p == ' '; ++i)
        ++p;
    const char* end = strstr(p, "\r\n");
    std::string value = end ? std::string(p, end) : std::string(p, strcspn(p, ";"));
    QvCopyText(st->sessionText, sizeof st->sessionText, value.c_str());
}

// Track characters after the first and second "trackID=" (case ignored).
void FindTracks(const char* answer, char* first, char* second) {
    *first = *second = 0;
    std::string lower(answer);
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    size_t a = lower.find("trackid=");
    if (a == std::string::npos) return;
    *first = answer[a + 8];
    size_t b = lower.find("trackid=", a + 8);
    if (b != std::string::npos) *second = answer[b + 8];
}

// Payload type that the description maps to H.264, -1 when none.
int H264PayloadType(const char* answer) {
    for (const char* p = strstr(answer, "a=rtpmap:"); p; p = strstr(p + 1, "a=rtpmap:")) {
        char* end = nullptr;
        long pt = strtol(p + 9, &end, 10);
        if (end && strncmp(end, " H264/", 6) == 0 && pt >= 0 && pt < 128) return static_cast<int>(pt);
    }
    return -1;
}

std::string TransportFor(QvStreamSession* st, int track, uint16_t udpBase) {
    if (st->owner->transport == QV_TRANSPORT_UDP) {
        const int p = udpBase + 2 * track;
        return "Transport: RTP/AVP;unicast;client_port=" + std::to_string(p) + "-" + std::to_string(p + 1) +
               "\r\n";
    }
    return "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(2 * track) + "-" +
           std::to_string(2 * track + 1) + "\r\n";
}

void MarkPlaying(QvStreamSession* st, uint32_t mediaMask) {
    st->owner->interleave = 3;
    st->desc.videoCodec = 4;
    if (mediaMask & QV_MEDIA_VIDEO) st->videoState = 2;
    if (mediaMask & QV_MEDIA_AUDIO) st->audioState = 2;
    if (mediaMask & 0xFC) st->dataState = 2;
}

int StartReceivers(QvStreamSession* st, QvReceiver* udpFirst, QvReceiver* udpSecond, bool twoTracks) {
    if (st->owner->transport != QV_TRANSPORT_UDP) return QvStartTcpReceiver(st);
    QvFillReceiver(udpFirst, st);
    QvFillReceiver(udpSecond, st);
    if (twoTracks && HI_CLIENT_TRANS_Recv_Start(udpSecond) != 0) {
        QvLog("HI_CLIENT_TRANS_Recv_Start erro\n");
        return -35;
    }
    if (HI_CLIENT_TRANS_Recv_Start(udpFirst) != 0) {
        QvLog("HI_CLIENT_TRANS_Recv_Start erro\n");
        return -35;
    }
    return 0;
}

}  // namespace

size_t QvBase64Encode(const uint8_t* data, size_t length, char* out, size_t capacity) {
    size_t n = 0;
    for (size_t i = 0; i < length; i += 3) {
        if (n + 4 > capacity) return n;
        uint32_t v = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < length) v |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (i + 2 < length) v |= data[i + 2];
        out[n++] = kAlphabet[(v >> 18) & 63];
        out[n++] = kAlphabet[(v >> 12) & 63];
        out[n++] = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
        out[n++] = i + 2 < length ? kAlphabet[v & 63] : '=';
    }
    return n;
}

size_t QvBase64Decode(const char* text, size_t length, uint8_t* out, size_t capacity) {
    size_t n = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < length; ++i) {
        const char* hit = text[i] ? strchr(kAlphabet, text[i]) : nullptr;
        if (!hit) break;  // anything outside the alphabet counts as padding
        acc = (acc << 6) | static_cast<uint32_t>(hit - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (n >= capacity) return n;
            out[n++] = static_cast<uint8_t>(acc >> bits);
        }
    }
    return n;
}

int HI_CLIENT_RTSPProcPlay(QvStreamSession* st, uint32_t mediaMask) {
    QvLog("+++HI_CLIENT_RTSPProcPlay In\n");
    QvDevSession* s = st->owner;
    st->running = 1;
    st->cseq = 1;
    st->standardRtp = true;
    st->secondSocket = st->socket;
    const std::string auth = Credentials(s);
    const std::string base = "rtsp://" + std::string(s->host) + ":" + std::to_string(s->rtspPort) + "/" +
                             std::to_string(st->streamId);
    const std::string agent = std::string("User-Agent: ") + kRtspAgent + "\r\n";

    std::string req = "OPTIONS " + base + " RTSP/1.0\r\nCSeq: 1\r\n" + agent + "\r\n";
    if (SendText(st->socket, req) != 0) {
        QvLog("send the setup request failed ret:%x\n", -1);
        return -1;
    }
    if (ReadAnswer(st, st->socket) != 0) return -13;
    int r = StatusResult(st->response, "options");
    if (r != 0) return r;

    req = "DESCRIBE " + base + " RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\nAuthorization: " + auth +
          "\r\n" + agent + "\r\n";
    if (SendText(st->socket, req) != 0) return -1;
    if (ReadAnswer(st, st->socket) != 0) {
        QvLog("recv the setup's response failed\n");
        return -13;
    }
    if ((r = StatusResult(st->response, "discrible")) != 0) return r;
    char first = 0, second = 0;
    FindTracks(st->response, &first, &second);
    st->h264PayloadType = H264PayloadType(st->response);
    const bool twoTracks = second >= '0' && second <= '9';

    QvReceiver* udpFirst = nullptr;
    QvReceiver* udpSecond = nullptr;
    uint16_t udpBase = 0;
    if (s->transport == QV_TRANSPORT_UDP) {
        // Bind first, so the SETUP names the ports the receivers listen on.
        if ((r = QvBindUdpPair(st, &udpFirst, &udpSecond, &udpBase)) != 0) return r;
        st->firstReceiver = udpFirst;
        st->secondReceiver = udpSecond;
    }

    const char track1 = (first >= '0' && first <= '9') ? first : '0';
    req = "SETUP " + base + "/trackID=" + std::string(1, track1) + " RTSP/1.0\r\nCSeq: 3\r\n" +
          TransportFor(st, 0, udpBase) + agent + "\r\n";
    if (SendText(st->socket, req) != 0) {
        QvLog("send the play request failed\n");
        return -1;
    }
    if (ReadAnswer(st, st->socket) != 0) return -13;
    if ((r = StatusResult(st->response, "setup")) != 0) return r;
    TakeSession(st);
    uint32_t cseq = 4;
    if (twoTracks) {
        req = "SETUP " + base + "/trackID=" + std::string(1, second) + " RTSP/1.0\r\nCSeq: 4\r\n" +
              TransportFor(st, 1, udpBase) + "Session: " + st->sessionText + "\r\n" + agent + "\r\n";
        if (SendText(st->socket, req) != 0) return -1;
        if (ReadAnswer(st, st->socket) != 0) return -13;
        if ((r = StatusResult(st->response, "setup")) != 0) return r;
        TakeSession(st);
        cseq = 5;
    }
    // An open range: "0.000000-0.000000" asks a standard server for nothing and it ends the stream.
    req = "PLAY " + base + "/ RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\nSession: " + st->sessionText +
          "\r\nRange: npt=0.000-\r\n" + agent + "\r\n";
    if (SendText(st->socket, req) != 0) return -1;
    if (ReadAnswer(st, st->socket) != 0) return -13;
    if ((r = StatusResult(st->response, "play")) != 0) return r;
    st->cseq = cseq + 1;
    MarkPlaying(st, mediaMask);
    return StartReceivers(st, udpFirst, udpSecond, twoTracks);
}

int HI_CLIENT_RTSPOverHttpProcPlay(QvStreamSession* st, uint32_t mediaMask) {
    QvDevSession* s = st->owner;
    const int wait = s->commandTimeoutMs;
    st->running = 1;
    st->cseq = 1;
    st->standardRtp = true;
    const std::string auth = Credentials(s);
    const std::string host = s->host;
    const std::string target = std::string(kTunnelPath) + kTunnelQuery;
    auto headers = [&](const char* agentName) {
        return std::string("User-Agent: ") + agentName + "\r\nHost: " + host +
               "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    };

    // Probe: tells whether the camera wants credentials.
    if (st->socket < 0 && NetConnectHost(s->host, s->port, &st->socket, wait) != 0) return -12;
    std::string req = "GET " + target + " HTTP/1.1\r\n" + headers("HttpClient") + "\r\n";
    if (SendText(st->socket, req) != 0 || ReadAnswer(st, st->socket) != 0) return -13;
    int status = 0;
    QvParseStatusLine(st->response, &status);
    bool useAuth = false;
    if (status == 401) {
        NetCloseSocket(&st->socket);
        st->surplus.clear();
        if (NetConnectHost(s->host, s->port, &st->socket, wait) != 0) return -12;
        req =
            "GET " + target + " HTTP/1.1\r\n" + headers("HttpClient") + "Authorization: " + auth + "\r\n\r\n";
        if (SendText(st->socket, req) != 0 || ReadAnswer(st, st->socket) != 0) return -13;
        QvParseStatusLine(st->response, &status);
        if (status != 200) {
            QvLog("the resepcode is :%d nok\n", status);
            return status == 401 ? -49 : -1;
        }
        useAuth = true;
    } else if (status == 200) {
        QvLog("response is 200 ok\n");
    } else {
        QvLog("response is :%d\n", status);
    }
    const std::string authLine = useAuth ? "Authorization: " + auth + "\r\n" : std::string();
    NetCloseSocket(&st->socket);
    st->surplus.clear();

    // Downstream: carries every answer and then the media.
    if (NetConnectHost(s->host, s->port, &st->socket, wait) != 0) return -12;
    std::mt19937 rng(std::random_device{}());
    char cookie[8];
    snprintf(cookie, sizeof cookie, "%04u", static_cast<unsigned>(rng() % 10000));
    req = "GET " + target + " HTTP/1.1\r\nx-sessioncookie: " + cookie + "\r\n" + headers(kTunnelAgent) +
          authLine + "\r\n";
    if (SendText(st->socket, req) != 0 || ReadAnswer(st, st->socket) != 0) return -13;
    QvParseStatusLine(st->response, &status);
    if (status != 200) {
        QvLog("the response is not ok is :%d\n", status);
        return status == 401 ? -49 : -1;
    }

    // Upstream: the RTSP requests go here, Base64-encoded; no answer comes on it.
    if (NetConnectHost(s->host, s->port, &st->secondSocket, wait) != 0) return -12;
    req = "POST " + target +
          " HTTP/1.1\r\nContent-Type: application/x-rtsp-tunnelled\r\nx-sessioncookie: " + cookie +
          "\r\nContent-Length: 32767\r\n" + headers(kTunnelAgent) + authLine + "\r\n";
    if (SendText(st->secondSocket, req) != 0) {
        QvLog("send the post request failed\n");
        return -1;
    }

    auto exchange = [&](const std::string& rtsp, const char* what) -> int {
        std::string encoded(((rtsp.size() + 2) / 3) * 4, '\0');
        size_t n = QvBase64Encode(reinterpret_cast<const uint8_t*>(rtsp.data()), rtsp.size(), encoded.data(),
                                  encoded.size());
        if (n == 0) {
            QvLog("base 64 encode failed\n");
            return -1;
        }
        encoded.resize(n);
        if (SendText(st->secondSocket, encoded) != 0) {
            QvLog("send the %s request failed\n", what);
            return -1;
        }
        if (ReadAnswer(st, st->socket) != 0) {
            QvLog("recv the %s's response failed\n", what);
            return -13;
        }
        return StatusResult(st->response, what);
    };
    const std::string url = "rtsp://" + host + kTunnelPath;
    const std::string agent = std::string("User-Agent: ") + kTunnelAgent + "\r\n";
    int r = exchange("DESCRIBE " + url + kTunnelQuery + " RTSP/1.0\r\nCSeq: 1\r\n" + agent +
                         "Accept: application/sdp\r\n" + authLine + "\r\n",
                     "discrible");
    if (r != 0) return r;
    st->h264PayloadType = H264PayloadType(st->response);
    r = exchange("SETUP " + url + "/trackID=1" + kTunnelQuery + " RTSP/1.0\r\nCSeq: 2\r\n" + agent +
                     "Blocksize: 65535\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + authLine +
                     "\r\n",
                 "setup");
    if (r != 0) return r;
    if (!strstr(st->response, "Session: ")) QvLog("get the setup's response session failed\n");
    TakeSession(st);
    r = exchange("PLAY " + url + kTunnelQuery + " RTSP/1.0\r\nCSeq: 3\r\n" + agent +
                     "Session: " + st->sessionText + "\r\n" + authLine + "\r\n",
                 "play");
    if (r != 0) return r;
    st->cseq = 4;
    // Over the tunnel the media always comes interleaved on the downstream connection.
    s->transport = QV_TRANSPORT_TCP;
    MarkPlaying(st, mediaMask);
    return StartReceivers(st, nullptr, nullptr, false);
}
