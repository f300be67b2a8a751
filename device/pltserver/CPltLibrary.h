#pragma once
// The client of a central platform server: login, device, group and user lists, group and user
// edits. Results arrive through the callbacks below, on the client's receive thread; every
// record passed to a callback is valid only during the call.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "device/pltserver/CPlatformData.h"
#include "device/pltserver/PltRecords.h"
#include "wire/DeviceTypes.h"

using PltUserRecordFunc = void (*)(const _stPltUserRecord* record, void* user);
using PltGroupRecordFunc = void (*)(const _stPltGroupRecord* record, void* user);
using PltDeviceRecordFunc = void (*)(const _stPltDeviceRecord* record, void* user);
// (0x8580, 0x8583 or 0x8584, null) when a list is complete; (edit reply code, its payload) for
// an edit answer: the payload holds at least 4 bytes {u16 result, u16 id}.
using PltListDoneFunc = void (*)(int command, const void* payload, void* user);

class CPltLibrary {
public:
    CPltLibrary() = default;
    virtual ~CPltLibrary();
    CPltLibrary(const CPltLibrary&) = delete;
    CPltLibrary& operator=(const CPltLibrary&) = delete;

    // Each setter replaces its slot; a null function clears it. A setter returns only when no
    // call of the slot's previous function is in progress on another thread.
    void SetMessageCallback(DeviceMessageFunc func, void* user);
    void SetUserCallback(PltUserRecordFunc func, void* user);
    void SetGroupCallback(PltGroupRecordFunc func, void* user);
    void SetDeviceRecordCallback(PltDeviceRecordFunc func, void* user);
    void SetListDoneCallback(PltListDoneFunc func, void* user);

    int GetType() const { return type_; }
    std::uint8_t GetAccountValue() const { return account_.load(); }

    // Ends any current login, keeps the settings (which must outlive the client) and waits for
    // the server's answer: 1 accepted, the server's refusal code, or 0 without an answer.
    virtual int Login(CPlatformData* settings) = 0;
    virtual int Cleanup();  // nothing to do: 0
    virtual int SearchDevices() = 0;
    virtual int RequestDevices(std::uint8_t first, std::uint8_t second) = 0;
    virtual int RequestUserGroups() = 0;
    virtual int RequestUsers(std::uint8_t allGroups, const char* group) = 0;
    virtual int EditGroup(const _stPltGroupRecord* record) = 0;
    virtual int EditUser(const _stPltUserRecord* record) = 0;
    virtual int IsLoggedIn() { return loggedIn_.load(); }
    virtual CPlatformData* GetConfig() { return settings_.load(); }
    virtual void SetConfig(CPlatformData* settings);

protected:
    void SetType(int type) { type_ = type; }

    // Callback slots, called by the dispatcher.
    void CallMessage(std::uint16_t code, const char* text, std::uint16_t length);
    void CallUser(const _stPltUserRecord& record);
    void CallGroup(const _stPltGroupRecord& record);
    void CallDevice(const _stPltDeviceRecord& record);
    void CallListDone(int command, const void* payload);

    std::atomic<int> loggedIn_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> missedHeartbeats_{0};
    std::atomic<CPlatformData*> settings_{nullptr};
    std::atomic<std::uint8_t> account_{0};

private:
    // Held while a callback runs, so a cleared slot is never called afterwards. Recursive: a
    // callback may set callbacks.
    std::recursive_mutex callbackMutex_;
    DeviceMessageFunc messageFunc_ = nullptr;
    void* messageUser_ = nullptr;
    PltUserRecordFunc userFunc_ = nullptr;
    void* userUser_ = nullptr;
    PltGroupRecordFunc groupFunc_ = nullptr;
    void* groupUser_ = nullptr;
    PltDeviceRecordFunc deviceFunc_ = nullptr;
    void* deviceUser_ = nullptr;
    PltListDoneFunc listDoneFunc_ = nullptr;
    void* listDoneUser_ = nullptr;
    int type_ = 0;
};
