#pragma once
// Recordings stored on one of the maker's devices, for a logged-in session: the record search,
// and the one transfer (play or download) a login runs at a time, whose pictures go to the
// data callback as media packets and whose end goes to the message callback.
#include <cstdint>
#include <memory>
#include <mutex>

#include "sdk/klydecodekit/IKlyDecodeKit.h"
#include "sdk/klydecodekit/KlyRecords.h"
#include "sdk/sim/SimClient.h"

class KlySession;

// Speed levels a device offers either side of the normal speed.
inline constexpr int kKlyMaxSpeedLevel = 4;

// The device's speed level for the maker's speed step (1 normal; each step doubles or
// halves), bounded to what the device offers.
int KlySpeedLevel(std::int32_t step);

class KlyRecordPlay {
public:
    explicit KlyRecordPlay(KlySession& session) : session_(session) {}

    int Query(kv::sim::SimClient& control, const KlyRecSearch& search, KlyFileCallBack func, void* user);
    int Play(kv::sim::SimClient& control, const KlyRecFile& record);
    int Control(kv::sim::SimClient& control, const KlyPlayCommand& command);
    // Ends the transfer without a message (the login ends).
    void End(kv::sim::SimClient* control);

    // From the control connection's dispatch thread.
    void OnData(const kv::sim::PlaybackData& data);
    void OnEnd(const kv::sim::PlaybackEnd& end);
    void OnLost();

private:
    bool Send(kv::sim::SimClient& control, std::uint32_t id, kv::sim::PlayOp op, std::int64_t value,
              kv::sim::PlayControlReply* reply = nullptr);
    int SetSpeed(kv::sim::SimClient& control, std::uint32_t id, std::int32_t step);
    void Ended(bool failed);

    KlySession& session_;
    // Held across a start, so that the first pictures of the new transfer find its id.
    std::mutex mutex_;
    std::uint32_t id_ = 0;  // the simulator's playback id, 0 when none runs
    std::uint8_t channel_ = 0;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
};
