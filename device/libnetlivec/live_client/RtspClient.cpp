// Stream set-up by RTSP on its own port, and by RTSP tunnelled over HTTP on the control port.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "device/libnetlivec/live_client/NetSocket.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"
#include "device/libnetlivec/live_client/RtspDescription.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kRtspAgent[] = "NKPlayer-1.00.00.081112";
const char kTunnelAgent[] = "Axis AMC";
const char kTunnelPath[] = "/axis-media/media.amp";
const char kTunnelQuery[] = "?videocodec=h264";
// The shortest pause between two keepalives, whatever time-out a server names.
constexpr int kMinKeepAliveMs = 100;

std::string Base64(const std::string& plain) {
    std::string out(((plain.size() + 2) / 3) * 4, '\0');
    out.resize(
        QvBase64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out.data(), out.size()));
    return out;
}

std::string Credentials(const QvDevSession* s) {
    return "Basic " + Base64(std::string(s->user) + ":" + s->password);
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

// One RTSP conversation: requests go out on one connection (Base64-encoded on the tunnel's
// upstream), answers come back on the stream connection, and media frames a server sends ahead
// of an answer are kept for the receiver. The protocol wait bounds each exchange as a whole.
struct Conversation {
    QvStreamSession* st;
    int sendSocket;
    bool tunnel;

    int Exchange(const std::string& request, const char* what) {
        const NetDeadline deadline = NetDeadlineIn(QV_NET_GetTimings().protocolWaitMs);
        const std::string wire = tunnel ? Base64(request) : request;
        if (wire.empty()) {
            QvLog("base 64 encode failed\n");
            return -1;
        }
        if (NetSendAll(sendSocket, wire.data(), wire.size(), deadline) != 0) {
            QvLog("send the %s request failed\n", what);
            return -1;
        }
        memset(st->response, 0, sizeof st->response);
        size_t length = 0;
        // -13 for a time-out or a lost connection, -15 for an answer no buffer can hold.
        if (const int r = NetReadAnswer(st->socket, st->response, sizeof st->response, &length, &st->surplus,
                                        false, NetRemainingMs(deadline), &st->early)) {
            QvLog("recv the %s's response failed\n", what);
            return r;
        }
        return StatusResult(st->response, what);
    }
};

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

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A track to set up: its URL, and the media line it stands for (null when the description ties
// it to none).
struct SetupTrack {
    std::string url;
    const RtspMedia* media = nullptr;
};

// The media to set up, by the description's controls: its first video and first audio, as far
// as the mask asks for them.
std::vector<SetupTrack> MediaTracks(const RtspDescription& d, uint32_t mediaMask) {
    const bool wantVideo = (mediaMask & QV_MEDIA_VIDEO) || !(mediaMask & QV_MEDIA_AUDIO);
    const bool wantAudio = mediaMask & QV_MEDIA_AUDIO;
    const RtspMedia* video = nullptr;
    const RtspMedia* audio = nullptr;
    for (const auto& m : d.media) {
        if (m.kind == "video" && !video) video = &m;
        if (m.kind == "audio" && !audio) audio = &m;
    }
    std::vector<SetupTrack> tracks;
    for (const RtspMedia* m : {wantVideo ? video : nullptr, wantAudio ? audio : nullptr}) {
        if (!m) continue;
        tracks.push_back({d.MediaUrl(*m), m});
    }
    // Nothing of what was asked for: the first media, whatever it is, rather than none.
    if (tracks.empty() && !d.media.empty()) tracks.push_back({d.MediaUrl(d.media.front()), &d.media.front()});
    return tracks;
}

uint8_t MediaKindOf(const RtspMedia& m) {
    if (m.kind == "video") return QV_MEDIA_VIDEO;
    if (m.kind == "audio") return QV_MEDIA_AUDIO;
    return 0;
}

// What a payload type a media line announces is: its kind, or for another media line (an
// "application" one) the camera's event it names.
uint8_t AnnouncedKind(const RtspMedia& m, int pt) {
    if (const uint8_t kind = MediaKindOf(m)) return kind;
    return RtpEventKind(pt);
}

// What the receivers need to know of the described media: which payload types are video and
// audio, and how the video is packed; and for the player, the sound of the first audio media
// (the one set up).
void TakeMedia(QvStreamSession* st, const RtspDescription& d) {
    RtspMediaMap& map = st->media;
    for (const auto& m : d.media) {
        if (m.kind == "audio" && st->audio.codec == QV_AUDIO_UNANNOUNCED) st->audio = RtspAnnouncedAudio(m);
        const uint8_t kind = MediaKindOf(m);
        for (int pt : m.payloadTypes)
            if (pt >= 0 && pt < 128 && AnnouncedKind(m, pt)) map.kind[static_cast<size_t>(pt)] = AnnouncedKind(m, pt);
        if (kind == QV_MEDIA_VIDEO && map.videoPayloadType < 0 && !m.payloadTypes.empty() &&
            (m.codec == "H264" || m.codec == "H265")) {
            map.videoPayloadType = m.payloadTypes.front();
            map.h265 = m.codec == "H265";
            map.parameterSets = m.parameterSets;
        }
    }
}

// What the receivers need of the description, and the tracks to set up by its controls (none
// when it names no control: the caller's fixed rule decides then).
std::vector<SetupTrack> DescribedTracks(QvStreamSession* st, const RtspDescription& desc,
                                        uint32_t mediaMask) {
    TakeMedia(st, desc);
    return desc.HasControls() ? MediaTracks(desc, mediaMask) : std::vector<SetupTrack>{};
}

// Each track takes the payload types its own media line announces, so a number that video and
// audio share still tells them apart; a track tied to no media line takes every type the
// description announces, or the camera's fixed table when it announces none. Channels come with
// each SETUP, receivers with their start.
void PlanRoutes(QvStreamSession* st, const std::vector<SetupTrack>& tracks) {
    RtpRoutes routes;
    const RtpTrack fixed = RtpFixedRoutes().tracks.front();
    const bool announced =
        std::any_of(st->media.kind.begin(), st->media.kind.end(), [](uint8_t k) { return k; });
    for (const SetupTrack& t : tracks) {
        RtpTrack track;
        if (!t.media && !announced) {
            track = fixed;
        } else if (!t.media) {
            track.kind = st->media.kind;
            track.rebuildType = st->media.videoPayloadType;
        } else {
            const uint8_t kind = MediaKindOf(*t.media);
            for (int pt : t.media->payloadTypes)
                if (pt >= 0 && pt < 128) track.kind[static_cast<size_t>(pt)] = AnnouncedKind(*t.media, pt);
            if (kind == QV_MEDIA_VIDEO && !t.media->payloadTypes.empty() &&
                t.media->payloadTypes.front() == st->media.videoPayloadType)
                track.rebuildType = st->media.videoPayloadType;
        }
        // The camera's events a description announces on a line of their own come on any track.
        for (int pt = 105; pt <= 110; ++pt)
            if (!track.kind[static_cast<size_t>(pt)] && RtpEventKind(pt) == st->media.kind[static_cast<size_t>(pt)])
                track.kind[static_cast<size_t>(pt)] = st->media.kind[static_cast<size_t>(pt)];
        routes.tracks.push_back(track);
    }
    st->routes = std::move(routes);
}

// The interleaved channels of track k: those the SETUP answer names, else those asked for. An
// answer that gives the track channels an earlier track holds leaves the track without any:
// its packets could not be told from the other track's, so that one keeps its own.
void TakeChannels(QvStreamSession* st, size_t k, const char* answer) {
    uint8_t media = static_cast<uint8_t>(2 * k);
    uint8_t report = static_cast<uint8_t>(2 * k + 1);
    RtpInterleavedChannels(RtspHeader(answer, "Transport"), &media, &report);
    const auto heldByOther = [&](uint8_t ch) {
        const int owner = st->routes.channelTrack[ch];
        return owner >= 0 && owner != static_cast<int>(k);
    };
    if (media == report || heldByOther(media) || heldByOther(report)) {
        QvLog("setup of track %zu: the answer's channels %u-%u are another track's: the track is dropped\n", k,
              unsigned(media), unsigned(report));
        ++st->droppedTracks;
        return;
    }
    st->routes.SetChannel(report, static_cast<int>(k), true);
    st->routes.SetChannel(media, static_cast<int>(k), false);
}

std::string TransportFor(QvStreamSession* st, size_t track, uint16_t udpBase) {
    const int n = static_cast<int>(track);
    if (st->owner->transport == QV_TRANSPORT_UDP) {
        const int p = udpBase + 2 * n;
        return "Transport: RTP/AVP;unicast;client_port=" + std::to_string(p) + "-" + std::to_string(p + 1) +
               "\r\n";
    }
    return "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(2 * n) + "-" +
           std::to_string(2 * n + 1) + "\r\n";
}

void MarkPlaying(QvStreamSession* st, uint32_t mediaMask) {
    st->owner->interleave = 3;
    st->desc.videoCodec = st->media.h265 ? 5 : 4;
    if (mediaMask & QV_MEDIA_VIDEO) st->videoState = 2;
    if (mediaMask & QV_MEDIA_AUDIO) st->audioState = 2;
    if (mediaMask & 0xFC) st->dataState = 2;
}

// The session is kept alive well within the time-out its server named.
void PlanKeepAlive(QvStreamSession* st, const Conversation& c, const RtspSessionHeader& session,
                   bool getParameter, const std::string& url, const std::string& trailer) {
    if (session.id.empty()) return;
    RtspKeepAlive::Request k;
    k.socket = c.sendSocket;
    k.tunnel = c.tunnel;
    k.method = getParameter ? "GET_PARAMETER" : "OPTIONS";
    k.url = url;
    k.session = session.id;
    k.trailer = trailer;
    k.cseq = st->cseq;
    const long interval =
        static_cast<long>(session.timeoutSeconds) * 10 * QV_NET_GetTimings().keepAlivePercent;
    k.intervalMs = static_cast<int>(std::max<long>(interval, kMinKeepAliveMs));
    st->keepAlive = std::make_unique<RtspKeepAlive>(std::move(k));
}

int StartReceivers(QvStreamSession* st, QvReceiver* udpFirst, QvReceiver* udpSecond, bool twoTracks) {
    if (st->owner->transport != QV_TRANSPORT_UDP) return QvStartTcpReceiver(st);
    QvFillReceiver(udpFirst, st);
    QvFillReceiver(udpSecond, st);
    // Each port was asked for one track: the first receiver's is the first.
    udpFirst->routes.receiverTrack = 0;
    udpSecond->routes.receiverTrack = 1;
    // Over UDP the RTSP connection carries only answers: the first receiver keeps it.
    udpFirst->keepAlive = std::move(st->keepAlive);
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

// The header lines of a run's requests, where each goes.
struct RunHeaders {
    std::string setup;      // SETUP: after CSeq, before Transport
    std::string playFirst;  // PLAY: after CSeq, before Session
    std::string playLast;   // PLAY: after Session
    std::string trailer;    // SETUP and PLAY: last
    std::string keepAlive;  // keepalives: after Session
};

// SETUP of every track, then PLAY. Returns the run's result.
int SetupAndPlay(QvStreamSession* st, Conversation& c, const RtspDescription& desc,
                 const std::vector<SetupTrack>& tracks, uint16_t udpBase, const RunHeaders& h,
                 bool getParameter) {
    RtspSessionHeader session;
    PlanRoutes(st, tracks);
    for (size_t k = 0; k < tracks.size(); ++k) {
        std::string req = "SETUP " + tracks[k].url + " RTSP/1.0\r\nCSeq: " + std::to_string(st->cseq++) +
                          "\r\n" + h.setup + TransportFor(st, k, udpBase);
        // The id alone goes back: parameters such as the time-out are the server's to say.
        if (k > 0) req += "Session: " + session.id + "\r\n";
        if (const int r = c.Exchange(req + h.trailer + "\r\n", "setup")) return r;
        TakeChannels(st, k, st->response);
        if (!RtspParseSession(st->response, &session) && session.id.empty())
            QvLog("get the setup's response session failed\n");
    }
    QvCopyText(st->sessionText, sizeof st->sessionText, session.id.c_str());
    const std::string url = desc.SessionUrl();
    if (const int r =
            c.Exchange("PLAY " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(st->cseq++) + "\r\n" +
                           h.playFirst + "Session: " + session.id + "\r\n" + h.playLast + h.trailer + "\r\n",
                       "play"))
        return r;
    PlanKeepAlive(st, c, session, getParameter, url, h.keepAlive);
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
    const std::string url = "rtsp://" + std::string(s->host) + ":" + std::to_string(s->rtspPort) + "/" +
                            std::to_string(st->streamId);
    const std::string agent = std::string("User-Agent: ") + kRtspAgent + "\r\n";
    Conversation c{st, st->socket, false};

    int r = c.Exchange(
        "OPTIONS " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(st->cseq++) + "\r\n" + agent + "\r\n",
        "options");
    if (r != 0) return r;
    const bool getParameter = RtspAllowsGetParameter(st->response);
    r = c.Exchange("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(st->cseq++) +
                       "\r\nAccept: application/sdp\r\nAuthorization: " + Credentials(s) + "\r\n" + agent +
                       "\r\n",
                   "discrible");
    if (r != 0) return r;
    const RtspDescription desc = RtspDescription::Parse(st->response, url);
    std::vector<SetupTrack> tracks = DescribedTracks(st, desc, mediaMask);
    if (tracks.empty()) {
        // No control in the description: the tracks its text names "trackID=" (0 when none).
        char first = 0, second = 0;
        FindTracks(st->response, &first, &second);
        tracks.push_back(
            {RtspResolveControl(desc.base, std::string("trackID=") + (IsDigit(first) ? first : '0'))});
        if (IsDigit(second))
            tracks.push_back({RtspResolveControl(desc.base, std::string("trackID=") + second)});
    }

    QvReceiver* udpFirst = nullptr;
    QvReceiver* udpSecond = nullptr;
    uint16_t udpBase = 0;
    if (s->transport == QV_TRANSPORT_UDP) {
        // Bound first, so the SETUP names the ports the receivers listen on.
        if ((r = QvBindUdpPair(st, &udpFirst, &udpSecond, &udpBase)) != 0) return r;
        st->firstReceiver = udpFirst;
        st->secondReceiver = udpSecond;
    }
    // An open range: "0.000000-0.000000" asks a standard server for nothing and it ends the stream.
    RunHeaders h;
    h.playLast = "Range: npt=0.000-\r\n";
    h.trailer = agent;
    h.keepAlive = agent;
    r = SetupAndPlay(st, c, desc, tracks, udpBase, h, getParameter);
    if (r != 0) return r;
    MarkPlaying(st, mediaMask);
    return StartReceivers(st, udpFirst, udpSecond, tracks.size() > 1);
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
    auto readHttp = [&](int sock) {
        size_t length = 0;
        memset(st->response, 0, sizeof st->response);
        return NetReadAnswer(sock, st->response, sizeof st->response, &length, &st->surplus, false,
                             QV_NET_GetTimings().protocolWaitMs);
    };
    auto sendHttp = [&](int sock, const std::string& text) {
        return QV_NET_SendTimed(sock, text.data(), text.size(), QV_NET_GetTimings().protocolWaitMs);
    };

    // Probe: tells whether the camera wants credentials.
    if (st->socket < 0 && NetConnectHost(s->host, s->port, &st->socket, wait) != 0) return -12;
    std::string req = "GET " + target + " HTTP/1.1\r\n" + headers("HttpClient") + "\r\n";
    if (sendHttp(st->socket, req) != 0 || readHttp(st->socket) != 0) return -13;
    int status = 0;
    QvParseStatusLine(st->response, &status);
    bool useAuth = false;
    if (status == 401) {
        NetCloseSocket(&st->socket);
        st->surplus.clear();
        if (NetConnectHost(s->host, s->port, &st->socket, wait) != 0) return -12;
        req =
            "GET " + target + " HTTP/1.1\r\n" + headers("HttpClient") + "Authorization: " + auth + "\r\n\r\n";
        if (sendHttp(st->socket, req) != 0 || readHttp(st->socket) != 0) return -13;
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
    if (sendHttp(st->socket, req) != 0 || readHttp(st->socket) != 0) return -13;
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
    if (sendHttp(st->secondSocket, req) != 0) {
        QvLog("send the post request failed\n");
        return -1;
    }

    Conversation c{st, st->secondSocket, true};
    const std::string url = "rtsp://" + host + kTunnelPath + kTunnelQuery;
    const std::string agent = std::string("User-Agent: ") + kTunnelAgent + "\r\n";
    int r = c.Exchange("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(st->cseq++) + "\r\n" +
                           agent + "Accept: application/sdp\r\n" + authLine + "\r\n",
                       "discrible");
    if (r != 0) return r;
    const RtspDescription desc = RtspDescription::Parse(st->response, url);
    std::vector<SetupTrack> tracks = DescribedTracks(st, desc, mediaMask);
    if (tracks.empty()) tracks.push_back({RtspResolveControl(desc.base, "trackID=1")});  // the camera's video
    RunHeaders h;
    h.setup = agent + "Blocksize: 65535\r\n";
    h.playFirst = agent;
    h.trailer = authLine;
    h.keepAlive = agent + authLine;
    // Without an OPTIONS answer the server's methods are unknown: OPTIONS keeps the session.
    r = SetupAndPlay(st, c, desc, tracks, 0, h, false);
    if (r != 0) return r;
    // Over the tunnel the media always comes interleaved on the downstream connection.
    s->transport = QV_TRANSPORT_TCP;
    MarkPlaying(st, mediaMask);
    return StartReceivers(st, nullptr, nullptr, false);
}
