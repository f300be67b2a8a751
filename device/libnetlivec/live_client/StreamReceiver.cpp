// Receivers: one thread per packet source that cuts RTP packets and hands their payloads on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "device/libnetlivec/live_client/NetSocket.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"

namespace {

constexpr size_t kReceiveBufferSize = 614400;
constexpr size_t kReadSize = 65536;
constexpr int kMaxConsecutiveFailures = 100;
constexpr int kSocketBufferBytes = 2 * 1024 * 1024;
// An RTSP message between media frames: its longest header block, and its longest body.
constexpr size_t kMaxRtspHead = 4096;
constexpr size_t kMaxRtspBody = 65536;
constexpr size_t kTextIncomplete = static_cast<size_t>(-1);

uint32_t HeaderLength(uint32_t framing) {
    switch (framing) {
        case 1:
            return 12;
        case 3:
            return 16;
        case 4:
            return 20;
        default:
            return 0;
    }
}

uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Whether the bytes at an RTCP packet (RTP header position) are a control packet, not media.
bool IsRtcp(const uint8_t* rtp) {
    return rtp[1] >= 200 && rtp[1] <= 204;
}

// A frame on an interleaved channel no set-up asked for is dropped and counted; the channel is
// named in the log the first time only, as a server may fill it at the frame rate.
void DropUnsetChannel(QvReceiver* rc, int channel) {
    rc->unsetChannelDrops.fetch_add(1);
    if (channel < 0 || rc->loggedChannels.test(static_cast<size_t>(channel))) return;
    rc->loggedChannels.set(static_cast<size_t>(channel));
    QvLog("interleaved channel %d belongs to no set-up track: its frames are dropped\n", channel);
}

void Deliver(QvReceiver* rc, const uint8_t* packet, uint32_t packetLength) {
    const uint32_t headerLength = HeaderLength(rc->framing);
    const uint8_t* rtp = packet + (headerLength - 12);
    if (packetLength < headerLength) return;
    const uint32_t timestamp = Be32(rtp + 4);
    const uint8_t* payload = packet + headerLength;
    uint32_t length = packetLength - headerLength;
    if (rc->standardRtp) {
        if (IsRtcp(rtp)) return;
        // Full RTP header: CSRC list, extension and padding as RFC 3550 lays them out.
        uint32_t extra = (rtp[0] & 0x0F) * 4u;
        if (extra > length) return;
        payload += extra;
        length -= extra;
        if (rtp[0] & 0x10) {
            if (length < 4) return;
            uint32_t ext = 4 + 4u * ((payload[2] << 8) | payload[3]);
            if (ext > length) return;
            payload += ext;
            length -= ext;
        }
        if ((rtp[0] & 0x20) && length > 0) {
            uint32_t pad = payload[length - 1];
            if (pad > length) return;
            length -= pad;
        }
    }
    const uint32_t pt = rtp[1] & 0x7F;
    const int channel = rc->framing == 3 ? packet[1] : -1;
    const RtpRoute route = RouteRtpPacket(rc->routes, channel, pt);
    switch (route.to) {
        case RtpDestination::UnsetChannel:
            DropUnsetChannel(rc, channel);
            return;
        case RtpDestination::UnknownType:
            rc->unknownTypeDrops.fetch_add(1);
            return;
        case RtpDestination::Report:
            return;
        case RtpDestination::Event:
            if (rc->eventCallback)
                rc->eventCallback(rc->owner, route.mask, payload, length, timestamp, 0, rc->eventUser);
            return;
        case RtpDestination::Video:
        case RtpDestination::Audio:
            break;
    }
    if (!rc->mediaCallback) return;
    if (route.to == RtpDestination::Video &&
        rc->routes.tracks[static_cast<size_t>(route.track)].rebuildType == static_cast<int>(pt)) {
        const uint16_t seq = static_cast<uint16_t>((rtp[2] << 8) | rtp[3]);
        rc->depacketizer.Push(payload, length, timestamp, rtp[1] & 0x80, seq,
                              [rc](const uint8_t* unit, size_t n, uint32_t ts) {
                                  rc->mediaCallback(rc->owner, QV_MEDIA_VIDEO, unit, static_cast<uint32_t>(n),
                                                    ts, 0, &rc->desc, rc->mediaUser);
                              });
        return;
    }
    rc->mediaCallback(rc->owner, route.mask, payload, length, timestamp, 0, &rc->desc, rc->mediaUser);
}

void EndThread(QvReceiver* rc, int reason) {
    if (reason == QV_END_ERROR && rc->mediaCallback) {
        rc->mediaCallback(rc->owner, QV_MEDIA_LOST, nullptr, 3, 0, 0, nullptr, rc->mediaUser);
    }
    if (rc->endCallback) rc->endCallback(rc->owner, reason, rc->endUser, nullptr);
}

int WaitStep(const QvReceiver* rc) {
    return rc->receiveTimeoutMs >= 0 ? rc->receiveTimeoutMs : QV_NET_GetTimings().idleReceiveMs;
}

// A whole interleaved frame where a frame was due is cut by its own length, whatever it carries:
// junk on any channel then never costs the frames behind it. RTP on a set-up channel goes on to
// be routed; anything else is dropped.
void TakeInterleavedFrame(QvReceiver* rc, const uint8_t* frame, size_t length) {
    uint32_t payloadLength = 0;
    uint32_t mask = 0;
    if (rc->routes.channelTrack[frame[1]] < 0) {
        DropUnsetChannel(rc, frame[1]);
    } else if (HI_CLIENT_TRANS_GetStreamInfo(3, frame, length, &payloadLength, &mask) == 0) {
        Deliver(rc, frame, static_cast<uint32_t>(length));
    }
}

// Finds the next position from which a packet header may start, after a damaged one at pos.
size_t NextCandidate(const QvReceiver* rc, const uint8_t* buf, size_t pos, size_t end) {
    if (rc->framing == 3) {
        const void* hit = pos + 1 < end ? memchr(buf + pos + 1, '$', end - pos - 1) : nullptr;
        return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - buf) : end;
    }
    return pos + 1;
}

size_t ContentLengthOf(std::string_view head) {
    size_t at = 0;
    while ((at = head.find('\n', at)) != std::string_view::npos) {
        ++at;
        constexpr std::string_view kName = "content-length:";
        if (head.size() - at < kName.size()) break;
        bool same = true;
        for (size_t i = 0; i < kName.size() && same; ++i)
            same = tolower(static_cast<unsigned char>(head[at + i])) == kName[i];
        if (!same) continue;
        size_t n = 0;
        for (size_t i = at + kName.size(); i < head.size() && n <= kMaxRtspBody; ++i) {
            if (head[i] == ' ' || head[i] == '\t') continue;
            if (head[i] < '0' || head[i] > '9') break;
            n = n * 10 + static_cast<size_t>(head[i] - '0');
        }
        return n;
    }
    return 0;
}

// An RTSP message between media frames (the answer to a keepalive, or a request of the
// server): its length, 0 when the bytes are no such message, kTextIncomplete when more must come.
size_t RtspMessageLength(const uint8_t* p, size_t avail) {
    const std::string_view text(reinterpret_cast<const char*>(p), std::min(avail, kMaxRtspHead));
    constexpr std::string_view kVersion = "RTSP/1.0";
    const bool response =
        text.substr(0, kVersion.size()) == kVersion.substr(0, std::min(avail, kVersion.size()));
    if (!response) {
        // A request: a method in capitals, its first line ending in the protocol version.
        if (!isupper(static_cast<unsigned char>(text[0]))) return 0;
        const size_t eol = text.find("\r\n");
        if (eol == std::string_view::npos) return avail < 256 ? kTextIncomplete : 0;
        if (eol < kVersion.size() + 1 ||
            text.substr(eol - kVersion.size() - 1, kVersion.size() + 1) != " RTSP/1.0")
            return 0;
    } else if (avail < kVersion.size()) {
        return kTextIncomplete;
    }
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) return avail < kMaxRtspHead ? kTextIncomplete : 0;
    const size_t body = ContentLengthOf(text.substr(0, end + 2));
    if (body > kMaxRtspBody) return 0;
    const size_t total = end + 4 + body;
    return total <= avail ? total : kTextIncomplete;
}

// Waits up to stepMs for the packet source, sending the session's keepalives as they fall due
// and, for a UDP receiver, dropping what comes on the RTSP connection. 1 readable (or hung up),
// 0 the step passed, -1 an error.
int WaitForData(QvReceiver* rc, int stepMs) {
    const NetDeadline until = NetDeadlineIn(stepMs);
    for (;;) {
        int wait = NetRemainingMs(until);
        RtspKeepAlive* keep = rc->keepAlive.get();
        const bool drain = rc->udp && keep && keep->Active();
        if (keep) {
            keep->SendIfDue();
            const int due = keep->DueInMs();
            if (due >= 0 && (wait < 0 || due < wait)) wait = due;
        }
        pollfd fds[2] = {{rc->socket, POLLIN, 0}, {drain ? keep->Socket() : -1, POLLIN, 0}};
        const int r = poll(fds, drain ? 2 : 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[0].revents & POLLNVAL)) return -1;
        if (drain && fds[1].revents) keep->Drain();
        if (fds[0].revents) return 1;
        if (rc->state.load() == 0 || NetRemainingMs(until) == 0) return 0;
    }
}

int TcpLoop(QvReceiver* rc, uint8_t* buf) {
    const uint32_t headerLength = HeaderLength(rc->framing);
    size_t writePos = 0;
    size_t parsePos = 0;
    int timeouts = 0;
    int failures = 0;
    // Whether the parse position is where the previous frame or message ended. Only there is a
    // "$" trusted as a frame start; while the stream is out of step, a candidate must look like
    // an RTP packet before its length is believed.
    bool inStep = true;
    if (!rc->initial.empty()) {
        size_t n = std::min(rc->initial.size(), kReceiveBufferSize);
        memcpy(buf, rc->initial.data(), n);
        writePos = n;
        rc->initial.clear();
    }
    bool pending = writePos > 0;
    for (;;) {
        const uint32_t state = rc->state.load();
        if (state != 2 && state != 1) return QV_END_STOPPED;
        if (!pending) {
            int w = WaitForData(rc, WaitStep(rc));
            if (rc->state.load() == 0) return QV_END_STOPPED;
            if (w < 0) {
                QvLog("select select from sock %d error = %s\n", rc->socket, strerror(errno));
                return QV_END_ERROR;
            }
            if (w == 0) {
                if (state == 1) {
                    timeouts = 0;
                    continue;
                }
                if (rc->receiveTimeoutMs < 0) continue;
                if (++timeouts >= 3) {
                    QvLog("overtime sock %d error=%s (over time %d.%d sec)\n", rc->socket, "timeout",
                          rc->receiveTimeoutMs / 1000, rc->receiveTimeoutMs % 1000);
                    return QV_END_ERROR;
                }
                QvLog("over time:%d\n", timeouts);
                continue;
            }
            timeouts = 0;
            if (kReceiveBufferSize - writePos < kReadSize) {
                // Compact: keep the unparsed bytes, drop only what was delivered.
                if (parsePos > writePos) {
                    QvLog("u32CurrPos u32RecvEndPos outof men\n");
                    parsePos = writePos = 0;
                    inStep = false;
                } else {
                    memmove(buf, buf + parsePos, writePos - parsePos);
                    writePos -= parsePos;
                    parsePos = 0;
                }
                if (kReceiveBufferSize - writePos < kReadSize) {
                    // One packet larger than the buffer can ever hold: drop it and look again.
                    QvLog("s32RecvEndPos outof men\n");
                    parsePos = writePos = 0;
                    inStep = false;
                }
            }
            ssize_t n = recv(rc->socket, buf + writePos, kReadSize, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (n < 0 && rc->state.load() == 0)) {
                if (rc->state.load() == 0) return QV_END_STOPPED;
                QvLog("recv data from sock %d error: peer shut down\n", rc->socket);
                return QV_END_ERROR;
            }
            if (n < 0) {
                QvLog("recv data from sock %d error = %s\n", rc->socket, strerror(errno));
                return QV_END_ERROR;
            }
            writePos += static_cast<size_t>(n);
        }
        pending = false;
        // Damage counts once per read, however many bytes the search for the next packet start
        // passes over: a long stretch of noise in one read is one failure, as a cleared buffer
        // would be, and only reads that keep bringing nothing sound end the stream.
        bool damagedThisRead = false;
        while (writePos - parsePos >= headerLength) {
            // Stopped from inside a callback: nothing more is handed on.
            if (rc->state.load() == 0) return QV_END_STOPPED;
            uint32_t payloadLength = 0;
            uint32_t mask = 0;
            const size_t avail = writePos - parsePos;
            if (rc->standardRtp && buf[parsePos] != '$') {
                // RTSP messages share the connection with the media; they are no damage.
                const size_t text = RtspMessageLength(buf + parsePos, avail);
                if (text == kTextIncomplete) break;
                if (text > 0) {
                    parsePos += text;
                    inStep = true;
                    continue;
                }
            }
            if (rc->framing == 3 && inStep && buf[parsePos] == '$') {
                const size_t frameLength = NetInterleavedFrameLength(buf + parsePos, avail);
                if (avail < frameLength) break;  // wait for the rest
                failures = 0;
                TakeInterleavedFrame(rc, buf + parsePos, frameLength);
                parsePos += frameLength;
                continue;
            }
            int r = HI_CLIENT_TRANS_GetStreamInfo(rc->framing, buf + parsePos, avail, &payloadLength, &mask);
            if (r != 0 || payloadLength + headerLength > kReceiveBufferSize - kReadSize) {
                rc->resyncCount.fetch_add(1);
                if (!damagedThisRead) {
                    damagedThisRead = true;
                    QvLog("HI_CLIENT_TRANS_GetStreamInfo failure,continue.u32PayloadLen = %#x\n",
                          payloadLength);
                    if (++failures > kMaxConsecutiveFailures) {
                        QvLog("get payload erro over time \n");
                        return QV_END_ERROR;
                    }
                }
                parsePos = NextCandidate(rc, buf, parsePos, writePos);
                inStep = false;
                continue;
            }
            const size_t packetLength = payloadLength + headerLength;
            if (avail < packetLength) break;  // wait for the rest
            failures = 0;
            damagedThisRead = false;
            inStep = true;
            Deliver(rc, buf + parsePos, static_cast<uint32_t>(packetLength));
            parsePos += packetLength;
        }
        if (parsePos == writePos) parsePos = writePos = 0;
    }
}

int UdpLoop(QvReceiver* rc, uint8_t* buf) {
    for (;;) {
        const uint32_t state = rc->state.load();
        if (state != 2 && state != 1) return QV_END_STOPPED;
        int w = WaitForData(rc, WaitStep(rc));
        if (rc->state.load() == 0) return QV_END_STOPPED;
        if (w < 0) {
            QvLog("select from select sock %d error = %s\n", rc->socket, strerror(errno));
            return QV_END_ERROR;
        }
        if (w == 0) {
            if (state == 1) continue;
            if (rc->receiveTimeoutMs >= 0 || state != 2) return QV_END_ERROR;
            continue;
        }
        ssize_t n = recv(rc->socket, buf, kReceiveBufferSize, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return rc->state.load() == 0 ? QV_END_STOPPED : QV_END_ERROR;
        rc->byteCount.fetch_add(static_cast<uint64_t>(n));
        rc->packetCount.fetch_add(1);
        uint32_t payloadLength = 0;
        uint32_t mask = 0;
        if (HI_CLIENT_TRANS_GetStreamInfo(1, buf, static_cast<size_t>(n), &payloadLength, &mask) != 0)
            continue;
        Deliver(rc, buf, static_cast<uint32_t>(n));
    }
}

void ReceiveThread(QvReceiver* rc) {
    if (HeaderLength(rc->framing) == 0) {
        QvLog("withdraw recv thread get pack len error = %X\n", rc->framing);
        EndThread(rc, QV_END_ERROR);
        return;
    }
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kReceiveBufferSize]());
    if (!buf) {
        QvLog("malloc trans receive buff failed.\n");
        EndThread(rc, QV_END_ERROR);
        return;
    }
    int reason = rc->udp ? UdpLoop(rc, buf.get()) : TcpLoop(rc, buf.get());
    if (rc->standardRtp && reason == QV_END_STOPPED)
        rc->depacketizer.Flush([](const uint8_t*, size_t, uint32_t) {});
    EndThread(rc, reason);
}

}  // namespace

uint32_t QvClassifyPayloadType(uint32_t pt) {
    switch (pt) {
        case 96:
        case 34:
        case 31:
            return 1;
        case 97:
        case 8:
        case 0:
        case 101:
        case 98:
            return 2;
        case 105:
            return 4;
        case 106:
            return 8;
        case 107:
            return 16;
        case 108:
            return 32;
        case 109:
            return 64;
        case 110:
            return 128;
        default:
            return 255;
    }
}

int HI_CLIENT_TRANS_GetStreamInfo(uint32_t framing, const uint8_t* p, size_t avail, uint32_t* payloadLength,
                                  uint32_t* mask) {
    const uint32_t headerLength = HeaderLength(framing);
    if (!p || headerLength == 0 || avail < headerLength) return -1;
    uint32_t packetLength;
    const uint8_t* rtp;
    switch (framing) {
        case 1:
            packetLength = static_cast<uint32_t>(avail);
            rtp = p;
            break;
        case 3:
            if (p[0] != '$') return -1;
            packetLength = ((p[2] << 8) | p[3]) + 4u;
            rtp = p + 4;
            break;
        default: {  // 4
            uint32_t l = Be32(p + 4);
            if (l > 0x7FFFFFF0u) return -1;
            packetLength = l + 8;
            rtp = p + 8;
            break;
        }
    }
    if (packetLength < headerLength) return -1;
    // The version bits tell a packet start from media bytes that merely look like a header.
    if ((rtp[0] >> 6) != 2) return -1;
    *payloadLength = packetLength - headerLength;
    *mask = QvClassifyPayloadType(rtp[1] & 0x7F);
    return 0;
}

int HI_CLIENT_TRANS_UDPRecv_Create(QvReceiver** out, uint16_t port, QvMediaFunc mediaCallback,
                                   QvStreamSession* owner) {
    if (!out) return -19;
    *out = nullptr;
    QvReceiver* rc = new (std::nothrow) QvReceiver{};
    if (!rc) return 1;
    rc->socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (rc->socket < 0) {
        delete rc;
        return -13;
    }
    int one = 1;
    setsockopt(rc->socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int size = kSocketBufferBytes;
    setsockopt(rc->socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(rc->socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(rc->socket);
        delete rc;
        return 2;
    }
    rc->port = NetLocalPort(rc->socket);
    rc->ownsSocket = true;
    rc->udp = 1;
    rc->framing = 1;
    rc->mediaCallback = mediaCallback;
    rc->owner = owner;
    *out = rc;
    return 0;
}

int HI_CLIENT_TRANS_TCPRecv_Create(QvReceiver** out, int sock, QvMediaFunc mediaCallback,
                                   QvStreamEventFunc eventCallback, QvStreamSession* owner) {
    if (!out) return -19;
    *out = nullptr;
    QvReceiver* rc = new (std::nothrow) QvReceiver{};
    if (!rc) return 1;
    rc->socket = sock;
    int size = kSocketBufferBytes;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    rc->mediaCallback = mediaCallback;
    rc->eventCallback = eventCallback;
    rc->owner = owner;
    *out = rc;
    return 0;
}

namespace {

void FreeReceiver(QvReceiver* rc) {
    if (rc->ownsSocket) NetCloseSocket(&rc->socket);
    delete rc;  // on its own thread, the WorkerThread lets the thread end alone
}

}  // namespace

int HI_CLIENT_TRANS_Recv_Start(QvReceiver* rc) {
    if (!rc) return -19;
    rc->state.store(2);
    rc->thread = std::make_unique<kv::WorkerThread>("qv-receive");
    rc->hasThread = rc->thread->Start([rc](kv::WorkerThread&) {
        ReceiveThread(rc);
        if (rc->freeOnExit) FreeReceiver(rc);
    });
    if (!rc->hasThread) {
        rc->state.store(0);
        return -35;
    }
    return 0;
}

int HI_CLIENT_TRANS_Recv_Destroy(QvReceiver* rc) {
    if (!rc) return -19;
    if (!rc->hasThread) {
        QvLog("HI_CLIENT_TRANS_Recv_Destroy Invalid thd\n");
    } else {
        QvLog("HI_CLIENT_TRANS_Recv_Destroy thd:%d\n", rc->udp ? 1 : 0);
        rc->state.store(0);
        NetShutdownSocket(rc->socket);  // wakes the thread at once instead of after its wait
        if (rc->thread->OnThread()) {
            // A callback stopping its own stream: the thread still runs on this record, so it
            // frees the record itself once it has left it.
            QvLog("HI_CLIENT_TRANS_Recv_Destroy called from its own thread\n");
            rc->freeOnExit = true;
            return -19;
        }
        rc->thread->Join();
    }
    FreeReceiver(rc);
    return 0;
}

void QvFillReceiver(QvReceiver* rc, QvStreamSession* st) {
    rc->channel = st->channel;
    rc->streamKind = st->streamKind;
    rc->desc = st->desc;
    rc->framing = rc->udp ? 1 : st->owner->interleave;
    rc->receiveTimeoutMs = st->owner->receiveTimeoutMs;
    rc->mediaCallback = st->mediaCallback;
    rc->mediaUser = st->mediaUser;
    rc->eventCallback = st->eventCallback;
    rc->eventUser = st->eventUser;
    rc->endCallback = st->owner->eventCallback;
    rc->endUser = st->owner->eventUser;
    rc->owner = st;
    rc->standardRtp = st->standardRtp;
    rc->media = st->media;
    rc->routes = st->routes;
    rc->depacketizer.SetCodec(st->media.h265 ? RtpVideoDepacketizer::Codec::H265
                                             : RtpVideoDepacketizer::Codec::H264);
    rc->depacketizer.SetParameterSets(st->media.parameterSets);
}

int QvStartTcpReceiver(QvStreamSession* st) {
    QvReceiver* rc = nullptr;
    if (HI_CLIENT_TRANS_TCPRecv_Create(&rc, st->socket, st->mediaCallback, st->eventCallback, st) != 0)
        return -21;
    QvFillReceiver(rc, st);
    // Media that came before or behind the last answer is parsed first, in the order it came.
    rc->initial = std::move(st->early);
    rc->initial += st->surplus;
    st->early.clear();
    st->surplus.clear();
    rc->keepAlive = std::move(st->keepAlive);
    int r = HI_CLIENT_TRANS_Recv_Start(rc);
    st->firstReceiver = rc;
    if (r != 0) {
        QvLog("HI_CLIENT_TRANS_Recv_Start erro\n");
        return r;
    }
    return 0;
}

int QvBindUdpPair(QvStreamSession* st, QvReceiver** first, QvReceiver** second, uint16_t* basePort) {
    *first = *second = nullptr;
    // Ephemeral ports until an even one whose neighbour two above is free too.
    for (int attempt = 0; attempt < 64; ++attempt) {
        QvReceiver* a = nullptr;
        if (HI_CLIENT_TRANS_UDPRecv_Create(&a, 0, st->mediaCallback, st) != 0) return -13;
        const uint16_t p = a->port;
        if (p % 2 != 0 || p > 65533) {
            HI_CLIENT_TRANS_Recv_Destroy(a);
            continue;
        }
        QvReceiver* b = nullptr;
        if (HI_CLIENT_TRANS_UDPRecv_Create(&b, static_cast<uint16_t>(p + 2), st->mediaCallback, st) != 0) {
            HI_CLIENT_TRANS_Recv_Destroy(a);
            continue;
        }
        QvFillReceiver(a, st);
        QvFillReceiver(b, st);
        *first = a;
        *second = b;
        *basePort = p;
        return 0;
    }
    QvLog("HI_CLIENT_TRANS_UDPRecv_Create erro\n");
    return -13;
}
