#pragma once
// A XiongMai DVR, NVR or camera (type 5). It logs in through the family's network library, plays
// live video through play ports of the player library into windows, turns every picture into a
// stream packet for the data callback, reports alarms as message 0x403 and, after the library
// reports a lost connection, logs in again every 8 seconds until channel 0 plays again.
//
// Threads: operations run on the caller's thread and take the device's operation lock to read
// and change its state. Stream data comes on the network library's threads, alarms and lost
// connections on its own threads, the microphone on the player's capture thread and the
// reconnection on the timer's thread; each enters the device through its callback token
// (CDevice::GuardCallback). What waits for those threads (closing a stream or a login) and the
// application's callbacks run with no lock held, so a callback may call the operations
// CDevice.h allows it; the repair (a blocking login on the timer's thread) never holds the
// operation lock across the login, so the operator's operations do not wait behind it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "device/CDevice.h"
#include "device/xiongmai/CXiongMaiSDKApi.h"
#include "platform/Clock.h"
#include "platform/PeriodicTimer.h"
#include "sdk/h264play/IH264Play.h"
#include "sdk/netsdk/INetSdk.h"

class CXiongMaiDevice final : public CDevice,
                               public kv::IPtzControl,
                               public kv::ITalk,
                               public kv::IFirmwareUpdate,
                               public kv::IDigitalZoom,
                               public kv::IPictureColour {
public:
    static constexpr std::chrono::milliseconds kReconnectPeriod{8000};
    static constexpr int kConnectWaitMs = 3000;
    static constexpr std::uint32_t kTalkBufferSize = 4096;
    static constexpr std::uint32_t kTalkHeaderSize = 8;
    // Microphone frames kept while the talk session is being opened (about 1.3 s of speech).
    static constexpr std::size_t kMaxPendingTalk = 32;
    static constexpr int kPtzSpeed = 4;

    CXiongMaiDevice();
    CXiongMaiDevice(kv::xm::INetSdk& net, kv::xm::IH264Play& play, kv::Clock& clock = kv::Clock::System());
    ~CXiongMaiDevice() override;

    int Login() override;
    int Logout(int flag) override;
    int HidePlay(int ch) override;
    int StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) override;
    int StopRealPlayEx(int ch, int flag) override;
    int StopRealPlay(int ch) override;
    int SetVolume(int ch, std::uint16_t volume) override;
    int SetMute(int ch, int mute) override;
    int OpenSoundVoice(int ch, int on) override;
    int OpenSound(int ch) override;
    int CloseSound(int ch) override;
    int CapturePicture(int ch, const char* path) override;
    int PTZControl(int ch, const _stPTZCommand* command) override;
    int StartTalk() override;
    int StopTalk() override;
    // This family cannot take a firmware image: the upgrade page must say so.
    int UpdateRequest(int ignored, const void* request) override;
    int UpdateFile(int ignored, const void* pieceHeader, const void* data) override;
    int SetSrcRect(int deviceId, int ch, const kv::DeviceRect* rect, int on) override;
    int GetSrcRect(int deviceId, int ch, kv::DeviceRect* rect) override;

    // The image colour panel's four values (0-128), through the channel's play port.
    int GetVideoColor(int ch, int region, int* v1, int* v2, int* v3, int* v4);
    int SetVideoColor(int ch, int region, int v1, int v2, int v3, int v4);
    // The colour panel's four values (the picture colour capability).
    bool ReadColours(int ch, kv::PictureColours& out) override;
    bool WriteColours(int ch, const kv::PictureColours& colours) override;

    // Callbacks as registered with the libraries. The user value of the stream, talk and
    // capture callbacks is the device's callback token; that of the disconnection and alarm
    // callbacks is the network library, and the login id finds the device.
    static void OnSdkDisconnect(int loginId, int state, void* unused, void* user);
    static bool OnSdkAlarm(int loginId, const kv::xm::XmAlarmItem* item, void* unused, void* user);
    static int OnRealData(int playHandle, const kv::xm::XmStreamItem* item, void* user);
    static void OnCapturedAudio(const std::uint8_t* pcm, std::uint32_t length, void* user);
    static void OnTalkData(int talkHandle, const std::uint8_t* data, std::uint32_t length, int unused,
                           void* user);

    // What the libraries receive as this device's user value.
    void* CallbackUser() const;

    // Inspection.
    int GetLoginId() const { return loginId_.load(); }
    int GetPlayHandle(int ch) const;
    int GetPlayPort(int ch) const;
    kv::SurfaceId GetChannelWindow(int ch) const;
    int GetTalkHandle() const { return talkHandle_.load(); }
    bool ReconnectTimerRunning() const { return timer_.Running(); }

private:
    struct Channel {
        std::atomic<int> playHandle{0};
        std::atomic<int> port{-1};
        std::atomic<kv::SurfaceId> window{0};
        // Written by the stream callback; StartRealPlay resets it before the callback is set.
        std::atomic<int> decoderOpened{0};
        std::mutex streamMutex;  // the channel's decoder opening and packet building
        std::uint32_t videoSecond = 0;
        std::uint32_t videoTick = 0;
    };

    static bool ValidChannel(int ch) { return ch >= 0 && ch < kMaxChannels; }
    void HandleDisconnect(int loginId, int state);
    void HandleAlarm(const kv::xm::XmAlarmItem& item);
    void HandleRealData(int playHandle, const kv::xm::XmStreamItem& item);
    void HandleCapturedAudio(const std::uint8_t* pcm, std::uint32_t length);
    void HandleTalkData(const std::uint8_t* data, std::uint32_t length);
    // The stream packet of one picture of the channel; empty when it would pass the packet limit.
    std::vector<std::uint8_t> BuildStreamPacket(int ch, const std::uint8_t* frame, std::uint32_t length);
    void ReconnectTick();
    bool Reconnect();
    void StopPlayHandle(int handle);
    void ReleasePort(int port);
    // Takes the channel's stream and port out and ends them, outside the operation lock.
    void StopChannel(int ch);
    void CloseTalkPort();
    // Opens the talk port, the capture and the talk session; the session's handle, 0 on failure
    // (with what was opened closed again).
    int OpenTalk();
    void EndTalk();  // capture, talk port and session, whatever the login
    void StoreWindow(int ch, kv::SurfaceId window);

    CXiongMaiSDKApi sdk_;
    kv::xm::INetSdk& net_;
    kv::xm::IH264Play& play_;
    kv::Clock& clock_;

    std::recursive_mutex opMutex_;  // operations of the caller's and the timer's threads
    std::atomic<int> loginId_{0};
    std::array<Channel, kMaxChannels> channels_;
    std::atomic<int> talkHandle_{0};
    std::optional<int> lastPtzCommand_;

    std::mutex talkBufferMutex_;  // the frame buffer, the talk start and its pending frames
    std::vector<std::uint8_t> talkBuffer_;
    bool talkStarting_ = false;
    std::vector<std::vector<std::uint8_t>> talkPending_;

    std::mutex timerMutex_;
    bool reconnectAllowed_ = false;  // set by a login, cleared by the operator's logout
    kv::PeriodicTimer timer_;
};
