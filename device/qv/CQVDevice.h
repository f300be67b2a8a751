#pragma once
// A QV IP camera (type 10). It logs in and streams through the embedded camera client, shows
// the stream through the family's player library, turns the client's stream and event
// callbacks into stream packets and device messages and, after a lost stream, logs in again
// and restarts the stream on a reconnection thread of its own until it plays again or the
// operator stops it.
//
// Threads: operations run on the caller's thread under the device lock. Stream data and
// events come on the client's receive thread, microphone frames on the player's capture
// thread; both enter the device through its callback token (CDevice::GuardCallback) and take
// no operation lock, so an operation may wait for them to end. A lost stream is only noted on
// the receive thread; the reconnection thread stops it (joining that receive thread) and
// repairs the session, one attempt at a time under the device lock.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "device/CDevice.h"
#include "device/libnetlivec/live_client/QvNetClient.h"
#include "device/qv/CQVSDKApi.h"
#include "platform/Clock.h"
#include "sdk/qvplayer/IQvPlayer.h"

class CQVDevice final : public CDevice {
public:
    static constexpr int kMaxQvChannels = 4;
    static constexpr std::size_t kPacketBufferSize = 1048576;
    static constexpr std::uint32_t kSnapshotCapacity = 7372854;
    static constexpr std::uint32_t kLoginReplySize = 151;
    // Commands of the picture colour panel's block.
    static constexpr std::uint32_t kColourGetCommand = 0x10000007;
    static constexpr std::uint32_t kColourSetCommand = 0x10B;

    // How the family reaches its cameras. The program keeps the defaults (the HTTP livestream
    // request on the control port); RTSP and RTSP over HTTP can be chosen in the settings.
    struct Options {
        std::uint32_t streamProtocol = QV_PROTO_HTTP_LIVE;
        std::uint32_t transport = QV_TRANSPORT_TCP;
        std::uint16_t rtspPort = 554;
        int connectTimeoutMs = 5000;
        // Pause between two reconnection attempts (each attempt also waits up to the connect
        // time-out); tests scale it down.
        std::chrono::milliseconds retryWait{20};
    };
    // The options new devices start with (the family's settings set them at start-up).
    static void SetDefaultOptions(const Options& options);
    static Options DefaultOptions();

    CQVDevice();
    explicit CQVDevice(kv::qv::IQvPlayer& player, const Options& options = DefaultOptions(),
                       kv::Clock& clock = kv::Clock::System());
    ~CQVDevice() override;

    // The record is neither loaded nor saved and keeps no play block (the base's channel
    // readers already refuse channels beyond the channel count).
    void SetPlayExtra(const void* block16) override;

    int Login() override;
    int Logout(int flag) override;
    int ShowPlay(int ch) override;
    int HidePlay(int ch) override;
    int StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) override;
    int StopRealPlayEx(int ch, int flag) override;
    int StopRealPlay(int ch) override;
    int SetStreamType(int ch, int stream) override;
    int ChangeWindow(int ch, kv::SurfaceId window, int displayFlag) override;
    int SetVolume(int ch, std::uint16_t volume) override;
    int SetMute(int ch, int mute) override;
    int OpenSoundVoice(int ch, int on) override;
    int StartPlatformTalk(int ignored, kv::SurfaceId window) override;
    int OpenSound(int ch) override;
    int CloseSound(int ch) override;
    int CapturePicture(int ch, const char* path) override;
    int GetParam(int ch, int type, void* block) override;
    int SetParam(int ch, int type, const void* block) override;
    int SetDefaultParam(int ch, int type) override;
    int PTZControl(int ch, const _stPTZCommand* command) override;
    int StartTalk() override;
    int SetTalkVolume(std::uint16_t volume) override;
    int StopTalk() override;
    int Reboot() override;
    int GetLog(void* buffer) override;
    int ResetParam() override;
    int WaitReply() override;
    void SignalReply() override;
    int GetReplyResult() override;
    int UpdateRequest(int ignored, const void* request) override;
    int UpdateFile(int ignored, const void* pieceHeader, const void* data) override;
    int SetSrcRect(int deviceId, int ch, const kv::DeviceRect* rect, int on) override;
    int GetSrcRect(int deviceId, int ch, kv::DeviceRect* rect) override;
    int ClearAlarm(int deviceId, int ch, const std::uint8_t* mask) override;
    int StartRemoteRecord(int deviceId, int ch, const std::uint8_t* channelAndOn) override;
    int StopRemoteRecord(int deviceId, int ch, const std::uint8_t* channelAndOn) override;
    int ReservedOperation(int a, int b, int c, int d, int e) override;
    int StartSdkRecord(int ignored, int ch, const char* filePath, int ignored2) override;
    int StopSdkRecord(int ignored, int ch) override;

    // The family's added operations (callers check the type code 10 first).
    int SetConfig(int ignored, std::uint32_t command, int ignored2, const void* data, std::uint32_t size);
    int GetConfig(int ignored, std::uint32_t command, int ignored2, void* buffer, std::uint32_t size,
                  std::uint32_t* sizeOut);
    int ThirdOperation();

    // Callbacks as registered with the camera client and the player; their user value is the
    // device's callback token.
    static int OnStreamData(QvStreamSession* stream, std::uint32_t kind, const std::uint8_t* payload,
                            std::uint32_t length, std::uint32_t timestamp, std::uint32_t reserved,
                            const QvMediaDesc* desc, void* user);
    static int OnStreamEvent(QvStreamSession* stream, std::uint32_t kind, const std::uint8_t* payload,
                             std::uint32_t length, std::uint32_t timestamp, std::uint32_t reserved,
                             void* user);
    static int OnTalkAudio(const std::uint8_t* frame, std::uint32_t length, std::uint32_t timeLow,
                           std::uint32_t timeHigh, void* user);

    // Inspection.
    bool HasSession() const;
    bool HasStream() const;
    int PlayingChannel() const { return playingChannel_.load(); }
    kv::qv::QvPlayerHandle GetPlayer(int ch) const;
    std::uint32_t LastPtzCommand() const { return lastPtzCommand_; }
    bool IsClosing() const { return closing_.load(); }
    bool Reconnecting() const;

private:
    static bool ValidChannel(int ch) { return ch >= 0 && ch < kMaxQvChannels; }
    void* CallbackUser() const;
    void HandleStreamData(QvStreamSession* stream, std::uint32_t kind, const std::uint8_t* payload,
                          std::uint32_t length, std::uint32_t timestamp, bool hevc);
    void HandleStreamEvent(std::uint32_t kind, std::uint32_t length);
    void HandleTalkAudio(const std::uint8_t* frame, std::uint32_t length, std::uint32_t timeLow,
                         std::uint32_t timeHigh);
    void PutPacket(bool video, const std::uint8_t* payload, std::uint32_t length, std::uint32_t timestamp,
                   bool hevc);

    // Stops the running stream (joining its receive thread) and the channel's player; the
    // player is freed when `release`. Caller holds lock_.
    void StopStreamLocked(bool release);
    // Ends talk: the capture first (no frame can come after), then the talk call.
    void StopTalkLocked();
    // Closes the session after its stream and talk. Caller holds lock_.
    void CloseSessionLocked();
    int LoginLocked();
    int StartStreamLocked(int ch, int stream);

    void ReconnectMain();
    void RunReconnection(QvStreamSession* lost, std::uint64_t serial);
    void WakeReconnection();

    CQVSDKApi sdk_;
    kv::qv::IQvPlayer& player_;
    const Options options_;
    kv::Clock& clock_;

    mutable std::recursive_mutex lock_;  // operations and each reconnection attempt
    QvDevSession* session_ = nullptr;
    QvStreamSession* stream_ = nullptr;
    std::atomic<int> playingChannel_{-1};
    int streamKind_ = 0;
    std::array<std::atomic<kv::qv::QvPlayerHandle>, kMaxQvChannels> players_{};
    std::uint32_t lastPtzCommand_ = 0;
    std::atomic<bool> closing_{false};
    std::atomic<bool> reconnectDone_{false};
    // Bumped whenever a stream is stopped on purpose: a loss reported before then is stale.
    std::atomic<std::uint64_t> stopSerial_{0};

    // The session the capture thread may send talk frames on; cleared before it is closed.
    std::mutex talkMutex_;
    QvDevSession* talkSession_ = nullptr;

    // Packets are built here; over UDP video and sound come on two receive threads.
    std::mutex packetMutex_;
    std::vector<std::uint8_t> packet_;

    mutable std::mutex workerMutex_;
    std::condition_variable workerCv_;
    bool workerStop_ = false;
    bool lossPending_ = false;
    bool repairing_ = false;
    QvStreamSession* lostStream_ = nullptr;
    std::uint64_t lostSerial_ = 0;
    std::thread worker_;
};
