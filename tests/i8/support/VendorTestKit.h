#pragma once
// Helpers shared by the I8, LangChi and JS family tests: bounded waits, a real H.264 clip made
// by ffmpeg, running the outside judges (ffmpeg, ffprobe) and recording call logs of mocks.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "FakeHub.h"

namespace kvtest {

// Polls until pred() holds; false after `timeout`. Only bounds the wait for something that must
// happen: a working system never reaches it.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs a program (no shell) and returns its exit code; its standard error goes to *err.
int RunProgram(const std::vector<std::string>& args, std::string* err = nullptr);

// Writes a short H.264 clip (CIF, key frame every 10 pictures, parameter sets before each) as
// `name` in `dir`; false when ffmpeg is missing.
bool MakeH264Clip(const std::filesystem::path& dir, const std::string& name);

// The payloads of the video packets of one device and channel, from the first key frame on,
// joined: what a recording would replay.
std::string VideoPayloads(const std::vector<FakeHub::Packet>& packets, std::uint32_t deviceId, int channel);

// True when ffmpeg decodes the file as H.264 without a single error.
bool DecodesCleanly(const std::filesystem::path& file, std::string* err);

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
