/*
 * Declares one object that serves both the network and the playback interfaces of the I8 library,
 * so a single instance owns every login, live stream, transfer and search it hands out.
 * Library-wide state sits behind m_. Per-handle state lives in table_ and file searches in finds_,
 * both keyed by the int handles the entry points return and later take back. Discovery runs on its
 * own thread, with a second mutex and an atomic stop flag.
 */
#pragma once
// The stand-in for the I8 library over the device simulator: one vendor session per
// login, live video drawn into the window by the media engine and handed on as whole frames,
// alarms and lost connections handed to the library-wide callbacks with the session's login id,
// and camera discovery through the simulator's search listener.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "sdk/i8netsdk/II8NetSdk.h"
#include "sdk/i8netsdk/II8PlaySdk.h"
#include "sdk/sim/SimEndpoint.h"
#include "sdk/simvendor/SimFindTable.h"
#include "sdk/simvendor/SimHandleTable.h"
#include "sdk/simvendor/SimPlaySession.h"
#include "sdk/simvendor/SimVendorSession.h"

namespace kv::i8 {

class I8NetSdk final : public II8NetSdk, public II8PlaySdk {
public:
    // Settings fixed at construction: the options each vendor session is opened with, and where
    // discovery is sent.
    struct Options {
        sim::VendorSessionOptions session;
        // Where discovery goes; nullopt: KV_DEVSIM_SEARCH or the shipped world's port.
        std::optional<sim::SimEndpoint> search;
    };

    I8NetSdk();
    explicit I8NetSdk(Options options);
    // discovery_ is a std::thread, and destroying one that is still joinable ends the program, so
    // teardown has to stop and join the discovery thread before its members go.
    ~I8NetSdk() override;

    bool I8_NET_DVR_Init() override;
    bool I8_NET_DVR_Cleanup() override;
    bool I8_NET_DVR_StopDiscoveryIPC() override;
    bool I8_NET_DVR_SetDiscoveryCallBack(DiscoveryFunc func, void* user) override;
    bool I8_NET_DVR_StartDiscoveryIPC() override;
    int I8_NET_DVR_ModifyIPC(const std::uint8_t* record) override;
    int I8_NET_DVR_Login(const char* address, std::uint16_t port, const char* user, const char* password,
                         std::uint8_t* info) override;
    bool I8_NET_DVR_SetReconnect(std::uint32_t interval, int enable) override;
    bool I8_NET_DVR_Logout(int loginId) override;
    bool I8_NET_DVR_SetDVRMessageCallBack(MessageFunc func, void* user) override;
    bool I8_NET_DVR_SetExceptionCallBack(std::uint32_t message, I8Window window, ExceptionFunc func,
                                         void* user) override;
    // The int it returns is the play handle that every per-stream call below (stop, key frames,
    // sound, capture, zoom, PTZ) takes as its first argument.
    int I8_NET_DVR_RealPlay(int loginId, const std::uint8_t* client, StandardDataFunc func, void* user,
                            int blocked) override;
    bool I8_NET_DVR_StopRealPlay(int playHandle) override;
    bool I8_NET_DVR_SetStandardDataCallBack(int playHandle, StandardDataFunc func, void* user) override;
    bool I8_NET_DVR_MakeKeyFrame(int playHandle, int channel) override;
    bool I8_NET_DVR_MakeKeyFrameSub(int playHandle, int channel) override;
    bool I8_NET_DVR_Volume(int playHandle, std::uint16_t volume) override;
    bool I8_NET_DVR_OpenSoundShare(int playHandle) override;
    bool I8_NET_DVR_CloseSoundShare(int playHandle) override;
    bool I8_NET_DVR_CapturePicture(int playHandle, const char* path) override;
    bool I8_NET_DVR_StartRealPlayZoom(int playHandle, int left, int top, int width, int height) override;
    bool I8_NET_DVR_StopRealPlayZoom(int playHandle) override;
    bool I8_NET_DVR_PTZControlWithSpeed(int playHandle, std::uint32_t command, std::uint32_t stop,
                                        std::uint32_t speed) override;
    bool I8_NET_DVR_PTZControl_EX(int playHandle, std::uint32_t command, std::uint32_t stop) override;
    bool I8_NET_DVR_PTZPreset_EX(int playHandle, std::uint32_t command, std::uint32_t preset) override;
    bool I8_NET_DVR_PTZTrack_EX(int playHandle, std::uint32_t command) override;
    int I8_NET_DVR_StartVoiceCom(int loginId, int a, int b, int c, int d) override;
    bool I8_NET_DVR_SetVoiceComClientVolume(int talkHandle, std::uint16_t volume) override;
    bool I8_NET_DVR_StopVoiceCom(int talkHandle) override;
    bool I8_NET_DVR_RestoreConfig(int loginId) override;
    bool I8_NET_DVR_GetDVRConfig(int loginId, std::uint32_t command, int channel, void* buffer,
                                 std::uint32_t size, std::uint32_t* returned) override;
    bool I8_NET_DVR_SetDVRConfig(int loginId, std::uint32_t command, int channel, const void* buffer,
                                 std::uint32_t size) override;
    bool I8_NET_DVR_GetRtspConfig(int loginId, int channel, void* buffer, std::uint32_t size) override;
    bool I8_NET_DVR_SetRtspConfig(int loginId, int channel, const void* buffer, std::uint32_t size) override;
    bool I8_NET_DVR_RebootDVR(int loginId) override;
    bool I8_NET_DVR_SetVideoEffectV3(int loginId, int channel, std::uint32_t brightness,
                                     std::uint32_t contrast, std::uint32_t saturation,
                                     std::uint32_t hue) override;
    bool I8_NET_DVR_GetVideoEffectV3(int loginId, int channel, std::uint32_t* brightness,
                                     std::uint32_t* contrast, std::uint32_t* saturation,
                                     std::uint32_t* hue) override;

    // cond is read as the 96-byte I8FileCond layout. The returned find handle feeds FindNextFile,
    // which fills 188 bytes laid out as I8FindData and answers with an I8FindResult code.
    // FindClose releases the handle.
    int I8_NET_DVR_FindFile(int loginId, const std::uint8_t* cond) override;
    int I8_NET_DVR_FindNextFile(int findHandle, std::uint8_t* found) override;
    bool I8_NET_DVR_FindClose(int findHandle) override;
    // start and end are 24-byte I8Time records of local calendar fields, the form EncodeI8Time
    // writes.
    int I8_NET_DVR_PlayBackByTime(int loginId, int channel, const std::uint8_t* start,
                                  const std::uint8_t* end, std::uint32_t window) override;
    // code is an I8PlayControl value; in carries a u32 for kPlayAudioVolume and a 24-byte time
    // record for kPlaySetTime.
    bool I8_NET_DVR_PlayBackControl(int handle, std::uint32_t code, const void* in, std::uint32_t inLength,
                                    void* out, std::uint32_t* outLength) override;
    bool I8_NET_DVR_StopPlayBack(int handle) override;
    bool I8_NET_DVR_PlayBackCaptureFile(int handle, const char* path) override;
    bool I8_NET_DVR_PlayBackSaveData(int handle, const char* path) override;
    bool I8_NET_DVR_StopPlayBackSave(int handle) override;
    bool I8_NET_DVR_GetPlayBackOsdTime(int handle, std::uint8_t* time) override;
    int I8_NET_DVR_GetPlayBackPos(int handle) override;
    int I8_NET_DVR_GetFileByTimeV3(int loginId, int channel, const std::uint8_t* start,
                                   const std::uint8_t* end, const char* path, int a, int b) override;
    int I8_NET_DVR_GetDownloadPos(int handle) override;
    bool I8_NET_DVR_StopGetFile(int handle) override;
    // params is the 88-byte I8BackupCond layout. GetBackupProgress then reports either a percent
    // from 0 to 99 or one of the I8BackupState codes.
    int I8_NET_DVR_BackupByTime(int loginId, const std::uint8_t* params) override;
    bool I8_NET_DVR_GetBackupProgress(int handle, std::uint32_t* state) override;
    bool I8_NET_DVR_StopBackup(int handle) override;

    // Inspection for tools and tests.
    int Sessions() const;
    int InitCount() const;
    // Counts are per play handle, so a tool can check that a given live stream is drawing
    // pictures.
    std::uint64_t FramesPresented(int playHandle) const;
    // Pictures presented into the window of a remote playback handle.
    std::uint64_t PlaybackFramesPresented(int handle) const;
    // Remote playbacks, downloads, backups and searches not yet closed.
    int OpenTransfers() const;

    // Nested records that table_ is instantiated with, as its session, stream and transfer types.
    struct Session;
    struct Stream;
    struct Transfer;

private:
    bool Ptz(int playHandle, int code, std::uint32_t value, std::uint32_t raw);
    void OnAlarm(int loginId, const sim::AlarmPush& a);
    void OnLost(int loginId);
    // discoveryStop_ is atomic because it is read on the discovery thread while another thread may
    // set it.
    void DiscoveryLoop();
    // The session's playback connection, opened at its first use.
    std::shared_ptr<sim::SimPlaySession> PlayConnection(const std::shared_ptr<Session>& s);
    // A playback or download of a span on a channel counted from 1; null when the login, the
    // channel or the span is not valid or no playback connection opens.
    std::shared_ptr<Transfer> SpanTransfer(int loginId, int kind, int channel, const std::uint8_t* start,
                                           const std::uint8_t* end);
    // The kind argument names which sort of transfer (playback, download or backup) a handle must
    // be for the call to accept it.
    std::shared_ptr<Transfer> FindTransfer(int handle, int kind) const;
    int AddTransfer(std::shared_ptr<Transfer> t);
    bool EndTransfer(int handle, int kind);

    Options options_;
    mutable std::mutex m_;  // the start count and library-wide callbacks below
    // Read back through InitCount(); like the callbacks below it is only touched under m_.
    int initCount_ = 0;
    MessageFunc messageFunc_ = nullptr;
    void* messageUser_ = nullptr;
    ExceptionFunc exceptionFunc_ = nullptr;
    void* exceptionUser_ = nullptr;
    sim::SimHandleTable<Session, Stream, Transfer> table_;  // transfers: playbacks, downloads, backups
    // Open file searches, kept apart from table_ and keyed by find handle.
    sim::SimFindTable finds_;

    std::mutex discoveryMutex_;  // the discovery thread and its callback
    DiscoveryFunc discoveryFunc_ = nullptr;
    void* discoveryUser_ = nullptr;
    std::thread discovery_;
    // Atomic so it can be set without taking discoveryMutex_ while the loop reads it.
    std::atomic<bool> discoveryStop_{false};
};

}  // namespace kv::i8
