#pragma once
// A recording double of the Hikvision library's call table for the playback engine: every call
// is journalled as one line of text with its decoded arguments, so a test compares the exact
// calls against a table; the answers are scripted.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/hcnetsdk/HikPlayRecords.h"
#include "sdk/hcnetsdk/IHcNetSdk.h"

namespace hikplaytest {

class MockHikPlaySdk final : public kv::hik::IHcNetSdk {
public:
    // Answers (guarded by the journal's lock where a thread of the engine reads them).
    int loginResult = 7;
    std::uint32_t firstChannel = 33;
    bool configResult = true;
    int findResult = 20;
    // What FindNextFile answers in turn; after the last, kFindNoMore.
    std::deque<int> nextResults;
    std::deque<kv::hik::HikFindData> files;        // handed out with each kFindFile
    int playResult = 40;                           // each successful start answers the next number
    std::map<std::uint32_t, bool> controlResults;  // by code; true when not listed
    bool seekResult = true;
    int downloadResult = 60;
    std::deque<int> downloadPos;  // after the last, 100
    int backupResult = 80;
    std::deque<std::uint32_t> backupStates;  // after the last, 100

    std::vector<std::string> Take();
    // Calls so far that start with `prefix`.
    int Count(const std::string& prefix);

    bool NET_DVR_Init() override;
    bool NET_DVR_Cleanup() override;
    int NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user, const char* password,
                          std::uint8_t* deviceInfo) override;
    bool NET_DVR_Logout(int loginId) override;
    bool NET_DVR_GetDVRConfig(int loginId, std::uint32_t command, int channel, std::uint8_t* buffer,
                              std::uint32_t size, std::uint32_t* returned) override;
    int NET_DVR_RealPlay_V30(int, const std::uint8_t*, kv::hik::RealDataFunc, void*, int) override {
        return -1;
    }
    bool NET_DVR_StopRealPlay(int) override { return false; }
    bool NET_DVR_MakeKeyFrame(int, int) override { return false; }
    bool NET_DVR_MakeKeyFrameSub(int, int) override { return false; }
    bool NET_DVR_Volume(int, std::uint16_t) override { return false; }
    bool NET_DVR_OpenSoundShare(int) override { return false; }
    bool NET_DVR_CloseSoundShare(int) override { return false; }
    bool NET_DVR_CapturePicture(int, const char*) override { return false; }
    bool NET_DVR_PTZControl(int, std::uint32_t, std::uint32_t) override { return false; }
    bool NET_DVR_PTZPreset(int, std::uint32_t, std::uint32_t) override { return false; }
    bool NET_DVR_PTZTrack(int, std::uint32_t) override { return false; }
    int NET_DVR_StartVoiceCom(int, kv::hik::VoiceDataFunc, void*) override { return -1; }
    bool NET_DVR_SetVoiceComClientVolume(int, std::uint16_t) override { return false; }
    bool NET_DVR_StopVoiceCom(int) override { return false; }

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

    std::mutex m;  // the answers and the journal

private:
    void Add(std::string line);
    std::vector<std::string> calls_;
};

// "2026-12-14 08:00:00" of a time record.
std::string Text(const kv::hik::HikTime& t);

}  // namespace hikplaytest
