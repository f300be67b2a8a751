#pragma once
// A JS IP camera (type 11), one channel. Logging in does not contact the camera: the
// connection is made when live video is opened. The library decodes and draws into the window
// while the device turns each frame into a stream packet. After a lost connection the device
// reopens the channel itself until it succeeds or the device logs out.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "device/CDevice.h"
#include "device/js/CJSSDKApi.h"
#include "platform/Clock.h"
#include "platform/RetryBackoff.h"
#include "sdk/jsdec/IJSDec.h"
#include "sdk/jsnetprotocol/IJSNetProtocol.h"

class CJSDevice : public CDevice,
                  public kv::IRemoteParams,
                  public kv::IPtzControl,
                  public kv::ITalk,
                  public kv::IFirmwareUpdate,
                  public kv::IDigitalZoom,
                  public kv::ISdkRecord {
public:
    // The number under which the library reports a lost connection to the status callback.
    static constexpr int kLostReport = 0x464;

    struct Timing {
        // Waits between two attempts to reopen a lost session (each one logs in).
        kv::BackoffPolicy reopen{};
        kv::Clock* clock = &kv::Clock::System();
    };

    CJSDevice();  // on the program's libraries
    CJSDevice(kv::js::IJSNetProtocol& net, kv::js::IJSDec& dec);
    CJSDevice(kv::js::IJSNetProtocol& net, kv::js::IJSDec& dec, Timing timing);
    ~CJSDevice() override;

    CJSSDKApi& Sdk() { return sdk_; }
    std::uint32_t SessionHandle() const { return session_.load(); }

    int Login() override;
    int Logout(int flag) override;
    int HidePlay(int ch) override;
    int StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) override;
    int StopRealPlayEx(int ch, int flag) override;
    int StopRealPlay(int ch) override;
    int SetStreamType(int ch, int stream) override;
    int ChangeWindow(int ch, kv::SurfaceId window, int displayFlag) override;
    int SetVolume(int ch, std::uint16_t volume) override;
    int SetMute(int ch, int mute) override;
    int OpenSound(int ch) override;
    int CloseSound(int ch) override;
    int CapturePicture(int ch, const char* path) override;
    int GetParam(int ch, int type, void* block) override;
    int SetParam(int ch, int type, const void* block) override;
    int PTZControl(int ch, const _stPTZCommand* command) override;
    int StartTalk() override;
    int StopTalk() override;
    int UpdateRequest(int ignored, const void* request) override;
    int UpdateFile(int ignored, const void* pieceHeader, const void* data) override;
    int SetSrcRect(int deviceId, int ch, const kv::DeviceRect* rect, int on) override;
    int GetSrcRect(int deviceId, int ch, kv::DeviceRect* rect) override;
    int StopSdkRecord(int ignored, int ch) override;

    // Vendor-only slots 83 and 84 (no caller in the program).
    int ExtraCommand(int a, int b, int c, int d, int e, int f);  // 83
    int GetStreamHandle(int ch) const;                           // 84

    static int OnStreamData(int unused, const std::uint8_t* data, std::uint32_t length,
                            const std::uint32_t* description, void* user);
    // The library names the alarm's channel in the second argument.
    static void OnAlarm(int alarmType, int channel, void* user);
    static int OnStatus(int unused, int report, int a, int b, void* user);

private:
    // What the reopening loop shares with the device; it outlives the device so that a loop
    // waiting between attempts never touches a freed device.
    struct Waits {
        std::mutex m;
        std::condition_variable cv;
        bool stopped = false;      // set by Logout: a loss is neither reported nor repaired
        bool reconnected = false;  // set by Logout and by a successful reopening
    };

    bool InRange(int ch) const { return IsLoggedIn() && ch == 0; }
    bool Stopped() const;
    void BuildPacket(const std::uint8_t* data, std::uint32_t length, const std::uint32_t* description);
    void SendAlarm(int alarmType, int channel);
    static void Reopen(CallbackToken token, std::shared_ptr<Waits> waits, kv::Clock& clock,
                       const kv::BackoffPolicy& policy);
    void* UserValue() const;

    kv::js::IJSNetProtocol& net_;
    kv::js::IJSDec& dec_;
    const Timing timing_;
    CJSSDKApi sdk_;
    std::atomic<std::uint32_t> session_{0};
    // The channel record: stream kind and window, kept for the reopening.
    std::atomic<std::uint8_t> streamKind_{0};
    std::atomic<kv::SurfaceId> window_{0};
    // The direction PTZ_STOP stops; -1 until a movement or lens command was sent.
    std::atomic<int> ptzStop_{-1};
    std::shared_ptr<Waits> waits_;
    std::mutex deviceLock_;  // Logout against a reopening attempt
    std::mutex packetMutex_;
    std::vector<std::uint8_t> packet_;
};
