// Two-way audio: the "call_invite" / "call_ack" exchange, then interleaved RTP audio frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/libnetlivec/live_client/NetSocket.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"

namespace {

constexpr uint32_t kMaxFrame = 324;
constexpr size_t kMaxTalkText = 511;

struct TalkSettings {
    std::mutex lock;
    std::string user = "ipcam";
    std::string password = "k81960";
};

TalkSettings& Talk() {
    static TalkSettings settings;
    return settings;
}

const char* CodecName(uint32_t codec) {
    switch (codec) {
        case 1:
            return "g711a";
        case 4:
            return "g726";
        case 5:
        case 6:
            return "amr";
        default:
            return "xxx";
    }
}

uint8_t PayloadTypeFor(uint32_t codec) {
    switch (codec) {
        case 4:
            return 97;
        case 5:
        case 6:
            return 3;
        default:
            return 127;
    }
}

// Reads the invite's answer: up to the empty line after its headers, at most 511 bytes, before
// the call's deadline.
bool ReadTalkAnswer(int fd, char* text, size_t capacity, NetDeadline deadline) {
    size_t got = 0;
    text[0] = '\0';
    while (got + 1 < capacity) {
        const long n = NetRecvSome(fd, text + got, capacity - 1 - got, deadline);
        if (n <= 0) return got > 0;
        got += static_cast<size_t>(n);
        text[got] = '\0';
        if (strstr(text, "\r\n\r\n")) return true;
    }
    return true;
}

bool FieldNumber(const char* text, const char* name, long* value) {
    const char* p = strstr(text, name);
    if (!p) return false;
    p += strlen(name);
    char* end = nullptr;
    *value = strtol(p, &end, 10);
    return end != p;
}

// Closing runs beside a capture thread that may be waiting to send on the call: the socket is
// shut down first, which ends that wait at once, and only then closed under the send lock.
// Every close or replacement of the talk socket holds talkCloseLock, so the number read here
// cannot be reused meanwhile.
void CloseTalk(QvDevSession* s) {
    std::lock_guard<std::mutex> closing(s->talkCloseLock);
    const int fd = s->talkSocket.load();
    if (fd < 0) return;
    NetShutdownSocket(fd);
    std::lock_guard<std::mutex> guard(s->talkLock);
    int closed = fd;
    NetCloseSocket(&closed);
    s->talkSocket.store(-1);
}

}  // namespace

void QV_NET_SetTalkCredentials(const char* user, const char* password) {
    std::lock_guard<std::mutex> guard(Talk().lock);
    Talk().user = user ? user : "";
    Talk().password = password ? password : "";
}

int QV_NET_TalkStop(QvDevSession* session) {
    if (!session) return -19;
    CloseTalk(session);
    return 0;
}

int QV_NET_TalkStart(QvDevSession* s) {
    if (!s) return -19;
    CloseTalk(s);  // a new call never leaves the previous connection open
    std::string user, password;
    {
        std::lock_guard<std::mutex> guard(Talk().lock);
        user = Talk().user;
        password = Talk().password;
    }
    int fd = -1;
    if (NetConnectHost(s->host, s->port, &fd, s->commandTimeoutMs) != 0) return -1;
    // The talk wait bounds the whole call set-up: invite, answer and acknowledgement.
    const NetDeadline deadline = NetDeadlineIn(QV_NET_GetTimings().talkWaitMs);

    char ability[64];
    snprintf(ability, sizeof ability, "%s %d %d %d", CodecName(1), 64000, 8000, 1);
    char body[256];
    snprintf(
        body, sizeof body,
        "Audio-Channel: %d\r\nAEnc-Ability: %s\r\nTransport-Ability: udp RTP/tcp RTP\r\nAudio-Port: %d\r\n",
        11, ability, 1200);
    char text[kMaxTalkText + 1];
    int n = snprintf(
        text, sizeof text,
        "POST http://%s:%u/%s HTTP/1.1\r\nUser-Agent: hisilicon-Client\r\n"
        "Content-Type: application/octet-stream\r\nContent-Length: %d\r\nAuthorization: %s %s\r\n\r\n%s",
        s->host, s->port, "call_invite", static_cast<int>(strlen(body)), user.c_str(), password.c_str(),
        body);
    // A text that does not fit would go out cut, with a wrong Content-Length: refuse it.
    if (n < 0 || static_cast<size_t>(n) > kMaxTalkText ||
        NetSendAll(fd, text, static_cast<size_t>(n), deadline) != 0) {
        NetCloseSocket(&fd);
        return -1;
    }
    char answer[kMaxTalkText + 1];
    int status = 0;
    long sessionId = 0, audioPort = 0, a1 = 0, a2 = 0, a3 = 0;
    char codec[6] = {};
    char transport[4] = {};
    bool ok = ReadTalkAnswer(fd, answer, sizeof answer, deadline) &&
              sscanf(answer, "HTTP/1.1 %d ", &status) == 1 && status == 200 &&
              FieldNumber(answer, "Session-ID: ", &sessionId);
    if (ok) {
        const char* f = strstr(answer, "AEnc-Format: ");
        ok = f && sscanf(f + 13, "%5s %ld %ld %ld", codec, &a1, &a2, &a3) == 4;
    }
    if (ok) {
        const char* t = strstr(answer, "Transport-Type: ");
        ok = t && sscanf(t + 16, "%3s", transport) == 1 && FieldNumber(answer, "Audio-Port: ", &audioPort);
    }
    if (!ok) {
        NetCloseSocket(&fd);
        return -1;
    }
    char ackBody[64];
    snprintf(ackBody, sizeof ackBody, "%s : %ld%s%s", "Session-ID", sessionId, "\r\n", "\r\n");
    n = snprintf(text, sizeof text,
                 "POST http://%s:%u/%s HTTP/1.1\r\nUser-Agent: hisilicon-Client\r\n"
                 "Content-Type: application/octet-stream\r\nAuthorization: %s %s\r\n\r\n%s",
                 s->host, s->port, "call_ack", user.c_str(), password.c_str(), ackBody);
    if (n < 0 || static_cast<size_t>(n) > kMaxTalkText ||
        NetSendAll(fd, text, static_cast<size_t>(n), deadline) != 0) {
        NetCloseSocket(&fd);
        return -1;
    }
    std::lock_guard<std::mutex> closing(s->talkCloseLock);
    std::lock_guard<std::mutex> guard(s->talkLock);
    int previous = s->talkSocket.exchange(fd);  // a call started meanwhile is replaced
    NetCloseSocket(&previous);
    s->talkSequence = 0;
    return 0;
}

int QV_NET_TalkSendAudio(QvDevSession* s, const uint8_t* frame, uint32_t length, uint32_t timestampLow,
                         uint32_t timestampHigh) {
    if (!s) return -19;
    if (!frame || length > kMaxFrame) return -1;
    uint8_t packet[16 + kMaxFrame];
    const uint16_t field = static_cast<uint16_t>(length + 12);
    const uint64_t capture = (static_cast<uint64_t>(timestampHigh) << 32) | timestampLow;
    const uint32_t ts = static_cast<uint32_t>(capture / 1000);
    packet[0] = '$';
    packet[1] = 0;
    packet[2] = static_cast<uint8_t>(field >> 8);
    packet[3] = static_cast<uint8_t>(field);
    packet[4] = 0x80;
    packet[5] = PayloadTypeFor(1);
    packet[8] = static_cast<uint8_t>(ts >> 24);
    packet[9] = static_cast<uint8_t>(ts >> 16);
    packet[10] = static_cast<uint8_t>(ts >> 8);
    packet[11] = static_cast<uint8_t>(ts);
    memset(packet + 12, 0, 4);
    memcpy(packet + 16, frame, length);
    std::lock_guard<std::mutex> guard(s->talkLock);
    const int fd = s->talkSocket.load();
    if (fd < 0) return -1;
    packet[6] = static_cast<uint8_t>(s->talkSequence >> 8);
    packet[7] = static_cast<uint8_t>(s->talkSequence);
    return QV_NET_SendTimed(fd, packet, length + 16, QV_NET_GetTimings().talkWaitMs) == 0 ? 0 : -1;
}
