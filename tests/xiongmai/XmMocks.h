/*
 * Both doubles take one Journal by reference, so calls to the network table and to the player
 * table land in one shared record that a test drains with Take. Public fields are scripted answers
 * a test sets before or between calls. The captured-registration fields hold callbacks and user
 * pointers handed to the double. Name attaches a test's label to a pointer so NameOf can print it.
 * Each double keeps only a reference, so its Journal must outlive every double built on it.
 */
#pragma once
// Recording doubles of the XiongMai family's two call tables. Every call is journalled as one
// line of text ("RealPlay(7,ch=1,stream=1)"); user values print as the names the test gave
// them ("dev", "sdk"), so a test compares the exact calls and arguments against a table.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/h264play/IH264Play.h"
#include "sdk/netsdk/INetSdk.h"

namespace xmtest {

// One mutex sits beside both the line list and the name table, and two doubles can share the
// journal.
class Journal {
public:
    void Add(std::string line);
    std::vector<std::string> Take();
    void Name(const void* p, std::string name);
    std::string NameOf(const void* p) const;

private:
    // Mutable so that the const NameOf can still lock it.
    mutable std::mutex m_;
    std::vector<std::string> lines_;
    // Keyed by address alone, not by type, so any pointer the test passes in, such as a device or
    // a user value, can be given a name.
    std::map<const void*, std::string> names_;
};

class MockNetSdk final : public kv::xm::INetSdk {
public:
    explicit MockNetSdk(Journal& j) : j_(j) {}

    // Answers.
    // Read on the reconnection timer's thread while a test changes them.
    std::atomic<int> loginResult{7};
    std::uint32_t channels288 = 4;
    std::uint32_t channels324 = 0;
    std::atomic<int> realPlayResult{100};  // each successful RealPlay answers the next number
    bool setCallbackResult = true;
    bool ptzResult = true;
    int voiceResult = 55;
    bool sendResult = true;
    std::vector<std::vector<std::uint8_t>> searchRecords;
    bool searchResult = true;

    // Captured registrations.
    kv::xm::DisconnectFunc disconnectFunc = nullptr;
    void* disconnectUser = nullptr;
    kv::xm::AlarmFunc alarmFunc = nullptr;
    void* alarmUser = nullptr;
    kv::xm::RealDataFunc dataFunc = nullptr;
    void* dataUser = nullptr;
    kv::xm::TalkDataFunc talkFunc = nullptr;
    void* talkUser = nullptr;
    // Held by value as byte vectors, so a test can inspect them after the caller's buffer is gone.
    std::vector<std::uint8_t> lastClientRecord;
    std::vector<std::uint8_t> lastTalkFrame;

    bool Init(kv::xm::DisconnectFunc func, void* user) override;
    bool Cleanup() override;
    void SetConnectTime(int waitMs, int tries) override;
    int Login(const char* address, std::uint16_t port, const char* user, const char* password,
              std::uint8_t* info, int* error, int socketType) override;
    bool Logout(int loginId) override;
    bool SetAlarmCallback(kv::xm::AlarmFunc func, void* user) override;
    bool StartAlarmListen(int loginId) override;
    bool StopAlarmListen(int loginId) override;
    int RealPlay(int loginId, const std::uint8_t* client) override;
    bool StopRealPlay(int playHandle, int flag) override;
    bool SetRealDataCallback(int playHandle, kv::xm::RealDataFunc func, void* user) override;
    bool DelRealDataCallback(int playHandle, kv::xm::RealDataFunc func, void* user) override;
    bool PtzControl(int loginId, int channel, int command, int stop, int speed) override;
    bool PtzControlEx(int loginId, int command, int value, int a, int b, int c, int d) override;
    bool SearchDevice(std::uint8_t* buffer, int size, int* returned, int waitMs) override;
    int StartVoiceCom(int loginId, kv::xm::TalkDataFunc func, void* user) override;
    bool VoiceComSendData(int talkHandle, const std::uint8_t* data, int length) override;
    bool StopVoiceCom(int talkHandle) override;
    bool MakeKeyFrame(int loginId, int channel, int stream) override;
    bool OpenSound(int playHandle) override;
    bool SetDisconnectCallback(kv::xm::DisconnectFunc func, void* user) override;

private:
    // Only a reference: the Journal passed to the constructor must live longer than this double.
    Journal& j_;
    // A lock of its own, separate from the Journal's mutex.
    std::mutex m_;
};

class MockH264Play final : public kv::xm::IH264Play {
public:
    explicit MockH264Play(Journal& j) : j_(j) {}

    // Scripted answers a test may change before the calls that use them.
    int freePort = 3;
    bool freePortResult = true;
    // Calls that fail, by name ("OpenStream", "Play", ...).
    std::vector<std::string> failing;
    int pictureWidth = 704;
    int pictureHeight = 576;

    bool GetFreePort(int* port) override;
    bool FreePort(int port) override;
    bool OpenStream(int port, const std::uint8_t* header, std::uint32_t headerLength,
                    std::uint32_t bufferSize) override;
    bool SetStreamOpenMode(int port, int mode) override;
    bool SetPortSetting(int port, int value) override;
    bool Play(int port, kv::xm::XmWindow window) override;
    bool Stop(int port) override;
    bool InputData(int port, const std::uint8_t* data, std::uint32_t length) override;
    bool CloseStream(int port) override;
    bool PlaySound(int port) override;
    bool StopSound(int port) override;
    bool GetPictureSize(int port, int* width, int* height) override;
    bool SetDisplayRegion(int port, int region, const kv::xm::XmRect* rect, kv::xm::XmWindow window,
                          int enable) override;
    bool SetColor(int port, int region, int v1, int v2, int v3, int v4) override;
    bool GetColor(int port, int region, int* v1, int* v2, int* v3, int* v4) override;
    bool CatchPicture(int port, const char* path, int format) override;
    bool StartCapture(kv::xm::CapturedAudioFunc func, int bitsPerSample, int sampleRate, int blockBytes,
                      void* user) override;
    bool StopCapture() override;

    // Public, like the answers above, so a test can read them directly.
    kv::xm::CapturedAudioFunc captureFunc = nullptr;
    void* captureUser = nullptr;

private:
    bool Result(const std::string& name) const;
    Journal& j_;
};

}  // namespace xmtest
