#pragma once
// Helpers shared by the I8, LangChi and JS family tests: the packets and messages a fake hub
// took in, the outside judge of a clip (ffmpeg, ffprobe) and recording call logs of mocks; the
// waits, clips and simulator start come from the simulator test kit.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "FakeHub.h"
#include "support/SimTestKit.h"

namespace kvtest {

// How many video packets of one device (and channel, unless -1) the hub took in.
std::size_t VideoPacketCount(const FakeHub& hub, std::uint32_t deviceId, int channel = -1);

// The messages of one device, only those of `code` unless it is 0.
std::vector<FakeHub::Message> MessagesOf(const FakeHub& hub, std::uint32_t deviceId, std::uint16_t code = 0);

// The payloads of the video packets of one device and channel, from the first key frame on,
// joined: what a recording would replay.
std::string VideoPayloads(const std::vector<FakeHub::Packet>& packets, std::uint32_t deviceId, int channel);

// Writes the video the hub took in for one device and channel (see VideoPayloads) to `file`;
// a test failure when there is none or ffmpeg does not decode it cleanly. Call it inside
// ASSERT_NO_FATAL_FAILURE.
void ExpectVideoDecodes(const FakeHub& hub, std::uint32_t deviceId, int channel,
                        const std::filesystem::path& file);

// A mock's call log: one line per call, "Name(arg, arg, ...)".
class CallLog {
public:
    template <typename... A>
    void Add(const char* name, const A&... args) {
        std::ostringstream s;
        s << name;
        if constexpr (sizeof...(A) > 0) {
            s << '(';
            int i = 0;
            ((s << (i++ ? ", " : "") << args), ...);
            s << ')';
        }
        std::lock_guard l(m_);
        calls_.push_back(s.str());
    }
    std::vector<std::string> Take();
    std::vector<std::string> Calls() const;

private:
    mutable std::mutex m_;
    std::vector<std::string> calls_;
};

}  // namespace kvtest
