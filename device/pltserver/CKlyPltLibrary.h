#pragma once
// The platform client of the maker's platform server, over one framed TCP connection.
//
// Threads: the caller's (Login and requests), the client thread (connects, logs in, sends the
// heartbeat once a period, drops the session after too many unanswered heartbeats and
// reconnects with the last settings) and the connection's receive thread (ProcMessage and every
// callback). Every wait reads the injected clock.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "device/pltserver/CPltLibrary.h"
#include "device/pltserver/CTcpClient.h"
#include "device/pltserver/ClockedEvent.h"
#include "device/pltserver/PltTiming.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

class CDeviceList;

class CKlyPltLibrary : public CPltLibrary {
public:
    static constexpr int kCallbackId = 3001;

    explicit CKlyPltLibrary(kv::Clock& clock = kv::Clock::System(), kv::PltTiming timing = {});
    ~CKlyPltLibrary() override;

    int Login(CPlatformData* settings) override;
    int SearchDevices() override;
    int RequestDevices(std::uint8_t first, std::uint8_t second) override;
    int RequestUserGroups() override;
    int RequestUsers(std::uint8_t allGroups, const char* group) override;
    int EditGroup(const _stPltGroupRecord* record) override;
    int EditUser(const _stPltUserRecord* record) override;
    void SetConfig(CPlatformData* settings) override;

    // Clears the logged-in flag and closes the connection; listed platform devices are told
    // (messages 2 and 4) and logged out.
    virtual void OnDisconnect();
    virtual void DeviceOffline(const char* deviceNumber);
    // The receive dispatcher: every message of the connection passes here.
    virtual void ProcMessage(int id, int reserved, std::uint16_t command, std::uint16_t flag,
                             const char* payload, std::uint16_t length);

    // Requests that a platform device passes on.
    int RequestTalk(const void* request48);
    int QueryValue(int ignored, std::uint32_t* out, const char* deviceNumber);
    int QueryText(int ignored, char* out32, const char* deviceNumber);
    int SendCommand(int ignored, const char* text, const char* deviceNumber);
    // 0 without sending when the data exceeds 1368 bytes.
    int SendPlatformMessage(int ignored, const char* data, std::uint16_t length, const char* text);

    // The devices that relayed media, offline notices and disconnections are applied to; none
    // unless the application sets a list. Setting another list (or none) waits until no
    // message is being applied to the old one, so the old list may be destroyed afterwards.
    void SetDeviceList(CDeviceList* list);

    std::uint32_t GetSignOnValue() const { return signOn_.load(); }
    int GetLoginResult() const { return loginResult_.load(); }
    // Passes the client thread has completed (diagnostics; tests step the thread by it).
    std::uint64_t Passes() const { return passes_.load(); }
    // Heartbeats sent since the last answer (diagnostics).
    int UnansweredHeartbeats() const { return missedHeartbeats_.load(); }

private:
    struct LoginSettings {
        std::array<char, 16> name{};
        std::array<char, 16> password{};
        std::array<char, 32> ip{};
        int port = 0;
    };
    static void OnMessage(int id, std::uint16_t command, std::uint16_t flag, const char* payload,
                          std::uint16_t length, void* user);
    void TakeSettings(const CPlatformData& s);
    void ClientPass();
    int Send(std::uint16_t command, std::uint16_t flag, std::span<const std::uint8_t> payload);
    // Sends a request and waits for its reply; the reply's payload, or nothing on time-out,
    // nonzero result or a reply shorter than minLength.
    bool SyncRequest(std::uint16_t command, std::span<const std::uint8_t> payload, std::size_t minLength,
                     std::vector<std::uint8_t>& reply);
    void HandleLoginReply(std::uint16_t command, std::span<const std::uint8_t> payload);
    void HandleList(std::uint16_t command, std::span<const std::uint8_t> payload);
    void HandleRelayedMedia(std::uint16_t command, std::span<const std::uint8_t> payload);
    // Platform devices of the list whose number matches (all of them for null).
    void DisconnectDevices(const char* deviceNumber);
    static std::vector<int> PlatformDeviceIds(CDeviceList& list);

    kv::Clock& clock_;
    const kv::PltTiming timing_;
    CTcpClient tcp_;
    std::recursive_mutex deviceListMutex_;
    CDeviceList* deviceList_ = nullptr;

    std::mutex settingsMutex_;
    LoginSettings login_;
    std::atomic<bool> haveSettings_{false};
    // After a refusal the same credentials are not sent again until the next Login.
    std::atomic<bool> refused_{false};

    kv::ClockedEvent loginEvent_;
    std::atomic<int> loginResult_{0};
    std::atomic<std::uint32_t> signOn_{0};

    std::mutex syncMutex_;   // one synchronous request at a time
    std::mutex replyMutex_;  // the last synchronous reply
    kv::ClockedEvent replyEvent_;
    std::uint16_t expectedReply_ = 0;
    std::uint16_t lastReplyCommand_ = 0;
    std::vector<std::uint8_t> lastReply_;

    // Running counts of the lists being received. Counted on the receive thread; cleared when
    // the connection ends, so a list cut off by a loss does not count towards the next one.
    std::atomic<int> deviceCount_{0};
    std::atomic<int> groupCount_{0};
    std::atomic<int> userCount_{0};

    std::atomic<std::uint64_t> passes_{0};
    std::mutex threadMutex_;
    kv::WorkerThread thread_;
    kv::ClockedEvent exitEvent_;
};
