#pragma once
// A recording double of the XiongMai network library's call table for the playback engine:
// every call is journalled as one line of text with its decoded arguments; answers are scripted.
#include <deque>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "sdk/netsdk/INetSdk.h"
#include "sdk/netsdk/XmPlayRecords.h"

namespace xmplaytest {

class MockXmPlaySdk final : public kv::xm::INetSdk {
public:
    int loginResult = 5;
    int findResult = 1;
    std::vector<kv::xm::XmFileData> files;  // what a search fills in
    // When set: what a search of each file type fills in (a device that keeps types).
    std::map<int, std::vector<kv::xm::XmFileData>> filesByType;
    int countOverride = -1;                 // a count to report instead of files.size()
    int playResult = 30;                    // each successful start answers the next number
    bool controlResult = true;
    bool soundResult = true;
    int downloadResult = 50;
    std::deque<int> downloadPos;  // after the last, 100
    float playPos = 0.425f;

    std::vector<std::string> Take();

    bool Init(kv::xm::DisconnectFunc, void*) override;
    bool Cleanup() override;
    void SetConnectTime(int, int) override {}
    int Login(const char* address, std::uint16_t port, const char* user, const char* password,
              std::uint8_t* info, int* error, int socketType) override;
    bool Logout(int loginId) override;
    bool SetAlarmCallback(kv::xm::AlarmFunc, void*) override { return false; }
    bool StartAlarmListen(int) override { return false; }
    bool StopAlarmListen(int) override { return false; }
    int RealPlay(int, const std::uint8_t*) override { return 0; }
    bool StopRealPlay(int, int) override { return false; }
    bool SetRealDataCallback(int, kv::xm::RealDataFunc, void*) override { return false; }
    bool DelRealDataCallback(int, kv::xm::RealDataFunc, void*) override { return false; }
    bool PtzControl(int, int, int, int, int) override { return false; }
    bool PtzControlEx(int, int, int, int, int, int, int) override { return false; }
    bool SearchDevice(std::uint8_t*, int, int*, int) override { return false; }
    int StartVoiceCom(int, kv::xm::TalkDataFunc, void*) override { return 0; }
    bool VoiceComSendData(int, const std::uint8_t*, int) override { return false; }
    bool StopVoiceCom(int) override { return false; }
    bool MakeKeyFrame(int, int, int) override { return false; }
    bool OpenSound(int playHandle) override;
    bool SetDisconnectCallback(kv::xm::DisconnectFunc, void*) override { return false; }

    int FindFile(int loginId, const std::uint8_t* cond, std::uint8_t* files, int maxCount, int* count,
                 int waitMs) override;
    int PlayBackByTime(int loginId, const std::uint8_t* cond, kv::xm::PlayPosFunc posFunc, void* posUser,
                       kv::xm::PlayDataFunc dataFunc, void* dataUser) override;
    bool StopPlayBack(int handle) override;
    bool PlayBackControl(int handle, int action, int value) override;
    int GetFileByTime(int loginId, const std::uint8_t* cond, const char* path, int merge,
                      kv::xm::PlayPosFunc posFunc, void* posUser, int reserved) override;
    bool StopGetFile(int handle) override;
    int GetDownloadPos(int handle) override;
    bool CloseSound(int playHandle) override;
    bool CatchPicture(int playHandle, const char* path) override;
    float GetPlayPos(int playHandle) override;

private:
    void Add(std::string line);
    std::mutex m_;
    std::vector<std::string> calls_;
};

std::string Text(const kv::xm::XmTime& t);

}  // namespace xmplaytest
