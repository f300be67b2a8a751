// The control client against a fake server on 127.0.0.1, over TCP and UDP. Time comes from a
// ManualClock: the keep-alive rounds and the 3000 ms reply wait move only when the test says.
// The hub's thread is the test's own thread, draining the queue the client posts to.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <thread>

#include "FakeCtrlServer.h"
#include "device/CDeviceList.h"
#include "device/ctrlclient/CCtrlClient.h"
#include "device/ctrlclient/CMediaClient.h"
#include "platform/BlockingQueue.h"
#include "platform/Clock.h"
#include "support/TestUtil.h"
#include "wire/DeviceParams.h"
#include "wire/DeviceTypes.h"

using namespace std::chrono_literals;
using kvtest::FakeCtrlServer;
using Bytes = FakeCtrlServer::Bytes;

namespace {

Bytes Hex(const std::string& hex) {
    const std::string s = kvtest::FromHex(hex);
    return {s.begin(), s.end()};
}

template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class ServerDevice : public CDevice {
public:
    ServerDevice() { SetDeviceType(DEVICE_TYPE_KLY); }
};

// The hub: a queue for its thread, its connection record, its device list and tree.
class Hub : public ICtrlClientOwner {
public:
    void PostToHub(std::function<void()> task) override { queue.Push(std::move(task)); }
    CtrlServerConfig& CtrlConfig() override {
        CheckThread();
        return config;
    }
    CDeviceList& Devices() override {
        CheckThread();
        return devices;
    }
    std::unique_ptr<CDevice> NewServerDevice() override {
        CheckThread();
        return std::make_unique<ServerDevice>();
    }
    void RefreshDeviceTree() override {
        CheckThread();
        ++refreshes;
    }
    // Runs `expected` posted tasks (waiting for each) and whatever else is queued.
    int Drain(int expected) {
        int ran = 0;
        for (; ran < expected; ++ran) {
            auto task = queue.PopFor(5000ms);
            if (!task) return ran;
            (*task)();
        }
        while (auto task = queue.TryPop()) {
            (*task)();
            ++ran;
        }
        return ran;
    }

    kv::BlockingQueue<std::function<void()>> queue;
    CtrlServerConfig config;
    CDeviceList devices;
    int refreshes = 0;
    bool offThread = false;

private:
    void CheckThread() {
        if (std::this_thread::get_id() != hubThread_) offThread = true;
    }
    std::thread::id hubThread_ = std::this_thread::get_id();
};

// One 120-byte push record.
Bytes Record(std::uint32_t id, std::uint8_t kind, const std::string& text = {}) {
    Bytes r(120, 0);
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<std::uint8_t>(id >> (8 * i));
    r[5] = kind;
    std::copy(text.begin(), text.end(), r.begin() + 8);
    return r;
}

Bytes PushBody(std::uint16_t count, const std::vector<Bytes>& records) {
    Bytes b = {1, 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
    for (const auto& r : records)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}

constexpr std::uint16_t kSession = 0x1234;

class CtrlClientTest : public ::testing::TestWithParam<bool> {
protected:
    CtrlClientTest() : server_(GetParam()) {}

    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        server_.SetHandler([this](const FakeCtrlServer::Frame& f) {
            std::lock_guard<std::mutex> l(m_);
            auto it = answers_.find(f.command);
            if (it == answers_.end()) return std::vector<FakeCtrlServer::Reply>{};
            return it->second;
        });
        Answer(0x101, {0x8101, kSession, Hex("00 00")});
        config_.SetServerAddress("127.0.0.1");
        config_.serverPort = server_.Port();
        config_.protocol = GetParam() ? 1 : 0;
        config_.clientId = 0x11223344;
        config_.SetUserName("admin");
        config_.SetPassword("12345");
        client_ = std::make_unique<CCtrlClient>(clock_);
        client_->SetOwner(&hub_);
    }
    void TearDown() override {
        client_.reset();
        server_.Stop();
    }

    void Answer(std::uint16_t request, FakeCtrlServer::Reply reply) {
        std::lock_guard<std::mutex> l(m_);
        answers_[request] = {std::move(reply)};
    }
    void Silence(std::uint16_t request) {
        std::lock_guard<std::mutex> l(m_);
        answers_.erase(request);
    }

    // One keep-alive round: wait for the thread to park, move the clock 5 s, wait for the round.
    void Round() {
        const auto before = client_->KeepAliveRounds();
        ASSERT_TRUE(Eventually([&] { return clock_.Waiters() == 1; }));
        clock_.Advance(5000ms);
        ASSERT_TRUE(Eventually([&] { return client_->KeepAliveRounds() > before; }));
    }

    // Waits until a request of another thread is parked in its reply wait.
    void WaitForRequest(std::uint16_t command, std::size_t n = 1) {
        ASSERT_TRUE(server_.WaitForCount(command, n));
        ASSERT_TRUE(Eventually([&] { return clock_.Waiters() >= 1; }));
    }

    kv::ManualClock clock_;
    FakeCtrlServer server_;
    Hub hub_;
    CtrlServerConfig config_;
    std::unique_ptr<CCtrlClient> client_;
    std::mutex m_;
    std::map<std::uint16_t, std::vector<FakeCtrlServer::Reply>> answers_;
};

TEST_P(CtrlClientTest, LoginTakesTheSessionWordAndAsksForTheDeviceList) {
    ASSERT_EQ(client_->Login(&config_), 1);
    EXPECT_TRUE(client_->IsLoggedIn());
    EXPECT_EQ(client_->SessionWord(), kSession);

    const auto logins = server_.ReceivedOf(0x101);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].raw, Hex(R"(
        01 01 00 00 28 00 00 00   # command 0x101, session word 0 before the first login, 40 bytes
        44 33 22 11 01 02 00 00
        61 64 6d 69 6e 00 00 00   # "admin"
        31 32 33 34 35 00 00 00   # "12345"
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
    )"));
    ASSERT_TRUE(server_.WaitForCount(0x701, 1));
    EXPECT_EQ(server_.ReceivedOf(0x701)[0].raw, Hex("01 07 34 12 04 00 00 00  00 00 00 00"));
}

TEST_P(CtrlClientTest, RefusedLoginFailsAtOnceAndKeepsNoConnection) {
    Answer(0x101, {0x8101, kSession, Hex("01 00")});
    // The clock never moves: returning at all proves the 3000 ms were not waited out.
    EXPECT_EQ(client_->Login(&config_), 0);
    EXPECT_FALSE(client_->IsLoggedIn());
    EXPECT_FALSE(client_->HasTransport());
    EXPECT_EQ(server_.CountOf(0x701), 0u);
    EXPECT_EQ(client_->Connect(&config_), 0);
    EXPECT_FALSE(client_->KeepAliveRunning());  // a failed first connect starts nothing
}

TEST_P(CtrlClientTest, UnansweredLoginTimesOutAfter3000ms) {
    Silence(0x101);
    auto login = std::async(std::launch::async, [&] { return client_->Login(&config_); });
    WaitForRequest(0x101);
    clock_.Advance(2999ms);
    EXPECT_EQ(login.wait_for(50ms), std::future_status::timeout);
    clock_.Advance(1ms);
    ASSERT_EQ(login.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(login.get(), 0);
    EXPECT_FALSE(client_->IsLoggedIn());
}

TEST_P(CtrlClientTest, SessionDropsAfterTheFourthUnansweredKeepAliveAndLogsInAgain) {
    ASSERT_EQ(client_->Connect(&config_), 1);
    for (int i = 1; i <= 3; ++i) {
        Round();
        ASSERT_TRUE(server_.WaitForCount(0x103, static_cast<std::size_t>(i)));
        EXPECT_EQ(server_.CountOf(0x103), static_cast<std::size_t>(i));
        EXPECT_TRUE(client_->IsLoggedIn());
        EXPECT_EQ(client_->MissedKeepAlives(), i);
    }
    Round();
    ASSERT_TRUE(server_.WaitForCount(0x103, 4));
    EXPECT_FALSE(client_->IsLoggedIn());
    EXPECT_FALSE(client_->HasTransport());
    const auto keepAlive = server_.ReceivedOf(0x103)[0];
    EXPECT_EQ(keepAlive.raw, Hex("03 01 34 12 00 00 00 00"));

    // 5 s later: a new connection, a login with the session word held, the list asked again.
    Round();
    EXPECT_TRUE(client_->IsLoggedIn());
    ASSERT_TRUE(server_.WaitForCount(0x701, 2));
    const auto logins = server_.ReceivedOf(0x101);
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].word, kSession);
    EXPECT_EQ(logins[1].connection, 2);
    EXPECT_EQ(server_.CountOf(0x103), 4u);
}

TEST_P(CtrlClientTest, AnsweredKeepAlivesKeepTheSession) {
    Answer(0x103, {0x8103, kSession, {}});
    ASSERT_EQ(client_->Connect(&config_), 1);
    for (int i = 1; i <= 6; ++i) {
        Round();
        ASSERT_TRUE(Eventually([&] { return client_->MissedKeepAlives() == 0; }));
    }
    EXPECT_TRUE(client_->IsLoggedIn());
    EXPECT_EQ(server_.CountOf(0x101), 1u);
    EXPECT_EQ(server_.Connections(), 1);
}

TEST_P(CtrlClientTest, LogoutStopsTheKeepAliveAndStaysLoggedOut) {
    ASSERT_EQ(client_->Connect(&config_), 1);
    ASSERT_TRUE(client_->KeepAliveRunning());
    EXPECT_EQ(client_->Logout(), 1);
    ASSERT_TRUE(server_.WaitForCount(0x102, 1));
    EXPECT_EQ(server_.ReceivedOf(0x102)[0].raw, Hex("02 01 34 12 00 00 00 00"));
    EXPECT_FALSE(client_->KeepAliveRunning());
    EXPECT_FALSE(client_->IsLoggedIn());
    EXPECT_FALSE(client_->HasTransport());
    clock_.Advance(5000ms);
    clock_.Advance(5000ms);
    EXPECT_EQ(server_.CountOf(0x101), 1u);
    EXPECT_EQ(client_->Logout(), 0);  // nothing left to log out
    // Requests after a logout are refused without being sent.
    std::uint8_t block[92] = {};
    EXPECT_EQ(client_->GetVideoParam(5, 2, block), 0);
    EXPECT_EQ(server_.CountOf(0x503), 0u);
}

TEST_P(CtrlClientTest, LogoutAfterALostSessionKeepsItFromComingBack) {
    ASSERT_EQ(client_->Connect(&config_), 1);
    for (int i = 0; i < 4; ++i)
        Round();
    ASSERT_FALSE(client_->IsLoggedIn());
    // Nothing to say goodbye to, but the operator's logout still ends the reconnection.
    EXPECT_EQ(client_->Logout(), 0);
    EXPECT_FALSE(client_->KeepAliveRunning());
    clock_.Advance(5000ms);
    clock_.Advance(5000ms);
    EXPECT_EQ(server_.CountOf(0x101), 1u);
    EXPECT_FALSE(client_->IsLoggedIn());
    // Connect brings it back.
    ASSERT_EQ(client_->Connect(&config_), 1);
    EXPECT_TRUE(client_->KeepAliveRunning());
    EXPECT_EQ(server_.CountOf(0x101), 2u);
}

TEST_P(CtrlClientTest, LogoutEndsAWaitingRequestAtOnce) {
    ASSERT_EQ(client_->Login(&config_), 1);
    std::uint8_t video[92] = {};
    auto r = std::async(std::launch::async, [&] { return client_->GetVideoParam(5, 1, video); });
    WaitForRequest(0x503);
    // The operator's logout does not queue behind the request: it says goodbye and the
    // request gives up, although the clock never moved.
    EXPECT_EQ(client_->Logout(), 1);
    ASSERT_EQ(r.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(r.get(), 0);
    ASSERT_TRUE(server_.WaitForCount(0x102, 1));
    EXPECT_FALSE(client_->IsLoggedIn());
    EXPECT_FALSE(client_->HasTransport());
}

TEST_P(CtrlClientTest, LogoutDuringTheKeepAlivesLoginEndsItForGood) {
    // A thread that ignored the logout would hold it up for this long (real time).
    kv::ctrl::CtrlTiming timing;
    timing.threadStop = 60s;
    client_ = std::make_unique<CCtrlClient>(clock_, timing);
    client_->SetOwner(&hub_);
    ASSERT_EQ(client_->Connect(&config_), 1);
    for (int i = 0; i < 4; ++i)
        Round();
    ASSERT_FALSE(client_->IsLoggedIn());
    // The next round logs in again; the server keeps it waiting for its answer.
    Silence(0x101);
    ASSERT_TRUE(Eventually([&] { return clock_.Waiters() == 1; }));
    clock_.Advance(5000ms);
    WaitForRequest(0x101, 2);
    // The clock stays still: the waiting login gives up because of the logout itself.
    auto logout = std::async(std::launch::async, [&] { return client_->Logout(); });
    ASSERT_EQ(logout.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(logout.get(), 0);  // no session to say goodbye to
    EXPECT_FALSE(client_->KeepAliveRunning());
    EXPECT_FALSE(client_->HasTransport());
    // An answer too late for the abandoned login opens nothing, and no round comes back.
    server_.Push(0x8101, kSession, Hex("00 00"));
    clock_.Advance(5000ms);
    clock_.Advance(5000ms);
    EXPECT_FALSE(client_->IsLoggedIn());
    EXPECT_EQ(server_.CountOf(0x101), 2u);
    EXPECT_EQ(server_.CountOf(0x102), 0u);
}

TEST_P(CtrlClientTest, ServerLogoutEndsTheSessionUntilTheNextRound) {
    ASSERT_EQ(client_->Connect(&config_), 1);
    ASSERT_TRUE(server_.Push(0x8102, kSession, {}));
    ASSERT_TRUE(Eventually([&] { return !client_->IsLoggedIn(); }));
    // An unasked login reply opens no session.
    ASSERT_TRUE(server_.Push(0x8101, 0x4321, Hex("00 00")));
    Round();
    EXPECT_TRUE(client_->IsLoggedIn());
    EXPECT_EQ(client_->SessionWord(), kSession);
    EXPECT_EQ(server_.CountOf(0x101), 2u);
}

TEST_P(CtrlClientTest, DeviceListPushIsAppliedOnTheHubThread) {
    ASSERT_EQ(client_->Login(&config_), 1);
    const Bytes body = PushBody(2, {Record(77, 3, "127.0.0.9 7044"), Record(9, 1, "not read")});
    ASSERT_TRUE(server_.Push(0x8701, kSession, body));
    ASSERT_EQ(hub_.Drain(1), 1);
    EXPECT_FALSE(hub_.offThread);
    EXPECT_EQ(std::string(hub_.config.mediaServerAddress.data()), "127.0.0.9");
    EXPECT_EQ(hub_.config.mediaServerPort, 7044);
    EXPECT_EQ(hub_.config.mediaServerId, 77u);
    EXPECT_EQ(hub_.devices.GetCount(), 1);
    ASSERT_NE(hub_.devices.FindDevice(9), nullptr);
    EXPECT_EQ(hub_.devices.FindDevice(9)->GetDeviceType(), DEVICE_TYPE_KLY);
    EXPECT_EQ(hub_.refreshes, 1);
    // The client's own record is untouched: the media server belongs to the hub's.
    EXPECT_EQ(client_->Config().mediaServerPort, 0);

    // The same push again adds nothing; a push naming one id twice adds it once.
    ASSERT_TRUE(server_.Push(0x8701, kSession, body));
    ASSERT_TRUE(server_.Push(0x8701, kSession, PushBody(2, {Record(10, 0), Record(10, 1)})));
    ASSERT_EQ(hub_.Drain(2), 2);
    EXPECT_EQ(hub_.devices.GetCount(), 2);
    EXPECT_EQ(hub_.refreshes, 3);
}

TEST_P(CtrlClientTest, PushWithoutCountChangesNothing) {
    ASSERT_EQ(client_->Login(&config_), 1);
    ASSERT_TRUE(server_.Push(0x8701, kSession, PushBody(0, {Record(5, 1)})));
    Bytes noFirstWord = PushBody(1, {Record(6, 1)});
    noFirstWord[0] = 0;
    ASSERT_TRUE(server_.Push(0x8701, kSession, noFirstWord));
    // A valid push behind them shows that they were taken and dropped.
    ASSERT_TRUE(server_.Push(0x8701, kSession, PushBody(1, {Record(7, 1)})));
    ASSERT_EQ(hub_.Drain(1), 1);
    EXPECT_EQ(hub_.devices.GetCount(), 1);
    EXPECT_NE(hub_.devices.FindDevice(7), nullptr);
    EXPECT_EQ(hub_.refreshes, 1);
}

TEST_P(CtrlClientTest, HostilePushesAreBounded) {
    ASSERT_EQ(client_->Login(&config_), 1);
    hub_.config.SetMediaServerAddress("10.9.9.9");
    hub_.config.mediaServerPort = 554;
    // 65535 records announced, one present; a media server whose address overflows its field.
    ASSERT_TRUE(server_.Push(0x8701, kSession,
                             PushBody(0xFFFF, {Record(3, 3, std::string(40, 'x') + " 80"), Record(11, 1)})));
    // The largest body a frame carries: 546 records (545 in one datagram).
    const std::uint16_t most = GetParam() ? 545 : 546;
    std::vector<Bytes> many;
    for (std::uint32_t id = 1000; id < 1000u + most; ++id)
        many.push_back(Record(id, id % 2));
    const Bytes big = PushBody(most, many);
    ASSERT_LE(big.size(), GetParam() ? 65507u - 8 : 65535u);
    ASSERT_TRUE(server_.Push(0x8701, kSession, big));
    ASSERT_EQ(hub_.Drain(2), 2);
    EXPECT_EQ(std::string(hub_.config.mediaServerAddress.data()), "10.9.9.9");
    EXPECT_EQ(hub_.config.mediaServerPort, 554);
    EXPECT_EQ(hub_.devices.GetCount(), 1 + most);
    EXPECT_TRUE(client_->IsLoggedIn());
}

TEST_P(CtrlClientTest, PushWithoutOwnerIsIgnored) {
    client_->SetOwner(nullptr);
    ASSERT_EQ(client_->Login(&config_), 1);
    ASSERT_TRUE(server_.Push(0x8701, kSession, PushBody(1, {Record(7, 1)})));
    // A request answered after the push proves the push was handled first.
    Answer(0x401, {0x8401, 7, Hex("00 00")});
    client_->PTZControl(7, 0, 0, 0, 0);
    EXPECT_EQ(hub_.queue.Size(), 0u);
}

TEST_P(CtrlClientTest, ParameterReadIsAnsweredAndCopiedFromReplyByte4) {
    ASSERT_EQ(client_->Login(&config_), 1);
    Bytes reply = Hex("00 00 ee ee");
    for (int i = 0; i < 92; ++i)
        reply.push_back(static_cast<std::uint8_t>(i + 1));
    reply.push_back(0x99);  // beyond the block: not copied
    Answer(0x503, {0x8503, 5, reply});
    std::uint8_t block[93];
    std::fill(std::begin(block), std::end(block), 0xCC);
    ASSERT_EQ(client_->GetVideoParam(5, 2, block), 1);
    for (int i = 0; i < 92; ++i)
        ASSERT_EQ(block[i], i + 1);
    EXPECT_EQ(block[92], 0xCC);
    const auto sent = server_.ReceivedOf(0x503);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw, Hex("03 05 05 00 04 00 00 00  02 00 00 00"));
}

TEST_P(CtrlClientTest, ParameterReplyFailures) {
    ASSERT_EQ(client_->Login(&config_), 1);
    std::uint8_t block[304];
    // Status 1, a reply too short for its block and a status-only reply all fail.
    Answer(0x509, {0x8509, 5, Hex("01 00 00 00")});
    EXPECT_EQ(client_->GetMotionParam(5, 0, block), 0);
    Answer(0x509, {0x8509, 5, Bytes(4 + 303, 0)});
    EXPECT_EQ(client_->GetMotionParam(5, 0, block), 0);
    Answer(0x509, {0x8509, 5, Hex("00 00")});
    EXPECT_EQ(client_->GetMotionParam(5, 0, block), 0);
    // Types the server does not carry, and writes it does not take, send nothing.
    EXPECT_EQ(client_->GetParam(5, 0, PARAM_WIFI, block), 0);
    EXPECT_EQ(client_->SetParam(5, 0, PARAM_MOTION, block), 0);
    EXPECT_EQ(client_->GetVideoParam(5, 0, nullptr), 0);
    EXPECT_EQ(server_.Received().size(), 1u + 1u + 3u);  // login, list, three motion reads
}

TEST_P(CtrlClientTest, ParameterWritesCarryChannelAndBlock) {
    ASSERT_EQ(client_->Login(&config_), 1);
    Answer(0x512, {0x8512, 5, Hex("00 00")});
    Answer(0x514, {0x8514, 5, Hex("00 00")});
    std::uint8_t record[72];
    for (int i = 0; i < 72; ++i)
        record[i] = static_cast<std::uint8_t>(0x40 + i);
    ASSERT_EQ(client_->SetRecordParam(5, 1, record), 1);
    const auto sent = server_.ReceivedOf(0x512);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].word, 5);
    ASSERT_EQ(sent[0].body.size(), 76u);
    EXPECT_EQ(Bytes(sent[0].body.begin(), sent[0].body.begin() + 4), Hex("01 00 00 00"));
    EXPECT_EQ(Bytes(sent[0].body.begin() + 4, sent[0].body.end()), Bytes(record, record + 72));

    std::uint8_t net[328];
    std::fill(std::begin(net), std::end(net), 0x77);
    ASSERT_EQ(client_->SetParam(5, 3, PARAM_NETWORK, net), 1);
    EXPECT_EQ(server_.ReceivedOf(0x514)[0].body, Bytes(net, net + 328));

    Answer(0x512, {0x8512, 5, Hex("02 00")});
    EXPECT_EQ(client_->SetRecordParam(5, 1, record), 0);
}

TEST_P(CtrlClientTest, ParameterRequestTimesOutAfter3000msAndALateReplyEndsNoOtherWait) {
    ASSERT_EQ(client_->Login(&config_), 1);
    std::uint8_t motion[304];
    auto first = std::async(std::launch::async, [&] { return client_->GetMotionParam(5, 0, motion); });
    WaitForRequest(0x509);
    // While it waits, a second request is refused at once and not sent.
    EXPECT_EQ(client_->PTZControl(5, 0, 1, 1, 1), 0);
    EXPECT_EQ(server_.CountOf(0x401), 0u);
    clock_.Advance(2999ms);
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    clock_.Advance(1ms);
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(first.get(), 0);

    std::uint8_t video[92] = {};
    auto second = std::async(std::launch::async, [&] { return client_->GetVideoParam(5, 1, video); });
    WaitForRequest(0x503);
    Bytes late(4 + 304, 0);
    ASSERT_TRUE(server_.Push(0x8509, 5, late));
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    Bytes answer(4 + 92, 0x3C);
    answer[0] = answer[1] = 0;
    ASSERT_TRUE(server_.Push(0x8503, 5, answer));
    ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(second.get(), 1);
    EXPECT_EQ(video[0], 0x3C);
    EXPECT_EQ(video[91], 0x3C);
}

TEST_P(CtrlClientTest, PtzRequestBytesAndResult) {
    ASSERT_EQ(client_->Login(&config_), 1);
    Answer(0x401, {0x8401, 7, Hex("05 00")});
    EXPECT_EQ(client_->PTZControl(7, 3, PTZ_ZOOM_IN, 2, 3), 5);
    const auto sent = server_.ReceivedOf(0x401);
    ASSERT_EQ(sent.size(), 1u);
    // command 0x401, device id 7 as the word, 4 bytes: code 24, param1, param2, channel
    EXPECT_EQ(sent[0].raw, Hex("01 04 07 00 04 00 00 00  18 02 03 03"));
    // A reply for another request code does not count as the PTZ result.
    Answer(0x401, {0x8402, 7, Hex("05 00")});
    auto r = std::async(std::launch::async, [&] { return client_->PTZControl(7, 3, PTZ_STOP, 0, 0); });
    WaitForRequest(0x401, 2);
    clock_.Advance(3000ms);
    EXPECT_EQ(r.get(), 0);
}

TEST_P(CtrlClientTest, RequestsBeforeLoginSendNothing) {
    std::uint8_t block[88];
    EXPECT_EQ(client_->GetBaseParam(1, block), 0);
    EXPECT_EQ(client_->PTZControl(1, 0, 1, 1, 1), 0);
    client_->RequestDeviceList();
    EXPECT_EQ(client_->Logout(), 0);
    EXPECT_EQ(server_.Connections(), 0);
}

TEST_P(CtrlClientTest, UnknownProtocolOpensNothing) {
    config_.protocol = 2;
    EXPECT_EQ(client_->Login(&config_), 0);
    EXPECT_EQ(client_->Login(nullptr), 0);
    EXPECT_FALSE(client_->HasTransport());
}

INSTANTIATE_TEST_SUITE_P(Transports, CtrlClientTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Udp" : "Tcp"; });

// A lost TCP connection fails the waiting request at once; the session itself is kept until
// the keep-alives go unanswered.
TEST(CtrlClientTcp, LostConnectionFailsTheWaitingRequest) {
    kv::ManualClock clock;
    FakeCtrlServer server(false);
    ASSERT_TRUE(server.Start());
    server.SetHandler([](const FakeCtrlServer::Frame& f) {
        if (f.command == 0x101) return std::vector<FakeCtrlServer::Reply>{{0x8101, kSession, Hex("00 00")}};
        return std::vector<FakeCtrlServer::Reply>{};
    });
    CtrlServerConfig config;
    config.SetServerAddress("127.0.0.1");
    config.serverPort = server.Port();
    CCtrlClient client(clock);
    ASSERT_EQ(client.Login(&config), 1);
    std::uint8_t block[92];
    auto r = std::async(std::launch::async, [&] { return client.GetVideoParam(5, 1, block); });
    ASSERT_TRUE(server.WaitForCount(0x503, 1));
    server.DropConnection();
    ASSERT_EQ(r.wait_for(5s), std::future_status::ready);  // the clock never moved
    EXPECT_EQ(r.get(), 0);
    EXPECT_TRUE(client.IsLoggedIn());
    EXPECT_EQ(client.GetVideoParam(5, 1, block), 0);
}

TEST(CtrlClientTcp, NoServerFailsTheLogin) {
    kv::ManualClock clock;
    FakeCtrlServer server(false);
    ASSERT_TRUE(server.Start());
    CtrlServerConfig config;
    config.SetServerAddress("127.0.0.1");
    config.serverPort = server.Port();
    server.Stop();  // nobody listens on the port any more
    CCtrlClient client(clock);
    EXPECT_EQ(client.Connect(&config), 0);
    EXPECT_FALSE(client.KeepAliveRunning());
}

TEST(CMediaClientTest, HoldsNothingUntilGivenAConnection) {
    Hub hub;
    CMediaClient media;
    media.SetOwner(&hub);
    EXPECT_EQ(media.Owner(), &hub);
    EXPECT_FALSE(media.HasTransport());
    EXPECT_EQ(media.Config(), CtrlServerConfig{});
}

}  // namespace

namespace {

// Over UDP the end of the peer shows as an unreachable port: the waiting request fails then.
TEST(CtrlClientUdp, UnreachablePeerFailsTheWaitingRequest) {
    kv::ManualClock clock;
    FakeCtrlServer server(true);
    ASSERT_TRUE(server.Start());
    server.SetHandler([](const FakeCtrlServer::Frame& f) {
        if (f.command == 0x101) return std::vector<FakeCtrlServer::Reply>{{0x8101, kSession, Hex("00 00")}};
        return std::vector<FakeCtrlServer::Reply>{};
    });
    CtrlServerConfig config;
    config.SetServerAddress("127.0.0.1");
    config.serverPort = server.Port();
    config.protocol = CtrlServerConfig::kProtocolUdp;
    CCtrlClient client(clock);
    ASSERT_EQ(client.Login(&config), 1);
    server.Stop();
    std::uint8_t block[92];
    auto r = std::async(std::launch::async, [&] { return client.GetVideoParam(5, 1, block); });
    ASSERT_EQ(r.wait_for(5s), std::future_status::ready);  // the clock never moved
    EXPECT_EQ(r.get(), 0);
}

}  // namespace
