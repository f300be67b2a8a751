#pragma once
// The stand-in for the maker's device library: the KLYVS_ calls served by the device
// simulator. Each logged-in device is a session (KlySession) keyed by its device id; live
// video is pulled from the simulator, handed to the data callback as _stMediaPacket packets
// and decoded into the window's surface; device messages go to the message callback. LAN
// searches and network changes of found devices go to the simulator's search listener, as
// they need no login.
//
// Calls before KLYVS_Init or after KLYVS_UnInit answer 0. Callbacks may be registered at any
// time; once a registration returns, the previous callback is not called any more. No lock is
// held while a callback runs, so a callback may call the library again (register, stop, log out).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "sdk/klydecodekit/IKlyDecodeKit.h"
#include "sdk/klydecodekit/KlyKitOptions.h"
#include "sdk/sim/SimProtocol.h"
#include "sdk/simvendor/CallbackSlot.h"

class KlySession;
struct _stNetDeviceAddr;

// The maker's file-type code of a manual recording, as its record search reports it.
inline constexpr std::uint16_t kKlyManualRecordType = 1;

// The simulator request that readdresses the device of a found-device record (new address,
// mask, gateway and ports; identified by its MAC text); nullopt when the record is not a
// maker's record or its MAC, address or mask text is not well formed.
std::optional<kv::sim::NetModifyRequest> KlyNetModifyRequest(const _stNetDeviceAddr& record);

class KlyDecodeKit final : public IKlyDecodeKit {
public:
    explicit KlyDecodeKit(KlyKitOptions options = {});
    ~KlyDecodeKit() override;
    KlyDecodeKit(const KlyDecodeKit&) = delete;
    KlyDecodeKit& operator=(const KlyDecodeKit&) = delete;

    // The library of the program.
    static KlyDecodeKit& Instance();

    // Takes effect for sessions and searches started afterwards.
    void SetOptions(KlyKitOptions options);
    KlyKitOptions Options() const;

    // Hands a message or a packet of a session to the registered callbacks.
    int EmitMessage(std::uint32_t id, std::uint16_t code, const char* text, std::uint16_t length);
    void EmitData(std::uint32_t id, std::uint8_t ch, std::uint8_t* packet, std::uint32_t length);

    int KLYVS_RegisterMessageCallBack(KlyMessageCallBack func, void* user) override;
    int KLYVS_RegisterRealDataCallBack(KlyRealDataCallBack func, void* user) override;
    int KLYVS_RegisterSearchCallBack(KlySearchCallBack func, void* user) override;
    int KLYVS_Init() override;
    int KLYVS_UnInit() override;
    int KLYVS_Search() override;
    int KLYVS_StopSearch() override;
    int KLYVS_ModifyNetPara(const std::uint8_t* netDeviceAddr) override;

    int KLYVS_Login(const std::uint8_t* loginRecord) override;
    int KLYVS_Logout(int id, int flag) override;

    int KLYVS_QueryRecInfo(int id, const std::uint8_t* search, KlyFileCallBack func, void* user) override;
    int KLYVS_PlayRecInfo(int id, const std::uint8_t* record) override;
    int KLYVS_PlayContorl(int id, const std::uint8_t* command) override;

    int KLYVS_RealPlay(int id, const std::uint8_t* request) override;
    int KLYVS_StopRealPlay(int id, std::uint8_t ch) override;
    int KLYVS_StopRealPlayEx(int id, std::uint8_t ch, int flag) override;
    int KLYVS_ShowPlay(int id, std::uint8_t ch) override;
    int KLYVS_HidePlay(int id, std::uint8_t ch) override;
    int KLYVS_ChangeWindow(int id, std::uint8_t ch, kv::SurfaceId window, int flag) override;
    int KLYVS_SetStreamType(int id, std::uint8_t ch, int stream) override;
    int KLYVS_SetSrcRect(int id, int ch, const kv::DeviceRect* rect) override;
    int KLYVS_GetSrcRect(int id, int ch, kv::DeviceRect* rect) override;

    int KLYVS_SetVolume(int id, std::uint8_t ch, std::uint16_t volume) override;
    int KLYVS_SetMute(int id, std::uint8_t ch, int mute) override;
    int KLYVS_OpenSound(int id, std::uint8_t ch) override;
    int KLYVS_CloseSound(int id, std::uint8_t ch) override;
    int KLYVS_OpenSoundVoice(int id, std::uint8_t ch, int on) override;
    int KLYVS_CapturePicture(int id, std::uint8_t ch, const char* path) override;

#define KLY_OVERRIDE_NO_CHANNEL(get, set, type)    \
    int get(int id, std::uint8_t* block) override; \
    int set(int id, const std::uint8_t* block) override;
#define KLY_OVERRIDE_BYTE_CHANNEL(get, set, type)                   \
    int get(int id, std::uint8_t ch, std::uint8_t* block) override; \
    int set(int id, std::uint8_t ch, const std::uint8_t* block) override;
#define KLY_OVERRIDE_WORD_CHANNEL(get, set, type)                    \
    int get(int id, std::uint32_t ch, std::uint8_t* block) override; \
    int set(int id, std::uint32_t ch, const std::uint8_t* block) override;
    KLY_PARAM_CALLS_NO_CHANNEL(KLY_OVERRIDE_NO_CHANNEL)
    KLY_PARAM_CALLS_BYTE_CHANNEL(KLY_OVERRIDE_BYTE_CHANNEL)
    KLY_PARAM_CALLS_WORD_CHANNEL(KLY_OVERRIDE_WORD_CHANNEL)
#undef KLY_OVERRIDE_NO_CHANNEL
#undef KLY_OVERRIDE_BYTE_CHANNEL
#undef KLY_OVERRIDE_WORD_CHANNEL
    int KLYVS_SetDefaultParam(int id, int type) override;
    int KLYVS_ResetParam(int id) override;

    int KLYVS_PTZControl(int id, std::uint8_t ch, std::uint8_t code, std::uint8_t param1,
                         std::uint8_t param2) override;
    int KLYVS_StartTalk(int id) override;
    int KLYVS_SetTalkVolume(int id, std::uint16_t volume) override;
    int KLYVS_StopTalk(int id) override;

    int KLYVS_RebootDevice(int id) override;
    int KLYVS_GetLog(int id, char* buffer) override;
    int KLYVS_UpdateRequest(int id, int a, const std::uint8_t* request) override;
    int KLYVS_UpdateFile(int id, int a, const std::uint8_t* pieceHeader, const std::uint8_t* data) override;
    int KLYVS_ClearAlarm(int id, int ch, const std::uint8_t* mask) override;
    int KLYVS_StartRemoteManRecord(int id, int ch, const std::uint8_t* channelAndOn) override;
    int KLYVS_StopRemoteManRecord(int id, int ch, const std::uint8_t* channelAndOn) override;

    // The record searches, play requests and play commands the library was handed, oldest
    // first, as lines: "search <login> channel <c> query <q> type <t> <begin>-<end>",
    // "play <login> <name> type <t> size <bytes> channel <c> <start>-<end> mode <m>" and
    // "command <login> <code> <value>".
    std::vector<std::string> PlayRequests() const;

private:
    std::shared_ptr<KlySession> Find(int id) const;
    std::shared_ptr<KlySession> Take(int id);
    int GetBlock(int id, int type, std::uint32_t ch, std::uint8_t* block);
    int RemoteManRecord(int id, const std::uint8_t* channelAndOn, bool on);
    int SetBlock(int id, int type, std::uint32_t ch, const std::uint8_t* block);
    void SearchRound(KlyKitOptions options);
    void EndSearch();

    mutable std::mutex mutex_;  // sessions, options, state
    KlyKitOptions options_;
    bool initialised_ = false;
    std::map<int, std::shared_ptr<KlySession>> sessions_;

    kv::sim::CallbackSlot<kv::sim::UserCallback<KlyMessageCallBack>> message_;
    kv::sim::CallbackSlot<kv::sim::UserCallback<KlyRealDataCallBack>> data_;
    kv::sim::CallbackSlot<kv::sim::UserCallback<KlySearchCallBack>> search_;

    mutable std::mutex requestsMutex_;
    std::vector<std::string> requests_;

    std::mutex searchMutex_;  // the search thread
    std::thread searchThread_;
    std::atomic<bool> searchStop_{false};
};
