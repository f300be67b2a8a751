#pragma once
// The vendor-neutral view of one DVR, NVR or IP camera. Every other subsystem holds devices as
// CDevice pointers and calls the virtual operations below; one class per vendor family fills
// them in. The base answers every operation as a family that does not support it.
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
#include "device/PreRecordRing.h"
#include "wire/DeviceInfoBlock.h"
#include "wire/DeviceLoginInfo.h"
#include "wire/DeviceTypes.h"
#include "wire/PTZCommand.h"

class CDevice {
public:
    static constexpr int kMaxChannels = 32;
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
    virtual ~CDevice();  // slot 0
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // --- Non-virtual operations ---
    int GetDeviceType() const { return type_; }
    int GetDeviceId() const { return id_.load(); }
    int IsLoggedIn() const { return loggedIn_.load(); }

    int IsManualRecording(int ch) const { return ReadFlag(manualRecording_, ch); }
    void SetManualRecording(int ch, int value) { WriteFlag(manualRecording_, ch, value); }
    int IsPlanRecording(int ch) const { return ReadFlag(planRecording_, ch); }
    void SetPlanRecording(int ch, int value) { WriteFlag(planRecording_, ch, value); }
    int IsAlarmRecording(int ch) const { return ReadFlag(alarmRecording_, ch); }
    void SetAlarmRecording(int ch, int value) { WriteFlag(alarmRecording_, ch, value); }
    int IsRecording(int ch) const;
    void SetSoundOn(int ch, int value) { WriteFlag(soundOn_, ch, value); }
    int IsSoundOn(int ch) const { return ReadFlag(soundOn_, ch); }
    void SetTalkOn(int ch, int value) { WriteFlag(talkOn_, ch, value); }
    int IsTalkOn(int ch) const { return ReadFlag(talkOn_, ch); }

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

    // --- Virtual operations, in slot order ---
    virtual void SetDevNumId(const char* text);                    // 1
    virtual void SetDeviceId(int id);                              // 2
    virtual const char* GetSoftVersion() const;                    // 3
    virtual void SetSoftVersion(const char* text);                 // 4
    virtual void SetInfoBlock(const _stDeviceInfoBlock& block);    // 5: absent, nothing
    virtual const _stDeviceInfoBlock& GetInfoBlock() const;        // 6
    virtual void SetLoggedIn(int value);                           // 7
    virtual int LoadRecord(std::FILE* file);                       // 8: absent 0
    virtual int SaveRecord(std::FILE* file);                       // 9: absent 0
    virtual int GetStatus() const;                                 // 10
    virtual void SetStatus(int status);                            // 11
    virtual const char* GetName() const;                           // 12
    virtual void SetName(const char* text);                        // 13
    virtual const char* GetAuxText() const;                        // 14
    virtual void SetAuxText(const char* text);                     // 15
    virtual int GetChannelCount() const;                           // 16
    virtual void SetChannelCount(int count);                       // 17
    virtual const std::uint8_t* GetPlayExtra() const;              // 18
    virtual void SetPlayExtra(const void* block16);                // 19
    virtual const char* GetChannelName(int ch) const;              // 20
    virtual void SetChannelName(int ch, const char* text);         // 21
    virtual std::uint8_t IsChannelPlaying(int ch) const;           // 22
    virtual void SetChannelPlaying(int ch, std::uint8_t value);    // 23
    virtual void SetChannelStream(int ch, std::uint8_t stream);    // 24
    virtual std::uint8_t GetChannelStream(int ch) const;           // 25
    virtual void SetChannelRecording(int ch, std::uint8_t value);  // 26
    virtual std::uint8_t IsChannelRecording(int ch) const;         // 27
    virtual void SetLoginNetMode(int mode);                        // 28
    virtual int GetLoginNetMode() const;                           // 29
    virtual const char* GetAddress() const;                        // 30
    virtual void SetAddress(const char* text);                     // 31
    virtual const char* GetAddress2() const;                       // 32
    virtual void SetAddress2(const char* text);                    // 33
    virtual std::uint16_t GetControlPort() const;                  // 34
    virtual void SetControlPort(std::uint16_t port);               // 35
    virtual std::uint16_t GetMediaPort() const;                    // 36
    virtual void SetMediaPort(std::uint16_t port);                 // 37
    virtual const char* GetUserName() const;                       // 38
    virtual void SetUserName(const char* text);                    // 39
    virtual const char* GetPassword() const;                       // 40
    virtual void SetPassword(const char* text);                    // 41
    virtual std::uint8_t GetLoginType() const;                     // 42
    virtual void SetLoginType(std::uint8_t type);                  // 43
    virtual int Login();                                           // 44
    virtual int Logout(int flag);                                  // 45
    virtual int ShowPlay(int ch);                                  // 46
    virtual int HidePlay(int ch);                                  // 47
    virtual int StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream);   // 48
    virtual int StopRealPlayEx(int ch, int flag);                                           // 49
    virtual int StopRealPlay(int ch);                                                       // 50
    virtual int SetStreamType(int ch, int stream);                                          // 51
    virtual int ChangeWindow(int ch, kv::SurfaceId window, int displayFlag);                // 52
    virtual int SetVolume(int ch, std::uint16_t volume);                                    // 53
    virtual int SetMute(int ch, int mute);                                                  // 54
    virtual int OpenSoundVoice(int ch, int on);                                             // 55
    virtual int StartPlatformTalk(int ignored, kv::SurfaceId window);                       // 56
    virtual int OpenSound(int ch);                                                          // 57
    virtual int CloseSound(int ch);                                                         // 58
    virtual int CapturePicture(int ch, const char* path);                                   // 59
    virtual int GetParam(int ch, int type, void* block);                                    // 60
    virtual int SetParam(int ch, int type, const void* block);                              // 61
    virtual int SetDefaultParam(int ch, int type);                                          // 62
    virtual int PTZControl(int ch, const _stPTZCommand* command);                           // 63
    virtual int StartTalk();                                                                // 64
    virtual int SetTalkVolume(std::uint16_t volume);                                        // 65
    virtual int StopTalk();                                                                 // 66
    virtual int Reboot();                                                                   // 67
    virtual int GetLog(void* buffer);                                                       // 68
    virtual int ResetParam();                                                               // 69
    virtual int WaitReply();                                                                // 70
    virtual void SignalReply();                                                             // 71
    virtual int GetReplyResult();                                                           // 72
    virtual int UpdateRequest(int ignored, const void* request);                            // 73
    virtual int UpdateFile(int ignored, const void* pieceHeader, const void* data);         // 74
    virtual int SetSrcRect(int deviceId, int ch, const kv::DeviceRect* rect, int on);       // 75
    virtual int GetSrcRect(int deviceId, int ch, kv::DeviceRect* rect);                     // 76
    virtual int ClearAlarm(int deviceId, int ch, const std::uint8_t* mask);                 // 77
    virtual int StartRemoteRecord(int deviceId, int ch, const std::uint8_t* channelAndOn);  // 78
    virtual int StopRemoteRecord(int deviceId, int ch, const std::uint8_t* channelAndOn);   // 79
    virtual int ReservedOperation(int a, int b, int c, int d, int e);                       // 80
    virtual int StartSdkRecord(int ignored, int ch, const char* filePath, int ignored2);    // 81
    virtual int StopSdkRecord(int ignored, int ch);                                         // 82

    // Live packets the family's library received and kept for itself (it draws the stream and
    // hands nothing to the data callback), over the device's life; 0 for the families that
    // hand their packets on.
    virtual std::uint64_t KeptStreamPackets() const { return 0; }

    // True while the family's own code logs the device in again after a lost link, waiting its
    // own back-off between attempts: the program's login round leaves such a device alone, so
    // the device sees one login at a time.
    virtual bool RepairingLink() const { return false; }

protected:
    // Implementations set their type code in their constructor.
    void SetDeviceType(int type) { type_ = type; }
    // Per-channel bounds: the channel count, never more than the 32 per-channel slots.
    int FlagChannelBound() const;
    int RecordChannelBound() const;

    // The login record, for the families that hand it to their library or keep values in it.
    _stDeviceLoginInfo& Record() { return record_; }
    const _stDeviceLoginInfo& Record() const { return record_; }
    void StoreInfoBlock(const _stDeviceInfoBlock& block) { infoBlock_ = block; }

    // "device.dat" entries, for the families that keep one: SaveRecordEntry writes the type
    // and the record (password zeroed) and returns 2656; LoadRecordEntry reads a record and
    // returns 2652, or 0 with nothing changed on a short read.
    int SaveRecordEntry(std::FILE* file);
    int LoadRecordEntry(std::FILE* file);

private:
    using FlagArray = std::array<std::atomic<int>, kMaxChannels>;
    int ReadFlag(const FlagArray& flags, int ch) const;
    void WriteFlag(FlagArray& flags, int ch, int value);
    bool InRecordRange(int ch) const { return ch >= 0 && ch < RecordChannelBound(); }

    int type_ = 0;
    std::atomic<int> loggedIn_{0};
    mutable std::mutex textMutex_;  // the number and the version
    std::array<std::array<char, 32>, 2> devNum_{};
    std::array<char, 32> softVersion_{};
    std::array<char, 32> auxText_{};
    _stDeviceInfoBlock infoBlock_{};

    mutable std::mutex callbackMutex_;
    DeviceMessageFunc messageFunc_ = nullptr;
    void* messageUser_ = nullptr;
    DeviceDataFunc dataFunc_ = nullptr;
    void* dataUser_ = nullptr;

    FlagArray manualRecording_{};
    FlagArray planRecording_{};
    FlagArray alarmRecording_{};
    kv::PreRecordRing ring_{kv::PreRecordRing::kDeviceBudget};
    FlagArray soundOn_{};
    FlagArray talkOn_{};

    std::atomic<int> id_{-1};
    std::atomic<int> status_{0};
    _stDeviceLoginInfo record_{};

    kv::CallbackGate gate_;
    CallbackToken token_ = 0;
    bool registered_ = false;
};
