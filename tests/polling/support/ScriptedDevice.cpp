/*
 * Implements the test journal, a polling wait and the scripted device. Each scripted call goes
 * through Log, which journals "<tag>.<op>(<args>)" and answers with the result set for that
 * operation, or 1 by default. resultsMutex_ guards the results and the hold state, and the journal
 * guards its lines with its own mutex. StartRealPlay can park its callers on holdCv_ until
 * HoldStarts(false) releases them.
 */
#include "ScriptedDevice.h"

#include <algorithm>
#include <thread>

#include "wire/LayoutCodec.h"

namespace kvtest {

bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        // pred is checked once more after the deadline, so a condition met during the last 1 ms
        // sleep still counts.
        if (std::chrono::steady_clock::now() > end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Journal::Add(std::string line) {
    std::lock_guard<std::mutex> l(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> Journal::Lines() const {
    std::lock_guard<std::mutex> l(mutex_);
    return lines_;
}

std::vector<std::string> Journal::Take() {
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<std::string> out = std::move(lines_);
    // A moved-from vector has unspecified contents, so it is cleared to leave the journal empty.
    lines_.clear();
    return out;
}

std::vector<std::string> Journal::With(const std::string& prefix) const {
    std::vector<std::string> out;
    // The filter works on a copy from Lines, so no lock is held while matching; rfind(prefix, 0)
    // == 0 is a starts-with test, and an empty prefix matches every line.
    for (const std::string& line : Lines())
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

void Journal::Clear() {
    std::lock_guard<std::mutex> l(mutex_);
    lines_.clear();
}

ScriptedDevice::ScriptedDevice(std::string tag, int id, int type, std::string number, int channels,
                               Journal& journal)
    : tag_(std::move(tag)), journal_(journal) {
    SetDeviceType(type);
    SetDeviceId(id);
    Stored().SetName(tag_.c_str());
    SetDevNumId(number.c_str());
    Stored().SetChannelCount(channels);
    // For example, tag "A" with 4 channels gives channels "A-ch0" to "A-ch3".
    for (int c = 0; c < channels; ++c)
        Stored().SetChannelName(c, (tag_ + "-ch" + std::to_string(c)).c_str());
    SetSoftVersion("50");
    SetLoggedIn(1);
    SetStatus(DEVICE_STATUS_ONLINE);
}

void ScriptedDevice::SetResult(const std::string& op, int result) {
    std::lock_guard<std::mutex> l(resultsMutex_);
    results_[op] = result;
}

int ScriptedDevice::Result(const std::string& op) const {
    std::lock_guard<std::mutex> l(resultsMutex_);
    const auto it = results_.find(op);
    // An operation never set answers 1.
    return it == results_.end() ? 1 : it->second;
}

int ScriptedDevice::Log(const std::string& op, const std::string& args) {
    journal_.Add(tag_ + "." + op + "(" + args + ")");
    return Result(op);
}

// Login bypasses Log, so a result set for "Login" has no effect and it always returns 1.
int ScriptedDevice::Login() {
    journal_.Add(tag_ + ".Login()");
    SetLoggedIn(1);
    return 1;
}

int ScriptedDevice::ShowPlay(int ch) {
    return Log("Show", std::to_string(ch));
}

int ScriptedDevice::HidePlay(int ch) {
    return Log("Hide", std::to_string(ch));
}

void ScriptedDevice::HoldStarts(bool hold) {
    {
        std::lock_guard<std::mutex> l(resultsMutex_);
        hold_ = hold;
    }
    // Waiters recheck hold_ under the lock, so notifying after unlocking loses no wake-up.
    holdCv_.notify_all();
}

int ScriptedDevice::HeldStarts() const {
    std::lock_guard<std::mutex> l(resultsMutex_);
    return held_;
}

int ScriptedDevice::StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) {
    // The line is written and the result chosen before the wait, so a test sees the Start while it
    // is held, and a result set during the hold does not change it.
    const int r = Log("Start", std::to_string(ch) + "," + std::to_string(window) + "," +
                                   std::to_string(displayFlag) + "," + std::to_string(stream));
    std::unique_lock<std::mutex> l(resultsMutex_);
    // held_ counts the callers inside the wait; HeldStarts reads it.
    ++held_;
    holdCv_.wait(l, [this] { return !hold_; });
    --held_;
    return r;
}

int ScriptedDevice::StopRealPlay(int ch) {
    return Log("Stop", std::to_string(ch));
}

int ScriptedDevice::ChangeWindow(int ch, kv::SurfaceId window, int displayFlag) {
    return Log("Change",
               std::to_string(ch) + "," + std::to_string(window) + "," + std::to_string(displayFlag));
}

int ScriptedDevice::PTZControl(int ch, const _stPTZCommand* c) {
    // A null command journals nothing and returns 0.
    if (!c) return 0;
    return Log("PTZ", std::to_string(ch) + ":" + std::to_string(c->code) + "," + std::to_string(c->param1) +
                          "," + std::to_string(c->param2) + "," + std::to_string(c->channel));
}

int ScriptedDevice::GetParam(int ch, int type, void* block) {
    const int r = Log("GetParam", std::to_string(ch) + "," + std::to_string(type));
    // The block is filled only on a nonzero result, the basic block's type and a non-null pointer;
    // exactly BaseParam::kSize bytes are written, so the block must hold at least that many.
    if (r && type == BaseParam::kType && block)
        kv::EncodeLayout(baseParam, {static_cast<std::uint8_t*>(block), BaseParam::kSize});
    return r;
}

}  // namespace kvtest
