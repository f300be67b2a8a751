#pragma once
// The vendor-neutral view of one DVR, NVR or IP camera. Every other subsystem holds devices as
// CDevice pointers. The core below is what every family has: login and logout, live channels
// and their sound, identity and state; it holds the stored record (name, address, account,
// channels and their flags) as a kv::DeviceRecord, reached through Stored(). What only some
// families do is a capability interface (device/DeviceCapabilities.h) the family's class
// derives from; callers ask for it with As<Cap>(), which is null when the family lacks it.
//
// Callbacks and re-entry (every family keeps these rules):
// - Threads. Data callbacks run on a thread of the family's library (its stream or receive
//   thread), never on the thread of the operation that opened the channel. Message callbacks run
//   on the library's threads (alarms, lost connections, repair timers) or, for the messages an
//   operation itself causes (the channel count at login), on that operation's thread.
// - Locks. While a data or message callback runs, the device and its library hold no lock that
//   an operation of the device takes; only the callback guard is held, which keeps the device
//   from being freed until the callback returns.
// - What a callback may call on its own device: StopRealPlay, StopRealPlayEx, Logout,
//   SetDataCallback and SetMessageCallback (null included), CapturePicture and the non-virtual
//   getters. They return without waiting for the callback that called them; a channel stopped
//   from its own data callback delivers nothing more once that callback has returned.
// - What a callback must not do: remove or delete its device (removal waits for running
//   callbacks), or call operations that wait for an answer from the device (Login,
//   StartRealPlay, GetParam, SetParam, PTZControl, talk, firmware): the answer may have to come
//   on the thread the callback occupies. Post those to a thread of the program's own.
// - From other threads, StopRealPlay, StopRealPlayEx and Logout wait until no data callback of
//   what they stop is running (on other threads than their own), so their caller may free
//   what the callback uses once they return.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>

#include "device/CallbackGate.h"
#include "device/DeviceCapabilities.h"
#include "device/DeviceRecord.h"
#include "device/PreRecordRing.h"
#include "wire/DeviceInfoBlock.h"
#include "wire/DeviceLoginInfo.h"
#include "wire/DeviceTypes.h"
#include "wire/PTZCommand.h"

class CDevice {
public:
    static constexpr int kMaxChannels = kv::DeviceRecord::kMaxChannels;
    // One "device.dat" entry: the u32 vendor type and the login record.
    static constexpr std::size_t kRecordEntrySize = 4 + _stDeviceLoginInfo::kSize;
    // Identifies a live device to vendor code without a pointer: vendor libraries are given the
    // token as their user value, and a token of a removed device finds nothing.
    using CallbackToken = std::uint64_t;

    // Held by a vendor thread for the length of one callback into a device. While any guard is
    // held the device is not shut down or freed; a guard taken after removal began is empty.
    class CallbackGuard {
    public:
        CallbackGuard() = default;
        ~CallbackGuard();
        CallbackGuard(CallbackGuard&& other) noexcept;
        CallbackGuard& operator=(CallbackGuard&& other) noexcept;
        CallbackGuard(const CallbackGuard&) = delete;
        CallbackGuard& operator=(const CallbackGuard&) = delete;

        explicit operator bool() const { return device_ != nullptr; }
        CDevice* get() const { return device_; }
        CDevice* operator->() const { return device_; }
        CDevice& operator*() const { return *device_; }

    private:
        friend class CDevice;
        explicit CallbackGuard(CDevice* device) : device_(device) {}
        CDevice* device_ = nullptr;
    };

    CDevice();
    virtual ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // The stored record: name, address, ports, account, channel count and names, and the
    // per-channel state bytes and recording/sound/talk flags.
    kv::DeviceRecord& Stored() { return stored_; }
    const kv::DeviceRecord& Stored() const { return stored_; }

    // --- Non-virtual operations ---
    int GetDeviceType() const { return type_; }
    int GetDeviceId() const { return id_.load(); }
    int IsLoggedIn() const { return loggedIn_.load(); }


    void SetMessageCallback(DeviceMessageFunc func, void* user);
    void SetDataCallback(DeviceDataFunc func, void* user);

    // The pre-record ring. Packets are kept per channel (the data callback's channel), and a
    // recording asks for its own channel's packets from a key frame on.
    // `atMs`: when the packet arrived (ms since 1970, the caller's clock).
    void PutPreRecordPacket(int channel, const std::uint8_t* packet, std::uint32_t length,
                            std::int64_t atMs = kv::PreRecordRing::NowMs());
    std::size_t GetPreRecordData(int channel, std::span<std::uint8_t> out) const;
    const kv::PreRecordRing& Ring() const { return ring_; }

    // The hub's event thread sets the number and the version while other threads read them:
    // readers that do not hold the hub's device-event lock take these copies, not the pointers.
    const char* GetDevNumId() const { return devNum_[0].data(); }
    std::string DevNumIdCopy() const;
    std::string SoftVersionCopy() const;

    // --- Callback barrier ---
    // Guard for a callback that reaches the device through its token (the vendor's user value).
    static CallbackGuard GuardCallback(CallbackToken token);
    // Guard for a caller that already holds a pointer it knows to be alive (the device list).
    CallbackGuard GuardCallback();
    CallbackToken GetCallbackToken() const { return token_; }
    // Refuses new guards and waits until none is held. Called by the device list before it
    // shuts a device down; a family's destructor calls it first too. Long-running vendor loops
    // check CallbacksClosing() and take a fresh guard per step instead of holding one.
    void QuiesceCallbacks();
    bool CallbacksClosing() const { return gate_.Closed(); }

    // Hands a message or a packet to the application's callbacks, unless removal has begun.
    int EmitMessage(std::uint16_t code, const char* text, std::uint16_t length);
    void EmitData(std::uint8_t channel, std::uint32_t kind, std::uint32_t kind2, std::uint8_t* packet,
                  std::uint32_t length);

    // The login record as it is stored (status included).
    _stDeviceLoginInfo GetLoginRecord() const;

    // The capability `Cap` (an interface of device/DeviceCapabilities.h) when this device's
    // family has it, else null.
    template <class Cap>
    Cap* As() {
        return dynamic_cast<Cap*>(this);
    }

    // --- Virtual operations ---
    virtual void SetDevNumId(const char* text);
    virtual void SetDeviceId(int id);
    virtual const char* GetSoftVersion() const;
    virtual void SetSoftVersion(const char* text);
    virtual void SetInfoBlock(const _stDeviceInfoBlock& block);  // absent, nothing
    virtual const _stDeviceInfoBlock& GetInfoBlock() const;
    virtual void SetLoggedIn(int value);
    virtual int LoadRecord(std::FILE* file);  // absent 0
    virtual int SaveRecord(std::FILE* file);  // absent 0
    virtual int GetStatus() const;
    virtual void SetStatus(int status);
    virtual const std::uint8_t* GetPlayExtra() const;
    virtual void SetPlayExtra(const void* block16);
    virtual int Login();
    virtual int Logout(int flag);
    virtual int ShowPlay(int ch);
    virtual int HidePlay(int ch);
    virtual int StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream);
    virtual int StopRealPlayEx(int ch, int flag);
    virtual int StopRealPlay(int ch);
    virtual int SetStreamType(int ch, int stream);
    virtual int ChangeWindow(int ch, kv::SurfaceId window, int displayFlag);
    virtual int SetVolume(int ch, std::uint16_t volume);
    virtual int SetMute(int ch, int mute);
    virtual int OpenSoundVoice(int ch, int on);
    virtual int OpenSound(int ch);
    virtual int CloseSound(int ch);
    virtual int CapturePicture(int ch, const char* path);

    // Live packets the family's library received and kept for itself (it draws the stream and
    // hands nothing to the data callback), over the device's life; 0 for the families that
    // hand their packets on.
    virtual std::uint64_t KeptStreamPackets() const { return 0; }

    // True while the family's own code logs the device in again after a lost link, waiting its
    // own back-off between attempts: the program's login round leaves such a device alone, so
    // the device sees one login at a time.
    virtual bool RepairingLink() const { return false; }

protected:
    // The login record, for the families that hand it to their library or keep values in it.
    _stDeviceLoginInfo& Record() { return stored_.Record(); }
    const _stDeviceLoginInfo& Record() const { return stored_.Record(); }

    // Implementations set their type code in their constructor.
    void SetDeviceType(int type) { type_ = type; }
    void StoreInfoBlock(const _stDeviceInfoBlock& block) { infoBlock_ = block; }

    // "device.dat" entries, for the families that keep one: SaveRecordEntry writes the type
    // and the record (password zeroed) and returns 2656; LoadRecordEntry reads a record and
    // returns 2652, or 0 with nothing changed on a short read.
    int SaveRecordEntry(std::FILE* file);
    int LoadRecordEntry(std::FILE* file);

private:
    kv::DeviceRecord stored_;
    int type_ = 0;
    std::atomic<int> loggedIn_{0};
    mutable std::mutex textMutex_;  // the number and the version
    std::array<std::array<char, 32>, 2> devNum_{};
    std::array<char, 32> softVersion_{};
    _stDeviceInfoBlock infoBlock_{};

    mutable std::mutex callbackMutex_;
    DeviceMessageFunc messageFunc_ = nullptr;
    void* messageUser_ = nullptr;
    DeviceDataFunc dataFunc_ = nullptr;
    void* dataUser_ = nullptr;

    kv::PreRecordRing ring_{kv::PreRecordRing::kDeviceBudget};

    std::atomic<int> id_{-1};
    std::atomic<int> status_{0};

    kv::CallbackGate gate_;
    CallbackToken token_ = 0;
    bool registered_ = false;
};
