#pragma once
// The stand-in for the Hikvision library over the device simulator: one vendor session per
// login; live video decoded and drawn into the window by the media engine; sound and talk
// played and captured here; playbacks, downloads and backups over the login. No stream data is
// handed back to the caller.
//
// A keeper thread watches the logins: a lost connection, or a live stream that delivers nothing
// for the stall limit while its connection stays open, counts as lost. The keeper reports the
// loss through the exception callback, logs in again (the first attempt at once, then after
// the reconnect interval, doubling after each failure up to a bound), restores the login's
// live streams under
// their handles and reports the return. The callback runs on the keeper without a lock held; a
// logout from another thread waits for a report about its login, one from inside the callback
// does not.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/SurfaceRegistry.h"
#include "sdk/hcnetsdk/IHcNetSdk.h"
#include "sdk/sim/SimTimeouts.h"
#include "sdk/simvendor/CallbackSlot.h"
#include "sdk/simvendor/SimFindTable.h"
#include "sdk/simvendor/SimHandleTable.h"

namespace kv::sim {
class SimVendorSession;
}  // namespace kv::sim

namespace kv::hik {

struct HikTime;

class HcNetSdk final : public IHcNetSdk {
public:
    struct Options {
        sim::SimTimeouts timeouts;
        std::string audioInput;   // CreateAudioInput spec
        std::string audioOutput;  // CreateAudioOutput spec
        SurfaceRegistry* registry = nullptr;
        // A live stream that delivers nothing for this long has lost its connection.
        std::chrono::milliseconds stallLimit{10000};
    };

    HcNetSdk();
    explicit HcNetSdk(Options options);
    ~HcNetSdk() override;

    bool NET_DVR_Init() override;
    bool NET_DVR_Cleanup() override;
    bool NET_DVR_SetExceptionCallBack_V30(std::uint32_t message, HikWindow window, ExceptionFunc func,
                                          void* user) override;
    bool NET_DVR_SetReconnect(std::uint32_t interval, int enable) override;
    int NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user, const char* password,
                          std::uint8_t* deviceInfo) override;
    bool NET_DVR_Logout(int loginId) override;
    bool NET_DVR_GetDVRConfig(int loginId, std::uint32_t command, int channel, std::uint8_t* buffer,
                              std::uint32_t size, std::uint32_t* returned) override;
    int NET_DVR_RealPlay_V30(int loginId, const std::uint8_t* client, RealDataFunc func, void* user,
                             int blocked) override;
    bool NET_DVR_StopRealPlay(int playHandle) override;
    bool NET_DVR_MakeKeyFrame(int playHandle, int channel) override;
    bool NET_DVR_MakeKeyFrameSub(int playHandle, int channel) override;
    bool NET_DVR_Volume(int playHandle, std::uint16_t volume) override;
    bool NET_DVR_OpenSoundShare(int playHandle) override;
    bool NET_DVR_CloseSoundShare(int playHandle) override;
    bool NET_DVR_CapturePicture(int playHandle, const char* path) override;
    std::uint64_t RealPlayFrames(int playHandle) override;
    bool NET_DVR_PTZControl(int playHandle, std::uint32_t command, std::uint32_t stop) override;
    bool NET_DVR_PTZPreset(int playHandle, std::uint32_t command, std::uint32_t preset) override;
    bool NET_DVR_PTZTrack(int playHandle, std::uint32_t command) override;
    int NET_DVR_StartVoiceCom(int loginId, VoiceDataFunc func, void* user) override;
    bool NET_DVR_SetVoiceComClientVolume(int talkHandle, std::uint16_t volume) override;
    bool NET_DVR_StopVoiceCom(int talkHandle) override;

    int NET_DVR_FindFile_V40(int loginId, const std::uint8_t* cond) override;
    int NET_DVR_FindNextFile_V30(int findHandle, std::uint8_t* found) override;
    bool NET_DVR_FindClose_V30(int findHandle) override;
    int NET_DVR_PlayBackByTime_V40(int loginId, const std::uint8_t* request) override;
    bool NET_DVR_PlayBackControl(int handle, std::uint32_t code, std::uint32_t value,
                                 std::uint32_t* out) override;
    bool NET_DVR_PlayBackControl_V40(int handle, std::uint32_t code, const void* in, std::uint32_t inLength,
                                     void* out, std::uint32_t* outLength) override;
    bool NET_DVR_StopPlayBack(int handle) override;
    bool NET_DVR_PlayBackCaptureFile(int handle, const char* path) override;
    bool NET_DVR_PlayBackSaveData(int handle, const char* path) override;
    bool NET_DVR_StopPlayBackSave(int handle) override;
    bool NET_DVR_GetPlayBackOsdTime(int handle, std::uint8_t* time) override;
    int NET_DVR_GetPlayBackPos(int handle) override;
    int NET_DVR_GetFileByTime_V40(int loginId, const char* path, const std::uint8_t* cond) override;
    int NET_DVR_GetDownloadPos(int handle) override;
    bool NET_DVR_StopGetFile(int handle) override;
    int NET_DVR_BackupByTime(int loginId, const std::uint8_t* params) override;
    bool NET_DVR_GetBackupProgress(int handle, std::uint32_t* state) override;
    bool NET_DVR_StopBackup(int handle) override;

    // Inspection for tools and tests.
    int Sessions() const;
    int InitCount() const;
    // Pictures presented into the window of a play handle.
    std::uint64_t FramesPresented(int playHandle) const;
    bool WaitIdle(int playHandle, std::chrono::milliseconds timeout) const;
    // Attempts so far to log a lost login in again; 0 for an unknown login.
    int ReconnectTries(int loginId) const;

    struct Session;
    struct Stream;
    struct Transfer;

private:
    // A transfer of a span on an SDK channel; null when the login, the channel or the span is not valid.
    std::shared_ptr<Transfer> SpanTransfer(int loginId, int kind, std::uint32_t sdkChannel,
                                           const HikTime& start, const HikTime& stop);
    int AddTransfer(std::shared_ptr<Transfer> t);
    bool StartTransfer(const std::shared_ptr<Transfer>& t);
    bool EndTransfer(int handle, int kind);
    void CloseAll();
    bool Ptz(int playHandle, int code, std::uint32_t value, std::uint32_t raw);

    // The keeper of lost logins.
    std::shared_ptr<sim::SimVendorSession> NewSim();
    void StartKeeper();
    void StopKeeper();
    void WakeKeeper();
    void KeeperLoop();
    // One look at every login; the time of the next look.
    std::chrono::steady_clock::time_point KeepPass();
    void MarkLost(Session& s, const std::vector<std::shared_ptr<Stream>>& streams);
    void Reconnect(Session& s);
    bool Restore(const std::shared_ptr<Stream>& st, sim::SimVendorSession& sim);
    std::chrono::milliseconds ReconnectInterval() const;
    // Calls the exception callback about a login, unless it is logged out.
    void Report(Session& s, std::uint32_t exception, int handle);
    // Returns once no report about the login runs on another thread.
    void WaitReports(int loginId);

    Options options_;
    mutable std::mutex m_;  // the start count
    int initCount_ = 0;
    sim::SimHandleTable<Session, Stream, Transfer> table_;
    sim::SimFindTable finds_;

    sim::CallbackSlot<sim::UserCallback<ExceptionFunc>> exception_;
    std::atomic<std::int64_t> reconnectMs_;
    std::atomic<bool> reconnect_{true};
    std::mutex keeperMutex_;
    std::condition_variable keeperCv_;
    bool keeperStop_ = false;
    bool keeperWake_ = false;
    std::thread keeper_;
    std::atomic<std::thread::id> keeperId_{};
    std::mutex reportMutex_;
    std::condition_variable reportCv_;
    int reporting_ = 0;  // the login a report runs about
};

}  // namespace kv::hik
