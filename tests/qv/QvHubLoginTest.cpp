// A QV camera that refuses logins, with the program's login round running beside the camera's
// own stream repair: the camera sees one login at a time, no more often than the back-off every
// family shares allows, and plays again by itself once it lets logins in. Time is the test's
// clock: the round, the repair and their waits run on it, and the test moves it from one wait's
// end to the next once every thread has settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "QvSimCamera.h"
#include "QvTestSupport.h"
#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "device/qv/QvFamily.h"
#include "hub/COrvikHub.h"
#include "platform/Clock.h"
#include "platform/RetryBackoff.h"
#include "sdk/sim/SimServer.h"
#include "support/SimTestKit.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;

namespace {

using qvtest::RecordingQvPlayer;

// The most logins the policy lets through in `window`: one at once, then one after each wait,
// every wait as short as its jitter may make it.
int MostLoginsAllowed(const kv::BackoffPolicy& policy, std::chrono::milliseconds window) {
    int allowed = 1;
    double at = 0;
    double wait = static_cast<double>(policy.first.count());
    const double bound = static_cast<double>(policy.bound.count());
    while (at + wait * (1.0 - policy.jitter) <= static_cast<double>(window.count())) {
        at += wait * (1.0 - policy.jitter);
        ++allowed;
        wait = std::min(wait * 2, bound);
    }
    return allowed;
}

class QvRefusingCamera : public testing::Test {
protected:
    static void SetUpTestSuite() { clip_.Make({}); }
    static void TearDownTestSuite() { clip_.Remove(); }

    void SetUp() override {
        if (!clip_.ok()) GTEST_SKIP() << "ffmpeg with libx264 is needed for the clip";
        std::string err;
        server_ = qvtest::StartSimCamera(clip_, &err);
        ASSERT_TRUE(server_) << err;
        ASSERT_TRUE(kv::RegisterQvFamily(families_));

        // The program's waits: the round every 5 s, the shared back-off for the round and the
        // camera's repair alike.
        HubSettings s;
        s.programFolder = home_.str();
        s.factory = &families_;
        s.vendorLibraries = false;
        s.clock = &clock_;
        hub_ = std::make_unique<COrvikHub>(s);
        hub_->LoadGroupFile();

        CQVDevice::Options options = qvtest::FastOptions();
        options.retry = policy_;
        auto d = std::make_unique<CQVDevice>(player_, options, clock_);
        camera_ = d.get();
        const auto endpoint = *server_->Endpoint("qv-cam");
        camera_->SetDeviceId(1300);
        camera_->Stored().SetName("qv-cam");
        camera_->Stored().SetAddress(endpoint.address.c_str());
        camera_->Stored().SetControlPort(endpoint.controlPort);
        camera_->Stored().SetUserName("admin");
        camera_->Stored().SetPassword("admin");
        camera_->Stored().SetChannelCount(1);
        hub_->AttachCallbacks(*camera_);
        std::unique_ptr<CDevice> owned = std::move(d);
        hub_->Wiring().devices.AddDevice(owned);
    }
    void TearDown() override {
        if (hub_) hub_->Cleanup();
        hub_.reset();
        if (server_) server_->Stop();
    }

    std::size_t Logins() const { return server_->LoginAttempts("qv-cam").value_or(0); }

    // Every thread that runs on the clock waits in it, none past its deadline: nothing happens
    // until the clock moves.
    bool Settled(int waiters) const {
        if (clock_.Waiters() != waiters) return false;
        const auto left = clock_.WaitsLeft();
        return std::all_of(left.begin(), left.end(), [](auto l) { return l.count() > 0; });
    }
    // Moves the clock to the first waiter's deadline (no further than `limit`).
    std::chrono::milliseconds AdvanceToNextDeadline(std::chrono::milliseconds limit) {
        const auto left = clock_.WaitsLeft();
        auto step = left.empty() ? limit : *std::min_element(left.begin(), left.end());
        step = std::clamp(step, 1ms, limit);
        clock_.Advance(step);
        return step;
    }

    static kvtest::SuiteClip clip_;
    const kv::BackoffPolicy policy_{};
    kv::ManualClock clock_;
    kvtest::TempDir home_;
    kv::DeviceFactory families_;
    std::unique_ptr<kv::sim::SimServer> server_;
    RecordingQvPlayer player_;
    std::unique_ptr<COrvikHub> hub_;
    CQVDevice* camera_ = nullptr;
};
kvtest::SuiteClip QvRefusingCamera::clip_;

TEST_F(QvRefusingCamera, TheRepairAndTheLoginRoundShareOneBackoff) {
    ASSERT_TRUE(hub_->Connection().Start());
    ASSERT_TRUE(kvtest::WaitFor([&] { return camera_->IsLoggedIn() == 1; }, 20s))
        << "the first round logs in";
    ASSERT_EQ(1, camera_->StartRealPlay(0, 77, 0, 0));

    // Refused from now on, and the links dropped: the stream is lost and repaired.
    ASSERT_TRUE(server_->SetRefuseLogins("qv-cam", true));
    const std::size_t before = Logins();
    ASSERT_TRUE(server_->DropConnections("qv-cam"));
    // The round's thread and the repair both wait on the clock between their attempts.
    ASSERT_TRUE(kvtest::WaitFor([&] { return camera_->Reconnecting() && Settled(2); }, 20s))
        << "the repair began and waits between attempts; waiters " << clock_.Waiters();

    const auto window = 15s;
    const int allowed = MostLoginsAllowed(policy_, window);
    std::chrono::milliseconds at{0};
    std::vector<std::chrono::milliseconds> loginTimes(Logins() - before, at);
    for (int step = 0; step < 200 && at < window; ++step) {
        at += AdvanceToNextDeadline(window - at);
        ASSERT_TRUE(kvtest::WaitFor([&] { return Settled(2); }, 20s))
            << "settled " << at.count() << " ms after the drop; waiters " << clock_.Waiters();
        while (loginTimes.size() < Logins() - before)
            loginTimes.push_back(at);
    }
    ASSERT_GE(at, window);
    std::string times;
    for (const auto t : loginTimes)
        times += std::to_string(t.count()) + " ";
    EXPECT_LE(static_cast<int>(loginTimes.size()), allowed)
        << "logins at ms after the drop: " << times << "(the back-off allows " << allowed << " in "
        << window.count() << " s)";
    // One login at a time, and never two without a wait between them.
    for (std::size_t i = 1; i < loginTimes.size(); ++i)
        EXPECT_GE(loginTimes[i] - loginTimes[i - 1],
                  std::chrono::milliseconds(static_cast<long long>(
                      static_cast<double>(policy_.first.count()) * (1.0 - policy_.jitter))))
            << "logins at ms after the drop: " << times;

    // The camera lets logins in again: its repair brings the stream back without a hand.
    ASSERT_TRUE(server_->SetRefuseLogins("qv-cam", false));
    auto plays = [&] { return camera_->HasStream() && !camera_->Reconnecting(); };
    bool back = false;
    for (int step = 0; step < 200 && !back; ++step) {
        AdvanceToNextDeadline(policy_.bound);
        // Back, or the round and the repair waiting again.
        ASSERT_TRUE(kvtest::WaitFor([&] { return plays() || Settled(2); }, 20s));
        back = plays();
    }
    EXPECT_TRUE(back) << "the stream plays again";
    EXPECT_EQ(1, camera_->IsLoggedIn());
}

// The operator stops the video while the camera's repair waits: the repair ends, and the login
// round, which left the camera to it, logs it in again once the camera answers.
TEST_F(QvRefusingCamera, ARepairTheOperatorEndsLeavesTheCameraToTheLoginRound) {
    ASSERT_TRUE(hub_->Connection().Start());
    ASSERT_TRUE(kvtest::WaitFor([&] { return camera_->IsLoggedIn() == 1; }, 20s))
        << "the first round logs in";
    ASSERT_EQ(1, camera_->StartRealPlay(0, 77, 0, 0));
    ASSERT_TRUE(server_->SetRefuseLogins("qv-cam", true));
    ASSERT_TRUE(server_->DropConnections("qv-cam"));
    ASSERT_TRUE(kvtest::WaitFor([&] { return camera_->Reconnecting() && Settled(2); }, 20s));

    EXPECT_EQ(1, camera_->StopRealPlay(0));
    ASSERT_TRUE(kvtest::WaitFor([&] { return !camera_->Reconnecting(); }, 20s)) << "the repair ends";
    EXPECT_EQ(0, camera_->IsLoggedIn());
    ASSERT_TRUE(server_->SetRefuseLogins("qv-cam", false));
    bool back = false;
    for (int step = 0; step < 200 && !back; ++step) {
        AdvanceToNextDeadline(policy_.bound);
        // Logged in, or the round waiting again (the only thread on the clock now).
        ASSERT_TRUE(kvtest::WaitFor([&] { return camera_->IsLoggedIn() == 1 || Settled(1); }, 20s));
        back = camera_->IsLoggedIn() == 1;
    }
    EXPECT_TRUE(back) << "the login round logs the camera in";
    EXPECT_FALSE(camera_->HasStream()) << "the operator's stop stands";
}

}  // namespace
