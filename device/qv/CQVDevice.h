#pragma once
// A QV IP camera (type 10). It logs in and streams through the embedded camera client, shows
// the stream through the family's player library, turns the client's stream and event
// callbacks into stream packets and device messages and, after a lost stream, logs in again
// and restarts the stream on a reconnection thread of its own until it plays again or the
// operator stops it.
//
// Threads: operations run on the caller's thread. The device lock guards the device's state
// only and is never held across a network exchange: a login, a stream start, a command or a
// talk call runs on a session the operation took under the lock, and what it brings back is
// installed under the lock only if no logout, stop or newer login came in between (a session
// stays open while anyone still uses it). Stream data and events come on the client's receive
// thread, microphone frames on the player's capture thread; both enter the device through its
// callback token (CDevice::GuardCallback) and take no operation lock, so an operation may wait
// for them to end; a stream is stopped (its receive thread joined) and a message sent only
// outside the device's locks, so a callback may stop or log out its device (CDevice.h). A lost
// stream is only noted on the receive thread; the reconnection thread stops it and repairs the
// session, with pauses that grow while repaired streams keep dying at once, and reports the
// device's state no faster than an operator can read it.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "device/CDevice.h"
#include "device/libnetlivec/live_client/QvNetClient.h"
#include "device/qv/CQVSDKApi.h"
#include "device/qv/QvFrameAssembler.h"
#include "platform/Clock.h"
#include "platform/RetryBackoff.h"
#include "sdk/qvplayer/IQvPlayer.h"

class CQVDevice final : public CDevice,
                        public kv::IRemoteParams,
                        public kv::IPtzControl,
                        public kv::ITalk,
                        public kv::IDeviceControl,
                        public kv::IFirmwareUpdate,
                        public kv::IDigitalZoom,
                        public kv::ISdkRecord,
                        public kv::IPictureColour {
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
        // The pauses between reconnection attempts: the first attempt at once, then the login
        // back-off every family shares, grown by every attempt that fails (each also waits up
        // to the connect time-out) and every repaired stream that is lost again within
        // stableTime. A stream that played for stableTime starts the count again. Tests scale
        // them down.
        kv::BackoffPolicy retry{};
        std::chrono::milliseconds stableTime{10000};
        // The device's state (disconnected, reconnected) changes in the messages at most once
        // in this time; a change that is undone within it is not reported at all.
        std::chrono::milliseconds messageInterval{3000};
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
    // Nonzero when the camera took the command (the camera client answers 0 for success).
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
    // The colour panel's four values (the picture colour capability).
    bool ReadColours(int ch, kv::PictureColours& out) override;
    bool WriteColours(int ch, const kv::PictureColours& colours) override;
    // Reads the camera's block first: its own bytes go back as it gave them.
    bool RestoreColours(int ch, const kv::PictureColours& colours) override;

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
    std::uint32_t LastPtzCommand() const;
    bool IsClosing() const { return closing_.load(); }
    bool Reconnecting() const;
    bool RepairingLink() const override { return Reconnecting(); }

private:
    // A session of the camera client, closed when its last user lets it go. Commands on one
    // session go one at a time (they share its buffers).
    struct Session {
        QvDevSession* raw = nullptr;
        std::mutex commands;
        ~Session();
    };
    using SessionPtr = std::shared_ptr<Session>;
    // A stream taken from the device: stopped (its receive thread joined) when this ends, which
    // is always outside the device lock, since a data callback on that thread may call into the
    // device. Its session stays open until then.
    struct DetachedStream {
        QvStreamSession* stream = nullptr;
        SessionPtr session;
        DetachedStream() = default;
        DetachedStream(QvStreamSession* s, SessionPtr owner) : stream(s), session(std::move(owner)) {}
        DetachedStream(DetachedStream&& other) noexcept;
        DetachedStream& operator=(DetachedStream&& other) noexcept;
        ~DetachedStream();
    };
    // What a logout lets go of: the stream ends before its session closes.
    struct Released {
        SessionPtr session;
        DetachedStream stream;
    };
    // A change of the device's state for the messages (disconnected, or reconnected).
    struct Announcement {
        bool connected = false;
        int channel = 0;
    };

    static bool ValidChannel(int ch) { return ch >= 0 && ch < kMaxQvChannels; }
    void* CallbackUser() const;
    void HandleStreamData(QvStreamSession* stream, std::uint32_t kind, const std::uint8_t* payload,
                          std::uint32_t length, std::uint32_t timestamp, bool hevc);
    void HandleStreamEvent(std::uint32_t kind, std::uint32_t length);
    void HandleTalkAudio(const std::uint8_t* frame, std::uint32_t length, std::uint32_t timeLow,
                         std::uint32_t timeHigh);
    void PutPacket(bool video, const std::uint8_t* payload, std::uint32_t length, std::uint32_t timestamp,
                   std::uint8_t frameType);
    // Gives the player the sound the stream's description announced, before its first audio
    // frame. Caller holds packetMutex_.
    void FollowAnnouncedAudio(const QvStreamSession* stream, kv::qv::QvPlayerHandle player);

    // Network exchanges, run without the device lock.
    SessionPtr OpenSession();
    QvStreamSession* OpenStream(const SessionPtr& session, int ch, int stream);
    // Takes a started stream as the device's one; a loss it reported meanwhile goes to the
    // reconnection. Caller holds lock_.
    void InstallStreamLocked(QvStreamSession* stream, const SessionPtr& session, bool repaired);
    SessionPtr SessionOf();
    // Takes the running stream off the device and stops the channel's player (freed when
    // `release`). Caller holds lock_; the stream stops when the returned value ends.
    DetachedStream StopStreamLocked(bool release);
    // Ends talk: the call first (a frame being sent fails at once), then the capture.
    void StopTalkLocked();
    // Lets go of the session after its talk and stream; closed when the returned value ends,
    // outside the lock.
    Released ReleaseSessionLocked(bool releasePlayer);

    void ReconnectMain();
    void RunReconnection(QvStreamSession* lost, std::uint64_t serial);
    void WakeReconnection();
    // The state the messages should show; published at once or when the message interval has
    // passed. Caller holds workerMutex_ and sends what is returned with Announce, without it.
    std::optional<Announcement> WantStateLocked(bool connected, int ch);
    std::optional<Announcement> PublishStateLocked();
    void Announce(const std::optional<Announcement>& change);
    kv::Clock::Steady PublishDueLocked() const;

    CQVSDKApi sdk_;
    kv::qv::IQvPlayer& player_;
    const Options options_;
    kv::Clock& clock_;

    mutable std::mutex lock_;  // the device's state; never held across a network exchange
    SessionPtr session_;
    std::uint64_t sessionEpoch_ = 0;  // bumped by every login and logout
    QvStreamSession* stream_ = nullptr;
    SessionPtr streamSession_;  // the session the running stream belongs to
    kv::Clock::Steady streamStarted_{};
    bool streamRepaired_ = false;  // the running stream was started by the reconnection
    bool starting_ = false;        // a stream start is on the network
    std::atomic<int> playingChannel_{-1};
    int streamKind_ = 0;
    std::array<std::atomic<kv::qv::QvPlayerHandle>, kMaxQvChannels> players_{};
    // The camera client's answer to a PTZ command: 0 when the camera took it.
    int PtzClientCode(int ch, const _stPTZCommand* command);
    std::uint32_t lastPtzCommand_ = 0;
    std::atomic<bool> closing_{false};
    std::atomic<bool> reconnectDone_{false};
    // Bumped whenever a stream is started or stopped on purpose: a loss reported before then is
    // stale.
    std::atomic<std::uint64_t> streamEpoch_{0};

    // The session the capture thread may send talk frames on; cleared before it is closed.
    std::mutex talkMutex_;
    SessionPtr talkSession_;

    // Packets are built here; over UDP video and sound come on two receive threads.
    std::mutex packetMutex_;
    std::vector<std::uint8_t> packet_;
    kv::qv::QvFrameAssembler frames_;
    const QvStreamSession* framesStream_ = nullptr;  // the stream frames_ works on
    // The audio words the player of audioPlayer_ was last given, for audioStream_.
    kv::qv::QvPlayerHandle audioPlayer_ = 0;
    const QvStreamSession* audioStream_ = nullptr;
    kv::qv::QvAudioAttr audioWords_{};

    mutable std::mutex workerMutex_;
    std::condition_variable workerCv_;
    bool workerStop_ = false;
    bool lossPending_ = false;
    bool repairing_ = false;
    QvStreamSession* lostStream_ = nullptr;
    std::uint64_t lostSerial_ = 0;
    // Grown by the attempts and quickly lost streams since the last stable stream.
    kv::RetryBackoff backoff_;
    std::chrono::milliseconds pause_{0};  // before the repair's next attempt
    bool announcedConnected_ = true;
    bool wantConnected_ = true;
    int wantChannel_ = 0;
    kv::Clock::Steady lastAnnounce_{};
    bool announcedOnce_ = false;
    std::thread worker_;
};
