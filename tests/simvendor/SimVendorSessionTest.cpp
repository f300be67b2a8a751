// What the vendor session offers the stand-ins beyond drawing into a window, against the
// in-process simulator: a stream the library's own player draws, a talk the caller feeds, and
// transfers over the login that hand their pushes to the family's transfer type.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "PlaySimTest.h"
#include "sdk/simvendor/SimTransfer.h"
#include "sdk/simvendor/SimVendorSession.h"

namespace {

using namespace std::chrono_literals;
using kv::sim::SimTransfer;
using kv::sim::SimVendorSession;
using kv::sim::Status;
using playsim::kDay;
using playsim::WaitFor;

constexpr std::uint32_t kFamily = 3;

// A family's transfer as the test sees it: what reached its hooks, and whether its lock was free
// when Delivered ran.
struct CountingTransfer final : SimTransfer {
    std::atomic<int> media{0};
    std::atomic<int> delivered{0};
    std::atomic<int> deliveredLocked{0};
    std::vector<bool> closed;  // the `keep` of each OnClosed, under m
    std::atomic<int> closings{0};  // OnClosed calls, for a waiter that must not take m

    void Delivered(const kv::sim::PlaybackData&) override {
        std::unique_lock l(m, std::try_to_lock);
        if (!l.owns_lock()) ++deliveredLocked;
        ++delivered;
    }

protected:
    void OnMedia(const kv::sim::PlaybackData&) override { ++media; }
    void OnClosed(bool keep) override {
        closed.push_back(keep);
        ++closings;
    }
};

class SimVendorSessionTest : public playsim::PlaySimTest {
protected:
    void SetUp() override {
        StartDevice(playsim::Device("dvr", kFamily, "1234", 1, playsim::Recordings(0, 6)));
        if (IsSkipped() || HasFatalFailure()) return;
        kv::sim::VendorSessionOptions o;
        o.timeouts = kv::sim::SimTimeouts{}.Scaled(0.5);
        o.registry = &registry_;
        o.audioInput = "null";
        o.audioOutput = "null";
        session_ = std::make_shared<SimVendorSession>(kFamily, o);
        ASSERT_EQ(session_->Open(ep_.address, ep_.controlPort, "admin", "1234"), Status::Ok);
    }
    void TearDown() override {
        if (session_) SimVendorSession::Dispose(std::move(session_));
        SimVendorSession::ReapAll();
        StopDevice();
    }

    static std::shared_ptr<CountingTransfer> Span(kv::sim::PlayMode mode, std::int64_t start,
                                                  std::uint32_t seconds) {
        auto t = std::make_shared<CountingTransfer>();
        t->request.channel = 0;
        t->request.mode = mode;
        t->request.start = static_cast<std::uint64_t>(start);
        t->request.end = static_cast<std::uint64_t>(start + seconds);
        return t;
    }

    kvtest::TempDir dir_;
    std::shared_ptr<SimVendorSession> session_;
};

TEST_F(SimVendorSessionTest, AStreamEitherDrawnHereOrHandedOnUndecoded) {
    for (const bool decode : {true, false}) {
        SCOPED_TRACE(decode ? "drawn by the session" : "drawn by the library's player");
        std::atomic<int> frames{0};
        std::atomic<int> keys{0};
        kv::sim::StreamRequest request;
        request.decode = decode;
        request.window = window_;
        request.onFrame = [&](const kv::sim::StreamData& d) {
            if (frames++ == 0 && d.key) ++keys;  // the first frame a stream hands on
        };
        kv::sim::StreamStartReply reply;
        const auto before = surface_->PresentCount();
        const std::uint32_t id = session_->StartStream(std::move(request), &reply);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(reply.streamId, id);
        EXPECT_EQ(reply.fps, 25);
        ASSERT_TRUE(WaitFor([&] { return frames >= 10; }));
        EXPECT_EQ(keys, 1) << "the first frame after the start reaches the stream";
        if (decode) {
            EXPECT_TRUE(surface_->WaitForPresentCount(before + 1, 10s));
        } else {
            // Nothing is decoded or drawn: the pictures are the player's.
            EXPECT_EQ(session_->FramesPresented(id), 0u);
            EXPECT_EQ(session_->Window(id), 0u);
            EXPECT_TRUE(session_->PictureSize(id).Empty());
            EXPECT_FALSE(session_->Snapshot(id, (dir_.path() / "still.bmp").string()));
            EXPECT_EQ(surface_->PresentCount(), before);
        }
        EXPECT_TRUE(session_->StopStream(id));
        EXPECT_FALSE(session_->HasStream(id));
    }
}

// A library that reopens from its callbacks disposes its sessions only there (each from its own
// lost callback): every reconnection must still free the sessions disposed before it, or their
// sockets, threads and stacks pile up.
TEST_F(SimVendorSessionTest, SessionsDisposedFromTheirOwnCallbacksAreFreedByTheNextDispose) {
    SimVendorSession::ReapAll();
    const std::size_t before = SimVendorSession::Unfreed();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        kv::sim::VendorSessionOptions o;
        o.timeouts = kv::sim::SimTimeouts{}.Scaled(0.5);
        o.registry = &registry_;
        auto held = std::make_shared<std::shared_ptr<SimVendorSession>>(
            std::make_shared<SimVendorSession>(kFamily, o));
        std::atomic<bool> lost{false};
        SimVendorSession::Handlers h;
        h.onLost = [held, &lost] {
            SimVendorSession::Dispose(std::move(*held));
            lost = true;
        };
        (*held)->SetHandlers(std::move(h));
        ASSERT_EQ((*held)->Open(ep_.address, ep_.controlPort, "admin", "1234"), Status::Ok);
        ASSERT_TRUE(server_->DropConnections("dvr"));
        ASSERT_TRUE(WaitFor([&] { return lost.load(); }));
    }
    // Only the last one may wait: it was disposed on its own callback's thread.
    EXPECT_LE(SimVendorSession::Unfreed(), before + 1);
}

TEST_F(SimVendorSessionTest, ATalkFedByTheCallerSendsItsFramesAsTheyAre) {
    EXPECT_FALSE(session_->TalkSend("early")) << "no talk yet";
    ASSERT_TRUE(session_->TalkStart(kv::sim::TalkAudio::Caller));
    EXPECT_FALSE(session_->TalkStart(kv::sim::TalkAudio::Caller)) << "one talk at a time";
    EXPECT_FALSE(session_->SetTalkVolume(0.5)) << "the caller plays the device's audio";
    const std::string frame = std::string("\x00\x00\x01\xfa\x0e\x02\x03\x00", 8) + "abc";
    ASSERT_TRUE(session_->TalkSend(frame));
    ASSERT_TRUE(session_->TalkSend(frame));
    EXPECT_TRUE(WaitFor([&] { return server_->TalkBytes("dvr") == 2 * frame.size(); }));
    EXPECT_TRUE(session_->TalkStop());
    EXPECT_FALSE(session_->TalkSend(frame));

    // A talk of the microphone takes nothing from the caller.
    ASSERT_TRUE(session_->TalkStart(kv::sim::TalkAudio::Local));
    EXPECT_FALSE(session_->TalkSend(frame));
    EXPECT_TRUE(session_->TalkStop());
}

TEST_F(SimVendorSessionTest, ATransferTakesItsPushesAndEndsOnce) {
    // A download of the 6 s recording at 09:00: every push reaches the family's hooks, Delivered
    // runs with the transfer's lock free, and the device's end closes it once, kept.
    auto t = Span(kv::sim::PlayMode::Download, kDay + 9 * 3600, 6);
    ASSERT_TRUE(session_->StartTransfer(t));
    EXPECT_TRUE(session_->StartTransfer(t)) << "a running transfer is not started again";
    // Waited for without taking the transfer's lock, which Delivered checks is free.
    ASSERT_TRUE(WaitFor([&] { return t->closings > 0; }));
    {
        std::lock_guard l(t->m);
        EXPECT_EQ(t->state, SimTransfer::State::Finished);
        EXPECT_EQ(t->percent, 100);
        EXPECT_GT(t->total, 0u);
        EXPECT_EQ(t->received, t->total);
        EXPECT_EQ(t->closed, std::vector<bool>{true});
    }
    EXPECT_GT(t->media, 0);
    EXPECT_EQ(t->delivered, t->media);
    EXPECT_EQ(t->deliveredLocked, 0);
    session_->StopTransfer(t);
    std::lock_guard l(t->m);
    EXPECT_EQ(t->state, SimTransfer::State::Finished) << "a stop after the end changes nothing";
}

TEST_F(SimVendorSessionTest, RefusedAndStoppedTransfersEndWithWhatTheyKeep) {
    // Nothing recorded at 03:00: the device refuses, and the transfer fails keeping nothing.
    auto refused = Span(kv::sim::PlayMode::Play, kDay + 3 * 3600, 10);
    EXPECT_FALSE(session_->StartTransfer(refused));
    {
        std::lock_guard l(refused->m);
        EXPECT_EQ(refused->state, SimTransfer::State::Failed);
        EXPECT_NE(refused->failure, Status::Ok);
        EXPECT_EQ(refused->closed, std::vector<bool>{false});
    }

    // Stopped by the caller while it runs: what arrived is kept, and its window is released.
    auto stopped = Span(kv::sim::PlayMode::Play, kDay + 8 * 3600, 20);
    stopped->DrawInto(window_, registry_);
    ASSERT_TRUE(session_->StartTransfer(stopped));
    ASSERT_TRUE(WaitFor([&] { return stopped->media > 0; }));
    session_->StopTransfer(stopped);
    {
        std::lock_guard l(stopped->m);
        EXPECT_EQ(stopped->state, SimTransfer::State::Finished);
        EXPECT_EQ(stopped->closed, std::vector<bool>{true});
        EXPECT_FALSE(stopped->Snapshot((dir_.path() / "still.bmp").string())) << "its window is released";
    }
}

}  // namespace
