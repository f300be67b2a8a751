#pragma once
// Records of the camera client and the routines its source units share.
#include <array>
#include <atomic>
#include <bitset>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/WorkerThread.h"
#include <vector>

#include "device/libnetlivec/live_client/QvNetClient.h"
#include "device/libnetlivec/live_client/RtpRoute.h"
#include "device/libnetlivec/live_client/RtpVideoDepacketizer.h"
#include "device/libnetlivec/live_client/RtspKeepAlive.h"

constexpr size_t kQvBufferSize = 4096;
constexpr uint32_t kQvHeaderSize = 88;
constexpr uint32_t kQvMaxPayload = 4008;

struct QvDevSession {
    char host[256];
    uint16_t port;
    uint16_t rtspPort;
    char user[64];
    char password[64];
    uint32_t connectionMode;
    uint32_t streamProtocol;
    uint32_t transport;
    uint32_t reserved;
    int commandTimeoutMs;
    int receiveTimeoutMs;
    uint32_t interleave;
    int commandSocket;
    uint8_t request[kQvBufferSize];
    uint8_t reply[kQvBufferSize];
    std::mutex talkLock;       // held by each send on the talk socket (the capture thread)
    std::mutex talkCloseLock;  // held by whoever closes or replaces the talk socket
    std::atomic<int> talkSocket;
    uint16_t talkSequence;
    QvEventFunc eventCallback;
    void* eventUser;
    QvDevSession* self;
};

// What a standard RTSP server's description says about the media of one stream.
struct RtspMediaMap {
    // Payload types the description announces: 1 video, 2 audio, 0 not announced (the fixed
    // table of the camera protocol decides).
    std::array<uint8_t, 128> kind{};
    int videoPayloadType = -1;  // rebuilt into access units; -1 when the video is no H.264/H.265
    bool h265 = false;
    std::vector<std::string> parameterSets;  // of the description, raw NAL units
};

struct QvStreamSession {
    // Tracks left without channels: their SETUP answer named another track's.
    int droppedTracks = 0;
    uint32_t channel;
    uint32_t streamKind;
    uint32_t streamId;
    uint32_t running;
    int socket;
    int secondSocket;
    char sessionText[128];  // the session id the server gave, as sent back
    char response[kQvBufferSize];
    char request[kQvBufferSize];
    uint32_t cseq;
    QvMediaDesc desc;
    QvMediaFunc mediaCallback;
    void* mediaUser;
    QvStreamEventFunc eventCallback;
    void* eventUser;
    uint32_t videoState;
    uint32_t audioState;
    uint32_t dataState;
    QvReceiver* firstReceiver;
    QvReceiver* secondReceiver;
    QvDevSession* owner;
    // Bytes that came behind the last answer on the stream connection: media for the receiver.
    std::string surplus;
    // Media frames that came before an answer (a server may send them at any time).
    std::string early;
    // Standard RTP (RTSP runs): honour the full RTP header and rebuild video frames.
    bool standardRtp;
    RtspMediaMap media;
    // Which channel or receiver carries which track, and what each track's payload types are.
    RtpRoutes routes = RtpFixedRoutes();
    QvStreamAudio audio;  // what the description announces (RTSP runs)
    // The keeping alive of an RTSP session, handed to the receive thread that sends it.
    std::unique_ptr<RtspKeepAlive> keepAlive;
};

struct QvReceiver {
    bool hasThread;
    std::unique_ptr<kv::WorkerThread> thread;
    // Destroyed from a callback on its own thread: the thread frees the record when it ends.
    bool freeOnExit;
    uint16_t port;
    int socket;
    bool ownsSocket;
    std::atomic<uint64_t> packetCount;
    std::atomic<uint64_t> byteCount;
    uint32_t channel;
    uint32_t streamKind;
    QvMediaDesc desc;
    QvMediaFunc mediaCallback;
    QvStreamEventFunc eventCallback;
    QvEventFunc endCallback;
    void* endUser;
    void* mediaUser;
    void* eventUser;
    std::atomic<uint32_t> state;  // 0 stopped, 1 paused, 2 running
    uint32_t udp;
    int receiveTimeoutMs;
    uint32_t framing;
    QvStreamSession* owner;
    std::string initial;  // bytes already read from the connection before the receiver started
    bool standardRtp;
    RtspMediaMap media;
    RtpRoutes routes = RtpFixedRoutes();
    RtpVideoDepacketizer depacketizer;
    std::atomic<uint32_t> resyncCount;
    // Packets dropped: on an interleaved channel no set-up asked for, and of a payload type that
    // neither the set-up announced nor is one of the camera's event types.
    std::atomic<uint64_t> unsetChannelDrops;
    std::atomic<uint64_t> unknownTypeDrops;
    // Interleaved channels no set-up asked for that the log has named already.
    std::bitset<256> loggedChannels;
    // Sends the session's keepalives; for a UDP receiver also the connection whose answers it
    // drains.
    std::unique_ptr<RtspKeepAlive> keepAlive;
};

// Debug texts of the client go to the standard output; never pass a password to it.
void QvLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receivers.
int HI_CLIENT_TRANS_UDPRecv_Create(QvReceiver** out, uint16_t port, QvMediaFunc mediaCallback,
                                   QvStreamSession* owner);
int HI_CLIENT_TRANS_TCPRecv_Create(QvReceiver** out, int socket, QvMediaFunc mediaCallback,
                                   QvStreamEventFunc eventCallback, QvStreamSession* owner);
int HI_CLIENT_TRANS_Recv_Start(QvReceiver* receiver);
int HI_CLIENT_TRANS_Recv_Destroy(QvReceiver* receiver);
// Payload length and mask of the packet at p (avail bytes present); 0, or -1 for an unknown
// framing, a damaged header or a length that the bytes at hand cannot hold.
int HI_CLIENT_TRANS_GetStreamInfo(uint32_t framing, const uint8_t* p, size_t avail, uint32_t* payloadLength,
                                  uint32_t* mask);
uint32_t QvClassifyPayloadType(uint32_t payloadType);
// Fills a receiver from its stream (callbacks, description, framing, time-out, owner).
void QvFillReceiver(QvReceiver* receiver, QvStreamSession* stream);
// Binds a UDP receiver on an even port p whose p+2 is free as well, for a request that names them.
int QvBindUdpPair(QvStreamSession* stream, QvReceiver** first, QvReceiver** second, uint16_t* basePort);

// Stream runs.
int HI_LIVE_CLIENT_HTTPProcPlay(QvStreamSession* stream, uint32_t mediaMask);
int HI_HTTP_SendPlayReq(QvStreamSession* stream, uint32_t mediaMask, uint16_t udpBasePort);
int HI_LIVE_CLIENT_ReadProtocalMsg(int socket, char* buffer, size_t capacity, std::string* surplus);
int HI_HTTP_HandlePlayReply(QvStreamSession* stream);
int HI_LIVE_CLIENT_Connect(const char* host, uint16_t port, int* outSocket, int timeoutMs);
int HI_CLIENT_RTSPProcPlay(QvStreamSession* stream, uint32_t mediaMask);
int HI_CLIENT_RTSPOverHttpProcPlay(QvStreamSession* stream, uint32_t mediaMask);
int QvStartTcpReceiver(QvStreamSession* stream);

// Base64 (standard alphabet, '=' padding). Encode returns the characters written (no zero).
size_t QvBase64Encode(const uint8_t* data, size_t length, char* out, size_t capacity);
size_t QvBase64Decode(const char* text, size_t length, uint8_t* out, size_t capacity);

// Shared helpers.
int SendAndReadData(QvDevSession* session, const uint8_t* request, uint32_t requestLength, uint8_t* reply,
                    uint32_t* replyLength, uint32_t capacity);
int QvParseStatusLine(const char* answer, int* status);
void QvCopyText(char* dst, size_t size, const char* src);
