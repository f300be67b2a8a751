#pragma once
// The embedded camera client: device sessions, qvnet01 commands, live streams and talk.
// Plain functions over heap records; every call answers 0 or a negative code, nothing throws.
#include <cstddef>
#include <cstdint>

struct QvDevSession;
struct QvStreamSession;
struct QvReceiver;

// Result codes shared by every call of the client.
enum QvNetResult : int {
    QV_OK = 0,
    QV_ERR_GENERIC = -1,
    QV_ERR_ADDRESS = -2,
    QV_ERR_COMMAND = -5,
    QV_ERR_CONNECT = -12,
    QV_ERR_PROTO_IO = -13,
    QV_ERR_LENGTH = -15,
    QV_ERR_STATUS = -18,
    QV_ERR_ARG = -19,
    QV_ERR_NOMEM = -21,
    QV_ERR_PROTOCOL = -22,
    QV_ERR_STATUS_LINE = -23,
    QV_ERR_CSEQ_ABSENT = -24,
    QV_ERR_CSEQ = -25,
    QV_ERR_SESSION_ABSENT = -26,
    QV_ERR_SESSION = -27,
    QV_ERR_TRANSPORT_ABSENT = -28,
    QV_ERR_TRANSPORT = -29,
    QV_ERR_VIDEO_ABSENT = -30,
    QV_ERR_VIDEO = -31,
    QV_ERR_VIDEO_CODEC = -32,
    QV_ERR_AUDIO_ABSENT = -33,
    QV_ERR_AUDIO = -34,
    QV_ERR_THREAD = -35,
    QV_ERR_AUDIO_FORMAT = -36,
    QV_ERR_UNAUTHORIZED_STATUS = -44,
    QV_ERR_RANGE_STATUS = -45,
    QV_ERR_SEND = -48,
    QV_ERR_REFUSED = -49,
};

// Session events reported through the session's event callback.
enum : int { QV_EVENT_CONNECTING = 0, QV_EVENT_FAILED = 1, QV_EVENT_STREAM_STARTED = 2 };
// End reasons of a receiver, reported through the same callback with the stream as handle.
enum : int { QV_END_ERROR = 3, QV_END_STOPPED = 4 };
// Media mask bits.
enum : uint32_t { QV_MEDIA_VIDEO = 1, QV_MEDIA_AUDIO = 2, QV_MEDIA_LOST = 0x100 };
// Stream protocols and transports chosen at login.
enum : uint32_t { QV_PROTO_RTSP_OVER_HTTP = 0, QV_PROTO_RTSP = 1, QV_PROTO_HTTP_LIVE = 2 };
enum : uint32_t { QV_TRANSPORT_TCP = 0, QV_TRANSPORT_UDP = 1 };

// The seven words that describe a stream's media.
struct QvMediaDesc {
    uint32_t videoCodec;  // 4 H.264, 5 H.265, 1 MJPEG, 0 ...
    uint32_t width;
    uint32_t height;
    uint32_t audioCodec;
    uint32_t sampleRateCode;
    uint32_t sampleSizeCode;
    uint32_t channelCode;
};

// The sound a standard RTSP server's description announces for its first audio media. A camera's
// own live answer announces none this way: its codec word stays in the media description.
enum : uint32_t {
    QV_AUDIO_UNANNOUNCED = 0,  // no audio media described
    QV_AUDIO_ALAW = 1,
    QV_AUDIO_MULAW = 2,
    QV_AUDIO_AAC = 3,    // MPEG-4 AAC in AAC-hbr packets (13-bit AU sizes, 3-bit indices)
    QV_AUDIO_OTHER = 4,  // described, but none of the above
};
struct QvStreamAudio {
    uint32_t codec;
    uint32_t sampleRate;  // the rtpmap's clock rate
    uint32_t channels;
    uint32_t configLength;  // AAC: the AudioSpecificConfig of the fmtp's "config"
    uint8_t config[16];
};

// (handle, event, user, parameter): session events and receiver end notices.
using QvEventFunc = int (*)(void* handle, int event, void* user, void* param);
// (stream, mask 1/2 or 0x100, payload, length, RTP timestamp, 0, media description, user).
using QvMediaFunc = int (*)(QvStreamSession* stream, uint32_t mask, const uint8_t* payload, uint32_t length,
                            uint32_t timestamp, uint32_t reserved, const QvMediaDesc* desc, void* user);
// (stream, mask 4..128 or 255, payload, length, RTP timestamp, 0, user).
using QvStreamEventFunc = int (*)(QvStreamSession* stream, uint32_t mask, const uint8_t* payload,
                                  uint32_t length, uint32_t timestamp, uint32_t reserved, void* user);

// ---- Settings of the client (process-wide) ----
// The password used when a login gives none; shipped as "qelvo". Never printed.
void QV_NET_SetDefaultPassword(const char* password);
// The talk call's own user and password; shipped as "ipcam" / "k81960". Never printed.
void QV_NET_SetTalkCredentials(const char* user, const char* password);

// Waits of the protocol exchanges, in milliseconds. Tests scale them down.
struct QvNetTimings {
    int protocolWaitMs = 5000;  // each wait of a stream set-up exchange
    int talkWaitMs = 10000;     // each wait of the talk call
    int idleReceiveMs = 3000;   // receiver wait step when the receive time-out is negative
    // An RTSP session is kept alive at this share of the time-out its server named.
    int keepAlivePercent = 50;
};
void QV_NET_SetTimings(const QvNetTimings& timings);
QvNetTimings QV_NET_GetTimings();

// ---- Sessions ----
int QV_NET_Init();
int QV_NET_DeInit();
int QV_NET_Login(QvDevSession** outSession, const char* user, const char* password, const char* host,
                 uint16_t port, uint32_t connectionMode, uint32_t streamProtocol, uint32_t transport,
                 uint32_t reserved, int timeoutMs, QvEventFunc eventCallback, uint8_t* replyBuffer,
                 void* eventUser);
int QV_NET_Logout(QvDevSession* session);
// Port of the RTSP run (554 unless changed, e.g. for a server on a free port).
int QV_NET_SetRtspPort(QvDevSession* session, uint16_t port);

// ---- Streams ----
int QV_NET_StartStream(QvStreamSession** outStream, QvDevSession* session, uint32_t channel,
                       uint32_t mediaMask, uint32_t streamKind, QvMediaDesc* outDesc,
                       QvMediaFunc mediaCallback, QvStreamEventFunc eventCallback, void* user);
int QV_NET_StopStream(QvStreamSession* stream);
int Net_Media_Stop(QvStreamSession* stream);

// ---- qvnet01 commands ----
int QV_NET_PtzControl(QvDevSession* session, uint32_t channel, uint32_t command, uint32_t value);
int QV_NET_SetConfig(QvDevSession* session, uint32_t command, const void* data, uint32_t size);
int QV_NET_GetConfig(QvDevSession* session, uint32_t command, void* buffer, uint32_t* size);
int QV_NET_SendCommand(uint32_t command, const void* payload, uint32_t payloadSize, void* reply,
                       uint32_t* replySize, QvDevSession* session);

int LIVE_CLIENT_NotifyPlayer(QvEventFunc callback, void* user, void* handle, int event, void* param);

// ---- Talk ----
int QV_NET_TalkStart(QvDevSession* session);
int QV_NET_TalkSendAudio(QvDevSession* session, const uint8_t* frame, uint32_t length, uint32_t timestampLow,
                         uint32_t timestampHigh);
// Ends the talk call and closes its connection.
int QV_NET_TalkStop(QvDevSession* session);

// ---- Read-outs for callers and tests ----
uint32_t QV_NET_StreamId(const QvStreamSession* stream);
const QvMediaDesc* QV_NET_StreamDesc(const QvStreamSession* stream);
// Fixed once the stream is set up; null for a null stream.
const QvStreamAudio* QV_NET_StreamAudio(const QvStreamSession* stream);
// Tracks set up but left out because their SETUP answer named another track's channels; fixed
// once the stream is set up, 0 for a null stream.
int QV_NET_StreamDroppedTracks(const QvStreamSession* stream);
uint32_t QV_NET_SessionInterleave(const QvDevSession* session);
