#pragma once
// The stand-in for the XiongMai network library over the device simulator: one vendor session
// per login; live streams handed on undecoded as the family's stream items (the player library
// draws them); talk fed by the caller; alarms and lost connections handed to the library-wide
// callbacks with the session's login id; playbacks and downloads over the login.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/SurfaceRegistry.h"
#include "sdk/netsdk/INetSdk.h"
#include "sdk/sim/SimEndpoint.h"
#include "sdk/sim/SimTimeouts.h"
#include "sdk/simvendor/SimHandleTable.h"

namespace kv::xm {

struct XmFindCond;

class NetSdk final : public INetSdk {
public:
    struct Options {
        sim::SimTimeouts timeouts;
        // Where LAN searches go; nullopt: KV_DEVSIM_SEARCH or the shipped world's port.
        std::optional<sim::SimEndpoint> search;
        SurfaceRegistry* registry = nullptr;  // where playback windows are found; null: the program's
    };

    NetSdk();
    explicit NetSdk(Options options);
    ~NetSdk() override;

    bool Init(DisconnectFunc func, void* user) override;
    bool Cleanup() override;
    void SetConnectTime(int waitMs, int tries) override;
    int Login(const char* address, std::uint16_t port, const char* user, const char* password,
              std::uint8_t* info, int* error, int socketType) override;
    bool Logout(int loginId) override;
    bool SetAlarmCallback(AlarmFunc func, void* user) override;
    bool StartAlarmListen(int loginId) override;
    bool StopAlarmListen(int loginId) override;
    int RealPlay(int loginId, const std::uint8_t* client) override;
    bool StopRealPlay(int playHandle, int flag) override;
    bool SetRealDataCallback(int playHandle, RealDataFunc func, void* user) override;
    bool DelRealDataCallback(int playHandle, RealDataFunc func, void* user) override;
    bool PtzControl(int loginId, int channel, int command, int stop, int speed) override;
    bool PtzControlEx(int loginId, int command, int value, int a, int b, int c, int d) override;
    bool SearchDevice(std::uint8_t* buffer, int size, int* returned, int waitMs) override;
    int StartVoiceCom(int loginId, TalkDataFunc func, void* user) override;
    bool VoiceComSendData(int talkHandle, const std::uint8_t* data, int length) override;
    bool StopVoiceCom(int talkHandle) override;
    bool MakeKeyFrame(int loginId, int channel, int stream) override;
    bool OpenSound(int playHandle) override;
    bool SetDisconnectCallback(DisconnectFunc func, void* user) override;
    int FindFile(int loginId, const std::uint8_t* cond, std::uint8_t* files, int maxCount, int* count,
                 int waitMs) override;
    int PlayBackByTime(int loginId, const std::uint8_t* cond, PlayPosFunc posFunc, void* posUser,
                       PlayDataFunc dataFunc, void* dataUser) override;
    bool StopPlayBack(int handle) override;
    bool PlayBackControl(int handle, int action, int value) override;
    int GetFileByTime(int loginId, const std::uint8_t* cond, const char* path, int merge, PlayPosFunc posFunc,
                      void* posUser, int reserved) override;
    bool StopGetFile(int handle) override;
    int GetDownloadPos(int handle) override;
    bool CloseSound(int playHandle) override;
    bool CatchPicture(int playHandle, const char* path) override;
    float GetPlayPos(int playHandle) override;
    bool GetPlayBackOsdTime(int playHandle, std::uint8_t* time) override;

    int Sessions() const;
    int Users() const;
    // Pictures presented into the window of a playback.
    std::uint64_t FramesPresented(int handle) const;

    struct Session;
    struct Stream;
    struct Transfer;

private:
    // A playback or download of the condition's span; null for a channel or span not valid.
    std::shared_ptr<Transfer> SpanTransfer(int loginId, const XmFindCond& c, bool download);
    int StartTransfer(int loginId, std::shared_ptr<Transfer> t);
    bool EndTransfer(int handle, bool download);
    void OnLost(int loginId);
    void CloseAll();

    Options options_;
    mutable std::mutex m_;  // the settings and library-wide callbacks below
    int users_ = 0;         // Init without Cleanup
    int connectWaitMs_ = 3000;
    DisconnectFunc disconnectFunc_ = nullptr;
    void* disconnectUser_ = nullptr;
    AlarmFunc alarmFunc_ = nullptr;
    void* alarmUser_ = nullptr;
    sim::SimHandleTable<Session, Stream, Transfer> table_;
};

}  // namespace kv::xm
