// Device sessions, stream start and stop, and the qvnet01 command exchange.
#include <cstdio>
#include <cstring>
#include <new>

#include "device/libnetlivec/live_client/NetSocket.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"

namespace {

// Process-wide settings: the password a login falls back to and the exchange waits. The lock
// guards both; setters, QV_NET_GetTimings and QV_NET_Login take it before touching them.
struct ClientSettings {
    std::mutex lock;
    std::string defaultPassword = "qelvo";
    QvNetTimings timings;
};

// A function-local static is built on first use, and C++ makes that first construction
// thread-safe, so calls before QV_NET_Init work too.
ClientSettings& Settings() {
    static ClientSettings settings;
    return settings;
}

// Serialises QvLog so that lines written by receive threads and callers are not interleaved
// mid-line.
std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}

// Little-endian. For example, 0x01020304 is stored as 04 03 02 01.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The top byte is widened to uint32_t before the 24-bit shift because a byte promoted to int and
// shifted by 24 can reach the sign bit.
uint32_t GetU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Eight bytes, the terminating zero included; both the request header and every answer must start
// with all eight.
const char kMagic[8] = {'q', 'v', 'n', 'e', 't', '0', '1', '\0'};

// One exchange; *refused is set when the camera answered in qvnet01 with a non-zero result.
int SendCommandChecked(uint32_t command, const void* payload, uint32_t payloadSize, void* reply,
                       uint32_t* replySize, QvDevSession* session, bool* refused) {
    if (refused) *refused = false;
    memset(session->request, 0, sizeof session->request);
    memset(session->reply, 0, sizeof session->reply);
    // Header layout: magic 0..7, total length 8, command 12, two zero words 16 and 20, user
    // 24..55, password 56..87, then the payload from byte 88 (kQvHeaderSize).
    uint8_t* h = session->request;
    memcpy(h, kMagic, 8);
    uint32_t total = kQvHeaderSize;
    PutU32(h + 12, command);
    PutU32(h + 16, 0);
    PutU32(h + 20, 0);
    // Names longer than the 32-byte fields are cut; the buffer was cleared, so short ones are padded.
    memcpy(h + 24, session->user, strnlen(session->user, 32));
    memcpy(h + 56, session->password, strnlen(session->password, 32));
    // A payload outside 1..kQvMaxPayload is left out silently and the request goes as a bare
    // 88-byte header. 88 + 4008 is exactly the 4096-byte buffer.
    if (payload && payloadSize >= 1 && payloadSize <= kQvMaxPayload) {
        memcpy(h + kQvHeaderSize, payload, payloadSize);
        total += payloadSize;
    }
    // The length word is written last because it must count the payload just appended.
    PutU32(h + 8, total);
    uint32_t replyLength = 0;
    int r = SendAndReadData(session, session->request, total, session->reply, &replyLength, kQvBufferSize);
    if (r != 0) {
        QvLog("cmd=%u SendAndReadData erro:%d\n", command, r);
        return r;
    }
    const uint8_t* a = session->reply;
    uint32_t length = GetU32(a + 8);
    // SendAndReadData already checked the magic and the bound against the capacity. This second
    // check also rejects a length of exactly 4096, so that size below stays under kQvMaxPayload +
    // 1.
    if (memcmp(a, kMagic, 8) != 0 || length < kQvHeaderSize || length >= kQvBufferSize) return -5;
    // The word at offset 20 is the camera's result. Non-zero means the camera answered in valid
    // qvnet01 but refused, which the login tells apart from a broken answer.
    if (GetU32(a + 20) != 0) {
        if (refused) *refused = true;
        return -5;
    }
    // *replySize is in/out: the room on entry and the full payload size on return, even when less
    // was copied. For example, a 200-byte payload with 151 bytes of room copies 151 and reports
    // 200.
    uint32_t size = length - kQvHeaderSize;
    if (reply && replySize) {
        uint32_t room = *replySize;
        *replySize = size;
        memcpy(reply, a + kQvHeaderSize, size < room ? size : room);
    } else if (replySize) {
        *replySize = size;
    }
    return 0;
}

// The caller's buffer is both the request payload (its first *size bytes are sent) and the reply
// target. Mode 2 sessions answer 0 without contacting the camera or changing *size.
int GetConfigChecked(QvDevSession* session, uint32_t command, void* buffer, uint32_t* size, bool* refused) {
    if (!session) return -1;
    if (session->connectionMode == 2) return 0;
    uint32_t room = size ? *size : 0;
    return SendCommandChecked(command, buffer, room, buffer, size, session, refused);
}

// The request buffer still holds the password copied at offset 56, so it is cleared along with the
// password field before the record is freed.
void WipeAndFree(QvDevSession* session) {
    memset(session->password, 0, sizeof session->password);
    memset(session->request, 0, sizeof session->request);
    delete session;
}

}  // namespace

// Flushes each message so the output appears at once, even when the process ends abruptly.
void QvLog(const char* format, ...) {
    std::lock_guard<std::mutex> guard(LogLock());
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fflush(stdout);
}

// Copies at most size-1 bytes and zero-fills the rest, so dst is always terminated. A null src
// gives an empty text. For example, "admin" into 4 bytes gives "adm".
void QvCopyText(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memcpy(dst, src, n);
    memset(dst + n, 0, size - n);
}

// A null password is stored as an empty one. A login without its own password then sends an empty
// password field.
void QV_NET_SetDefaultPassword(const char* password) {
    std::lock_guard<std::mutex> guard(Settings().lock);
    Settings().defaultPassword = password ? password : "";
}

void QV_NET_SetTimings(const QvNetTimings& timings) {
    std::lock_guard<std::mutex> guard(Settings().lock);
    Settings().timings = timings;
}

QvNetTimings QV_NET_GetTimings() {
    std::lock_guard<std::mutex> guard(Settings().lock);
    return Settings().timings;
}

// Sockets need no start-up on this system; the calls stay for their callers' symmetry.
int QV_NET_Init() {
    return 0;
}
int QV_NET_DeInit() {
    return 0;
}

// Answers -19 without a callback; otherwise it returns whatever the callback returns.
int LIVE_CLIENT_NotifyPlayer(QvEventFunc callback, void* user, void* handle, int event, void* param) {
    if (!callback) {
        QvLog("LIVE_CLIENT_NotifyPlayer erro:%d\n", event);
        return -19;
    }
    return callback(handle, event, user, param);
}

// Each exchange opens its own connection and closes it on every path. The deadline starts before
// the connect, so connecting time counts against the same command time-out.
int SendAndReadData(QvDevSession* session, const uint8_t* request, uint32_t requestLength, uint8_t* reply,
                    uint32_t* replyLength, uint32_t capacity) {
    if (!session || !request || requestLength < 1) return -1;
    // The command time-out bounds the whole exchange, however the camera paces its bytes.
    const NetDeadline deadline = NetDeadlineIn(session->commandTimeoutMs);
    int fd = -1;
    int r = QV_NET_ConnectTimed(session->host, session->port, &fd, session->commandTimeoutMs);
    if (r != 0) return r;
    if (NetSendAll(fd, request, requestLength, deadline) != 0) {
        NetCloseSocket(&fd);
        return -5;
    }
    memset(reply, 0, capacity);
    // The first 12 bytes carry the magic and the total length. For example, a total of 300 means
    // 288 more bytes are read next.
    if (capacity < 12 || NetRecvExact(fd, reply, 12, deadline) != 0) {
        NetCloseSocket(&fd);
        return -5;
    }
    const uint32_t total = GetU32(reply + 8);
    // The total is checked against the capacity before anything past byte 12 is read, so a claimed
    // length can never overrun the reply buffer.
    if (memcmp(reply, kMagic, 8) != 0 || total < kQvHeaderSize || total > capacity) {
        QvLog("packetlen erro: %u\n", total);
        NetCloseSocket(&fd);
        return -5;
    }
    if (NetRecvExact(fd, reply + 12, total - 12, deadline) != 0) {
        NetCloseSocket(&fd);
        return -5;
    }
    *replyLength = total;
    NetCloseSocket(&fd);
    return 0;
}

int QV_NET_SendCommand(uint32_t command, const void* payload, uint32_t payloadSize, void* reply,
                       uint32_t* replySize, QvDevSession* session) {
    if (!session) return -1;
    return SendCommandChecked(command, payload, payloadSize, reply, replySize, session, nullptr);
}

// The 16-byte payload is its own size, the channel, then the value written twice. Mode 2 sessions
// skip it.
int QV_NET_PtzControl(QvDevSession* session, uint32_t channel, uint32_t command, uint32_t value) {
    if (!session) return -1;
    if (session->connectionMode == 2) return 0;
    uint8_t payload[16];
    PutU32(payload, 16);
    PutU32(payload + 4, channel);
    PutU32(payload + 8, value);
    PutU32(payload + 12, value);
    return QV_NET_SendCommand(command, payload, sizeof payload, nullptr, nullptr, session);
}

int QV_NET_SetConfig(QvDevSession* session, uint32_t command, const void* data, uint32_t size) {
    if (!session) return -1;
    if (session->connectionMode == 2) return 0;
    return QV_NET_SendCommand(command, data, size, nullptr, nullptr, session);
}

int QV_NET_GetConfig(QvDevSession* session, uint32_t command, void* buffer, uint32_t* size) {
    return GetConfigChecked(session, command, buffer, size, nullptr);
}

// *outSession is cleared first so that every failure leaves it null. The connecting event is sent
// even before the argument check, so a -2 return still follows it.
int QV_NET_Login(QvDevSession** outSession, const char* user, const char* password, const char* host,
                 uint16_t port, uint32_t connectionMode, uint32_t streamProtocol, uint32_t transport,
                 uint32_t reserved, int timeoutMs, QvEventFunc eventCallback, uint8_t* replyBuffer,
                 void* eventUser) {
    if (outSession) *outSession = nullptr;
    if (!outSession) return -1;
    LIVE_CLIENT_NotifyPlayer(eventCallback, eventUser, nullptr, QV_EVENT_CONNECTING, nullptr);
    // The probe may wait up to 600000 ms, but the stored command time-out is capped at 60000.
    // Anything outside either range becomes 5000.
    const int testWait = (timeoutMs >= 1 && timeoutMs <= 600000) ? timeoutMs : 5000;
    if (!host || !replyBuffer) return -2;
    int probe = -1;
    // This only checks reachability: the probe socket is closed at once, and each later command
    // opens its own connection.
    if (QV_NET_ConnectTimed(host, port, &probe, testWait) != 0) {
        QvLog("TCP_Connect erro: %s\n", host);
        LIVE_CLIENT_NotifyPlayer(eventCallback, eventUser, nullptr, QV_EVENT_FAILED, nullptr);
        return -12;
    }
    NetCloseSocket(&probe);

    // Value-initialised, so every field not set below starts at zero.
    QvDevSession* s = new (std::nothrow) QvDevSession{};
    if (!s) return -21;
    QvCopyText(s->user, sizeof s->user, (user && *user) ? user : "admin");
    if (password && *password) {
        QvCopyText(s->password, sizeof s->password, password);
    } else {
        std::lock_guard<std::mutex> guard(Settings().lock);
        QvCopyText(s->password, sizeof s->password, Settings().defaultPassword.c_str());
    }
    QvCopyText(s->host, sizeof s->host, host);
    s->port = port;
    s->rtspPort = 554;
    s->connectionMode = connectionMode;
    s->streamProtocol = streamProtocol;
    s->transport = transport;
    s->reserved = reserved;
    s->commandTimeoutMs = (timeoutMs >= 1 && timeoutMs <= 60000) ? timeoutMs : 5000;
    s->receiveTimeoutMs = 5000;
    s->interleave = 3;
    s->commandSocket = -1;
    s->talkSocket = -1;
    s->eventCallback = eventCallback;
    s->eventUser = eventUser;
    s->self = s;
    *outSession = s;
    // Mode 2 makes no camera contact: the session is returned without checking the user or
    // password.
    if (connectionMode == 2) return 0;

    uint32_t size = 151;
    bool refused = false;
    // The verification asks for up to 151 bytes into replyBuffer. A valid empty answer or a
    // refusal means -49, and any other failure means -12; in both cases the session is wiped and
    // freed.
    int r = GetConfigChecked(s, 0x1000001E, replyBuffer, &size, &refused);
    if ((r == 0 && size == 0) || refused) {
        // An empty verification payload or a qvnet01 refusal: wrong user or password.
        QvLog("TCP_Connect erro: %s\n", host);
        LIVE_CLIENT_NotifyPlayer(eventCallback, eventUser, nullptr, QV_EVENT_FAILED, nullptr);
        WipeAndFree(s);
        *outSession = nullptr;
        return -49;
    }
    // An answer that is not a valid qvnet01 reply is no camera's acceptance: whatever answered
    // the port, the login check failed.
    if (r != 0) {
        LIVE_CLIENT_NotifyPlayer(eventCallback, eventUser, nullptr, QV_EVENT_FAILED, nullptr);
        WipeAndFree(s);
        *outSession = nullptr;
        return -12;
    }
    return 0;
}

// The talk call is stopped before the record is freed because QV_NET_TalkStop works on this
// session's talk socket and locks.
int QV_NET_Logout(QvDevSession* session) {
    if (!session) return -19;
    NetCloseSocket(&session->commandSocket);
    QV_NET_TalkStop(session);
    WipeAndFree(session);
    return 0;
}

int QV_NET_SetRtspPort(QvDevSession* session, uint16_t port) {
    if (!session || port == 0) return -19;
    session->rtspPort = port;
    return 0;
}

uint32_t QV_NET_StreamId(const QvStreamSession* stream) {
    return stream ? stream->streamId : 0;
}
const QvMediaDesc* QV_NET_StreamDesc(const QvStreamSession* stream) {
    return stream ? &stream->desc : nullptr;
}
int QV_NET_StreamDroppedTracks(const QvStreamSession* stream) {
    return stream ? stream->droppedTracks : 0;
}

const QvStreamAudio* QV_NET_StreamAudio(const QvStreamSession* stream) {
    return stream ? &stream->audio : nullptr;
}
uint32_t QV_NET_SessionInterleave(const QvDevSession* session) {
    return session ? session->interleave : 0;
}

// The stream pointer must have an owner; the caller still frees the record itself.
int Net_Media_Stop(QvStreamSession* stream) {
    if (!stream || !stream->owner) return -19;
    if (stream->running) {
        // Wake the receivers first and join them; only then may the socket number be released.
        // They are told first that this is a stop, so that the shut connection is no loss.
        for (QvReceiver* rc : {stream->firstReceiver, stream->secondReceiver})
            if (rc) rc->state.store(0);
        NetShutdownSocket(stream->socket);
        if (stream->firstReceiver) {
            HI_CLIENT_TRANS_Recv_Destroy(stream->firstReceiver);
            stream->firstReceiver = nullptr;
        }
        if (stream->secondReceiver) {
            HI_CLIENT_TRANS_Recv_Destroy(stream->secondReceiver);
            stream->secondReceiver = nullptr;
        }
        stream->running = 0;
    }
    // Both sockets may hold the same number; closing it twice could close a descriptor reused
    // elsewhere in the meantime.
    if (stream->secondSocket != stream->socket) NetCloseSocket(&stream->secondSocket);
    stream->secondSocket = -1;
    NetCloseSocket(&stream->socket);
    return 0;
}

// Channels must be below 256 and kinds below 11. The stream id is kind + 10 * channel + 11; for
// example, channel 2 and kind 1 give 32.
int QV_NET_StartStream(QvStreamSession** outStream, QvDevSession* session, uint32_t channel,
                       uint32_t mediaMask, uint32_t streamKind, QvMediaDesc* outDesc,
                       QvMediaFunc mediaCallback, QvStreamEventFunc eventCallback, void* user) {
    if (outStream) *outStream = nullptr;
    if (!outStream || !session || channel >= 256 || streamKind >= 11) {
        QvLog("HI_NET_DEV_StartStream fail: para null\n");
        return -19;
    }
    if (mediaMask == 0) {
        QvLog("HI_NET_DEV_StartStream fail: para type erro\n");
        return -19;
    }
    QvStreamSession* st = new (std::nothrow) QvStreamSession{};
    if (!st) {
        QvLog("HI_NET_DEV_StartStream malloc pVsChnSess %d failed\n",
              static_cast<int>(sizeof(QvStreamSession)));
        return -21;
    }
    LIVE_CLIENT_NotifyPlayer(session->eventCallback, session->eventUser, st, QV_EVENT_CONNECTING, nullptr);
    st->channel = channel;
    st->streamKind = streamKind;
    st->streamId = streamKind + 10 * channel + 11;
    st->socket = -1;
    st->secondSocket = -1;
    st->desc = QvMediaDesc{4, 1280, 720, 4, 0, 1, 0};
    st->mediaCallback = mediaCallback;
    st->mediaUser = user;
    st->eventCallback = eventCallback;
    st->eventUser = user;
    st->owner = session;
    // A stream without video or audio makes the session's receive time-out unlimited (-1) when it
    // was 10000 ms or less. This changes the session, so later streams on it inherit the setting.
    if (!(mediaMask & (QV_MEDIA_VIDEO | QV_MEDIA_AUDIO)) && session->receiveTimeoutMs <= 10000) {
        session->receiveTimeoutMs = -1;
    }
    // Mode 2 streams get a record with the default description but no connection and no receivers.
    if (session->connectionMode == 2) {
        *outStream = st;
        return 0;
    }
    // Only RTSP runs use the separate RTSP port; the other runs reuse the device port. A protocol
    // above 2 skips the connect and is refused with -22 below.
    const uint16_t port = session->streamProtocol == QV_PROTO_RTSP ? session->rtspPort : session->port;
    if (session->streamProtocol <= QV_PROTO_HTTP_LIVE &&
        HI_LIVE_CLIENT_Connect(session->host, port, &st->socket, session->commandTimeoutMs) != 0) {
        QvLog("HI_LIVE_CLIENT_Connect erro: %s\n", session->host);
        LIVE_CLIENT_NotifyPlayer(session->eventCallback, session->eventUser, nullptr, QV_EVENT_FAILED,
                                 nullptr);
        delete st;
        return -12;
    }
    int r;
    switch (session->streamProtocol) {
        case QV_PROTO_RTSP_OVER_HTTP:
            r = HI_CLIENT_RTSPOverHttpProcPlay(st, mediaMask);
            break;
        case QV_PROTO_RTSP:
            r = HI_CLIENT_RTSPProcPlay(st, mediaMask);
            break;
        case QV_PROTO_HTTP_LIVE:
            r = HI_LIVE_CLIENT_HTTPProcPlay(st, mediaMask);
            break;
        default:
            LIVE_CLIENT_NotifyPlayer(session->eventCallback, session->eventUser, st, QV_EVENT_FAILED,
                                     nullptr);
            delete st;
            return -22;
    }
    // Net_Media_Stop closes the socket and joins any receivers before the record goes. The failure
    // is reported with the stream still allocated as the handle.
    if (r != 0) {
        Net_Media_Stop(st);
        LIVE_CLIENT_NotifyPlayer(session->eventCallback, session->eventUser, st, QV_EVENT_FAILED, nullptr);
        memset(st->request, 0, sizeof st->request);
        delete st;
        QvLog("HI_LIVE_CLIENT_HTTPProcPlay erro\n");
        return r;
    }
    if (outDesc) *outDesc = st->desc;
    QvLog("QV_NET_StartStream success:%p,%p\n", static_cast<void*>(st), static_cast<void*>(session));
    LIVE_CLIENT_NotifyPlayer(session->eventCallback, session->eventUser, st, QV_EVENT_STREAM_STARTED,
                             &st->desc);
    *outStream = st;
    return 0;
}

// Mode 2 streams never connected, so Net_Media_Stop is skipped for them. The request buffer is
// cleared before the record is freed.
int QV_NET_StopStream(QvStreamSession* stream) {
    if (!stream) return -19;
    if (!stream->owner || stream->owner->connectionMode != 2) Net_Media_Stop(stream);
    memset(stream->request, 0, sizeof stream->request);
    delete stream;
    return 0;
}
