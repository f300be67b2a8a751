// PTZ commands on their way to a camera that has stopped answering: a key held down (a stream
// of moves) keeps at most one move of its channel waiting, the latest; a stop is never dropped
// and comes after the move it stops; presets and other channels keep their order; a replaced
// move tells its caller nothing, so a button's pressed look waits for the move that replaced it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/CDeviceList.h"
#include "hub/DeviceCommandQueue.h"
#include "liveview/ptz/PtzPost.h"
#include "wire/PTZCommand.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kWaitBound = 20s;

// A camera whose first PTZ call stands still until the test lets it go; the calls it got, in
// order, as "channel:code:speed".
class StalledCamera : public CDevice, public kv::IPtzControl {
public:
    StalledCamera() { SetDeviceId(7); }
    ~StalledCamera() override { QuiesceCallbacks(); }
    int PTZControl(int ch, const _stPTZCommand* c) override {
        std::unique_lock<std::mutex> l(m_);
        calls_.push_back(std::to_string(ch) + ":" + std::to_string(c->code) + ":" +
                         std::to_string(c->param1));
        changed_.notify_all();
        if (calls_.size() == 1) changed_.wait_for(l, kWaitBound, [this] { return released_; });
        return 1;
    }
    bool AwaitFirstCall() {
        std::unique_lock<std::mutex> l(m_);
        return changed_.wait_for(l, kWaitBound, [this] { return !calls_.empty(); });
    }
    void Release() {
        std::lock_guard<std::mutex> l(m_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> l(m_);
        return calls_;
    }

private:
    mutable std::mutex m_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    bool released_ = false;
};

}  // namespace

TEST(PtzQueueTest, HeldKeysAgainstAStalledCameraKeepOneMoveWaitingPerChannelAndEveryStop) {
    CDeviceList list;
    auto owned = std::make_unique<StalledCamera>();
    StalledCamera& camera = *owned;
    std::unique_ptr<CDevice> listed = std::move(owned);
    list.AddDevice(listed);
    kv::DeviceCommandQueue queue([&](int id) { return list.FindDeviceGuarded(id); }, 2);
    // Without an application the answers come on the worker.
    std::atomic<int> answers{0};
    std::size_t mostUnfinished = 0;
    auto post = [&](int channel, std::uint8_t code, int speed) {
        kv::PostPtz(queue, 7, channel, code, static_cast<std::uint8_t>(speed), 0, [&](int) { ++answers; });
        mostUnfinished = std::max(mostUnfinished, queue.Unfinished());
    };

    post(0, PTZ_UP, 1);
    ASSERT_TRUE(camera.AwaitFirstCall());
    // The key held: a thousand moves of channel 0, each faster, then its release.
    for (int i = 0; i < 1000; ++i)
        post(0, i % 2 ? PTZ_UP : PTZ_ZOOM_IN, i % 250);
    post(0, PTZ_STOP, 0);
    // Two keys held after it, on channels 0 and 1 by turns; a preset call; one more move.
    for (int i = 0; i < 1000; ++i)
        post(i % 2, i % 2 ? PTZ_LEFT : PTZ_FOCUS_FAR, i % 200);
    post(0, PTZ_CALL_PRESET, 3);
    post(0, PTZ_DOWN, 9);
    EXPECT_LE(mostUnfinished, 7u) << "the running move and the six that may wait";

    camera.Release();
    const auto end = std::chrono::steady_clock::now() + kWaitBound;
    while (queue.Unfinished() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(queue.Unfinished(), 0u);
    EXPECT_EQ(camera.Calls(), (std::vector<std::string>{
                                  "0:1:1",                // the move that stalled
                                  "0:1:249",              // the last of the held key's moves
                                  "0:0:0",                // its stop
                                  "0:27:198", "1:3:199",  // the last move of each key, in order
                                  "0:12:3",               // the preset
                                  "0:2:9",                // the move after it
                              }));
    EXPECT_EQ(answers, 7) << "each move that ran and each stop answers once; a replaced one never";
    EXPECT_TRUE(queue.Shutdown(kWaitBound));
    list.RemoveDeviceById(7);
}
