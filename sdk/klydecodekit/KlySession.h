#pragma once
// One logged-in device in the maker's library stand-in: the control connection, the live
// channels, and a thread of the session that sends its messages and repairs a lost
// connection by itself (messages 2 and 4 on loss; 1 and 3 once the link and every open
// channel are back).
#include <array>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/AudioInput.h"
#include "platform/WorkerThread.h"
#include "sdk/klydecodekit/KlyKitOptions.h"
#include "sdk/klydecodekit/KlyLiveChannel.h"
#include "sdk/klydecodekit/KlyRecordPlay.h"
#include "sdk/sim/SimClient.h"
#include "wire/DeviceLoginInfo.h"

class KlyDecodeKit;

// The text of a fixed, NUL-padded field of a record.
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
    return std::string(field.data(), strnlen(field.data(), N));
}

class KlySession : public std::enable_shared_from_this<KlySession> {
public:
    KlySession(KlyDecodeKit& kit, const _stDeviceLoginInfo& record, KlyKitOptions options);
    ~KlySession();
    KlySession(const KlySession&) = delete;
    KlySession& operator=(const KlySession&) = delete;

    // Connects and logs in; on success starts the session's thread, which announces the
    // device (messages 9 and 10).
    bool Open(std::string* error);
    // Logs out and ends everything; no message of the session is sent once it returns.
    void Close();

    std::uint32_t Id() const { return static_cast<std::uint32_t>(record_.deviceId); }
    // The simulator family the device answers as: platform-relayed devices (vendor type 4 in
    // the login record) are the maker's devices listed on the platform; every other record is
    // one of the maker's own devices.
    std::uint32_t Family() const;
    const _stDeviceLoginInfo& Record() const { return record_; }
    const KlyKitOptions& Options() const { return options_; }
    KlyDecodeKit& Kit() { return kit_; }

    // The control connection, or null while it is down.
    std::shared_ptr<kv::sim::SimClient> Control() const;

    int RealPlay(const KlyRealPlayRequest& request);
    int StopRealPlay(std::uint8_t ch);
    // Runs `op` on the channel when it plays; 0 when it does not.
    template <class Op>
    int WithChannel(std::uint8_t ch, Op op) {
        std::shared_ptr<KlyLiveChannel> channel = FindChannel(ch);
        return channel ? op(*channel) : 0;
    }

    KlyRecordPlay& Records() { return records_; }

    int StartTalk();
    int StopTalk();
    void SetTalkVolume(std::uint16_t volume) { talkVolume_ = volume; }

    // Links are counted in generations: a repair starts a new one, so a late loss notice of a
    // link already given up is not taken for a new loss.
    std::uint64_t Generation() const;
    // From the connections' threads: a link of that generation is gone.
    void NotifyLost(std::uint64_t generation);
    // A message for the session's thread to send.
    void Post(std::uint16_t code, std::vector<char> text);

private:
    struct Outgoing {
        std::uint16_t code;
        std::vector<char> text;
    };
    std::shared_ptr<KlyLiveChannel> FindChannel(std::uint8_t ch) const;
    std::shared_ptr<kv::sim::SimClient> Connect(std::string* error);
    void Run();
    void Repair();
    void DropLinks();
    bool Reconnect();
    void OnAlarm(const kv::sim::AlarmPush& alarm);
    void AnnounceDevice(const kv::sim::DeviceIdentity& identity);

    KlyDecodeKit& kit_;
    const _stDeviceLoginInfo record_;
    const KlyKitOptions options_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<kv::sim::SimClient> control_;
    std::map<std::uint8_t, std::shared_ptr<KlyLiveChannel>> channels_;
    std::deque<Outgoing> outbox_;
    bool lost_ = false;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
    kv::WorkerThread thread_{"kly-session"};
    std::unique_ptr<kv::AudioInput> microphone_;  // null while talking without a microphone
    bool talking_ = false;
    std::atomic<std::uint16_t> talkVolume_{0xFFFF};
    KlyRecordPlay records_{*this};
};
