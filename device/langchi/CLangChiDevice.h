#pragma once
// A LangChi IP camera or encoder (type 2), at most four channels. The library decodes and draws
// live video into the window; the device copies each frame into a stream packet. When the
// library reports a lost connection the device reopens the channel itself and reports the loss
// and the recovery as device messages.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "device/CDevice.h"
#include "device/langchi/CLangChiSDKApi.h"
#include "platform/Clock.h"
#include "platform/RetryBackoff.h"
#include "sdk/netclient/INetClient.h"

class CLangChiDevice : public CDevice,
                       public kv::IRemoteParams,
                       public kv::IPtzControl,
                       public kv::ITalk,
                       public kv::IFirmwareUpdate,
                       public kv::IDigitalZoom,
                       public kv::ISdkRecord,
                       public kv::IPictureColour {
public:
    static constexpr int kChannels = 4;
    // Largest audio packet the device builds (more than 4070 bytes of payload is dropped).
    static constexpr std::size_t kAudioPacketSize = 4100;

    struct Timing {
        // How long opening a stream waits for the library's connection report.
        std::chrono::milliseconds connectWait{20000};
        // Waits between two attempts to reopen a lost stream (each opening is a login). The
        // device's channels share them and take turns, so a refusing device sees one login
        // at a time.
        kv::BackoffPolicy reopen{};
        kv::Clock* clock = &kv::Clock::System();
    };

    CLangChiDevice();  // on the program's library
    explicit CLangChiDevice(kv::lc::INetClient& net);
    CLangChiDevice(kv::lc::INetClient& net, Timing timing);
    ~CLangChiDevice() override;

    CLangChiSDKApi& Sdk() { return sdk_; }

    int Login() override;
    int Logout(int flag) override;
    int HidePlay(int ch) override;
    // Waits for the library's connection report: call it off the user-interface thread.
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
    int StartSdkRecord(int ignored, int ch, const char* filePath, int ignored2) override;
    int StopSdkRecord(int ignored, int ch) override;

    // Vendor-only slots 83-86 (callers check type code 2 first).
    int ExtraCommand(int ignored, int a, int b, int c, int d, int e);  // 83
    // The image colour panel writes and reads a channel's four picture values (0-255).
    int SetPictureValues(int ignored, int ch, std::uint8_t v1, std::uint8_t v2, std::uint8_t v3,
                         std::uint8_t v4);  // 84
    int GetStreamHandle(int ch) const;      // 85
    int GetPictureValues(const char* address, const char* address2, std::uint8_t ch, const char* user,
                         const char* password, std::uint8_t* values4, std::uint16_t port);  // 86
    // The colour panel's four values (the picture colour capability).
    bool ReadColours(int ch, kv::PictureColours& out) override;
    bool WriteColours(int ch, const kv::PictureColours& colours) override;

    int GetLoginHandle() const { return loginHandle_.load(); }
    const kv::lc::LangChiClientInfo& ClientRecord(int ch) const {
        return clients_[static_cast<std::size_t>(ch)];
    }

    // Library callbacks. Their user value names the device (by its token) and the channel.
    static void OnStatusMessage(int streamHandle, int type, int value, void* user);
    static void OnVideoData(const std::uint8_t* data, int unused, std::uint32_t length, std::uint16_t stamp,
                            int keyFlag, void* user);
    static void OnAudioData(const std::uint8_t* data, int unused, std::uint32_t length, std::uint16_t stamp,
                            int keyFlag, void* user);

private:
    // What a reconnection loop shares with the device; it outlives the device so that a loop
    // waiting between attempts never touches a freed device.
    struct Waits {
        explicit Waits(const kv::BackoffPolicy& policy) : backoff(policy) {}
        std::mutex m;
        std::condition_variable cv;
        bool closing = false;  // set by Logout and the destructor, cleared by Login
        std::array<bool, kChannels> connectSet{};
        std::array<int, kChannels> connectResult{};
        bool attempting = false;  // a channel is reopening its stream
        kv::Clock::Steady due{};  // no reopening of any channel before this
        kv::RetryBackoff backoff;
        // The reopening loops in the order they take their turns (their tickets): the first
        // tries next, and goes to the back when its attempt fails.
        std::deque<std::uint64_t> line;
        std::uint64_t nextTicket = 0;
        std::uint64_t turnsTaken = 0;  // attempts ended so far: the line or the back-off moved
    };
    enum class Attempt { kOpened, kFailed, kEnded };
    struct Packets {
        std::mutex m;
        std::vector<std::uint8_t> buffer;
    };

    bool InRange(int ch) const { return IsLoggedIn() && ch >= 0 && ch < kChannels; }
    bool IsOpen(int ch) const { return streams_[static_cast<std::size_t>(ch)].load() != -1; }
    int StreamHandle(int ch) const { return streams_[static_cast<std::size_t>(ch)].load(); }
    void* UserValue(int ch) const;
    // An alarm kind for a status message, 0 for none; a lost connection starts the reopening.
    int HandleStatus(int ch, int streamHandle, int type, int value, bool* reconnect);
    // An alarm heard on the stream of channel `ch`, raised on `alarmChannel`.
    void SendAlarm(int ch, int kind, int alarmChannel);
    void HandleFrame(int ch, bool video, const std::uint8_t* data, std::uint32_t length, std::uint16_t stamp,
                     int keyFlag);
    static void Reconnect(CallbackToken token, int ch, std::shared_ptr<Waits> waits, kv::Clock& clock);
    static Attempt ReopenOnce(CallbackToken token, int ch, Waits& waits);

    kv::lc::INetClient& net_;
    const Timing timing_;
    CLangChiSDKApi sdk_;
    std::atomic<int> loginHandle_{0};
    std::array<std::atomic<int>, kChannels> streams_{};
    // The stop command that PTZ_STOP sends; -1 until a movement or lens command was sent.
    std::atomic<int> ptzStop_{-1};
    std::atomic<int> talkHandle_{-1};
    std::array<kv::lc::LangChiClientInfo, kChannels> clients_{};
    std::array<std::atomic<kv::SurfaceId>, kChannels> windows_{};  // kept for the reopening
    std::shared_ptr<Waits> waits_;
    std::mutex deviceLock_;  // Logout against a reopening attempt
    std::array<Packets, kChannels> video_;
    std::array<Packets, kChannels> audio_;
};
