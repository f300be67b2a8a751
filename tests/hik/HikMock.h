#pragma once
// A recording double of the Hikvision library's call table: every call is journalled as one
// line of text with its arguments, so a test compares the exact calls against a table.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/hcnetsdk/IHcNetSdk.h"

namespace hiktest {

class MockHcNetSdk final : public kv::hik::IHcNetSdk {
public:
    // Answers.
    int loginResult = 3;
    bool configResult = true;
    std::uint32_t firstChannel = 33;
    int realPlayResult = 10;  // each successful start answers the next number
    bool stopResult = true;
    int voiceResult = 4;
    bool result = true;  // every other call
    std::vector<std::uint8_t> lastClientRecord;

    std::vector<std::string> Take();

    bool NET_DVR_Init() override;
    bool NET_DVR_Cleanup() override;
    bool NET_DVR_SetExceptionCallBack_V30(std::uint32_t message, kv::hik::HikWindow window,
                                          kv::hik::ExceptionFunc func, void* user) override;
    bool NET_DVR_SetReconnect(std::uint32_t interval, int enable) override;
    // Calls the registered exception callback as the library's keeper would.
    void Raise(std::uint32_t exception, int loginId, int handle);
    int NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user, const char* password,
                          std::uint8_t* deviceInfo) override;
    bool NET_DVR_Logout(int loginId) override;
    bool NET_DVR_GetDVRConfig(int loginId, std::uint32_t command, int channel, std::uint8_t* buffer,
                              std::uint32_t size, std::uint32_t* returned) override;
    int NET_DVR_RealPlay_V30(int loginId, const std::uint8_t* client, kv::hik::RealDataFunc func, void* user,
                             int blocked) override;
    bool NET_DVR_StopRealPlay(int playHandle) override;
    bool NET_DVR_MakeKeyFrame(int playHandle, int channel) override;
    bool NET_DVR_MakeKeyFrameSub(int playHandle, int channel) override;
    bool NET_DVR_Volume(int playHandle, std::uint16_t volume) override;
    bool NET_DVR_OpenSoundShare(int playHandle) override;
    bool NET_DVR_CloseSoundShare(int playHandle) override;
    bool NET_DVR_CapturePicture(int playHandle, const char* path) override;
    bool NET_DVR_PTZControl(int playHandle, std::uint32_t command, std::uint32_t stop) override;
    bool NET_DVR_PTZPreset(int playHandle, std::uint32_t command, std::uint32_t preset) override;
    bool NET_DVR_PTZTrack(int playHandle, std::uint32_t command) override;
    int NET_DVR_StartVoiceCom(int loginId, kv::hik::VoiceDataFunc func, void* user) override;
    bool NET_DVR_SetVoiceComClientVolume(int talkHandle, std::uint16_t volume) override;
    bool NET_DVR_StopVoiceCom(int talkHandle) override;

private:
    void Add(std::string line);
    std::mutex m_;
    std::vector<std::string> calls_;
    kv::hik::ExceptionFunc exceptionFunc_ = nullptr;
    void* exceptionUser_ = nullptr;
};

}  // namespace hiktest
