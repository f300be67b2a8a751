// Readdressing found devices, alarm outputs and manual recordings of the simulator, with
// its client, in-process on loopback.
#include "SimTestWorld.h"
#include "sdk/sim/SimClient.h"
#include "sdk/sim/SimControl.h"
#include "sdk/sim/SimServer.h"
#include "sdk/sim/SimSocket.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

using namespace kv::sim;
using namespace std::chrono_literals;

namespace {

using simtest::kFast;
using simtest::kMust;
// The two devices' MACs; a network change picks the device it applies to by MAC.
const std::array<uint8_t, 6> kMacA{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x01};
const std::array<uint8_t, 6> kMacB{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x02};

// A loopback address of this test process, so parallel test runs do not meet.
std::string OwnAddress(int host) {
    // Spreads processes over 127.100–199.1–250.host; for example pid 12345 gives 127.145.124.host.
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(100 + pid % 100) + "." + std::to_string(pid / 100 % 250 + 1) + "." +
           std::to_string(host);
}

// On an unparsable address the assertion fails and returns from SetIp only, leaving out unchanged.
void SetIp(uint8_t out[4], const std::string& text) {
    auto v = ParseIPv4(text);
    ASSERT_TRUE(v) << text;
    std::copy(v->begin(), v->end(), out);
}

// A family 1 change addressed by MAC; the ports are left as NetModifyRequest initialises them, and
// the first test shows the device then keeps its current ports.
NetModifyRequest Move(const std::array<uint8_t, 6>& mac, const std::string& ip,
                      const std::string& mask = "255.0.0.0", const std::string& gateway = "127.0.0.1") {
    NetModifyRequest r;
    r.family = 1;
    std::copy(mac.begin(), mac.end(), r.mac);
    SetIp(r.ip, ip);
    SetIp(r.mask, mask);
    SetIp(r.gateway, gateway);
    return r;
}

class SimNetState : public ::testing::Test {
protected:
    // Device a gets MAC A and four alarm outputs, b gets MAC B; free ports keep parallel runs
    // apart, and the 200 ms reboot time bounds the reboot in the manual recording test.
    void SetUp() override {
        auto a = simtest::Device("a", 1, 2);
        a.mac = kMacA;
        a.alarmOutputs = 4;
        auto b = simtest::Device("b", 3, 1);
        b.mac = kMacB;
        tw.world.devices = {a, b};
        SimServerOptions o;
        o.speed = 20;
        o.rebootTime = 200ms;
        o.clipDir = tw.dir.path();
        o.freePorts = true;
        server = std::make_unique<SimServer>(tw.world, o);
        std::string err;
        ASSERT_TRUE(server->Start(&err)) << err;
    }
    std::unique_ptr<SimClient> SearchClient() {
        auto c = std::make_unique<SimClient>(kFast);
        EXPECT_EQ(c->Connect("127.0.0.1", server->SearchPort()), Status::Ok);
        return c;
    }
    // Searches all devices and returns the answer with this name; when the name is absent the test
    // is failed and an empty answer is returned.
    SearchAnswer Found(const std::string& name) {
        std::vector<SearchAnswer> all;
        EXPECT_EQ(SearchClient()->Search(0, &all), Status::Ok);
        for (const auto& a : all)
            if (a.name == name) return a;
        ADD_FAILURE() << name << " not found";
        return {};
    }
    // Returns null when either the connect or the login fails, so tests use the result as a yes or
    // no for whether the device answers there.
    std::unique_ptr<SimClient> LoggedIn(const std::string& address, uint16_t port, uint32_t family = 1) {
        auto c = std::make_unique<SimClient>(kFast);
        if (c->Connect(address, port) != Status::Ok) return nullptr;
        if (c->Login(family, "admin", "1234", nullptr) != Status::Ok) return nullptr;
        return c;
    }

    simtest::TestWorld tw;
    std::unique_ptr<SimServer> server;
};

TEST_F(SimNetState, ANewAddressIsSearchedListenedOnAndTheOldOneIsLeft) {
    const auto old = *server->Endpoint("a");
    const auto before = Found("a");
    EXPECT_EQ(FormatIPv4(before.ip), "127.0.0.1");
    EXPECT_EQ(FormatIPv4(before.mask), "255.0.0.0");

    // A session at the old address ends when the device moves.
    std::mutex m;
    std::condition_variable cv;
    bool lost = false;
    // Logged in at the old address before the move, so that onLost shows the server dropping the
    // session.
    auto session = LoggedIn(old.address, old.controlPort);
    ASSERT_TRUE(session);
    SimClient::Handlers h;
    h.onLost = [&] {
        std::lock_guard<std::mutex> l(m);
        lost = true;
        cv.notify_all();
    };
    session->SetHandlers(h);

    const std::string target = OwnAddress(7);
    SearchAnswer answer;
    ASSERT_EQ(SearchClient()->ModifyNetwork(Move(kMacA, target, "255.255.0.0", OwnAddress(1)), &answer),
              Status::Ok);
    EXPECT_EQ(FormatIPv4(answer.ip), target);
    {
        std::unique_lock<std::mutex> l(m);
        EXPECT_TRUE(cv.wait_for(l, kMust, [&] { return lost; }));
    }

    const auto after = Found("a");
    EXPECT_EQ(FormatIPv4(after.ip), target);
    EXPECT_EQ(FormatIPv4(after.mask), "255.255.0.0");
    EXPECT_EQ(FormatIPv4(after.gateway), OwnAddress(1));
    EXPECT_EQ(after.controlPort, old.controlPort);  // ports of 0 kept
    EXPECT_EQ(after.mediaPort, old.mediaPort);
    EXPECT_EQ(FormatIPv4(Found("b").ip), "127.0.0.1");

    // The old address no longer answers, while both the control port and the media port answer at
    // the new one.
    EXPECT_FALSE(LoggedIn(old.address, old.controlPort));
    auto there = LoggedIn(target, old.controlPort);
    ASSERT_TRUE(there);
    EXPECT_TRUE(LoggedIn(target, old.mediaPort));
    EXPECT_EQ(server->Endpoint("a")->address, target);
    // Endpoint also finds a device by "address:port".
    EXPECT_TRUE(server->Endpoint(target + ":" + std::to_string(old.controlPort)));
    // The device's own network block tells the new settings, in the block's order (a
    // little-endian u32 whose most significant byte is the first octet).
    std::string block;
    ASSERT_EQ(there->GetParam(1, 0, &block), Status::Ok);
    auto ip = ParseIPv4(target);
    EXPECT_EQ(block.substr(4, 4), std::string(ip->rbegin(), ip->rend()));
    EXPECT_EQ(block.substr(8, 4), std::string("\x00\x00\xff\xff", 4));
    bool logged = false;
    for (const auto& line : server->DeviceLog("a"))
        logged = logged || line.find("network changed: " + target) != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(SimNetState, NewPortsAndABlockReadBeforeTheChangeFollowTheDevice) {
    const auto old = *server->Endpoint("a");
    auto c = LoggedIn(old.address, old.controlPort);
    ASSERT_TRUE(c);
    std::string before;
    ASSERT_EQ(c->GetParam(1, 0, &before), Status::Ok);  // materialised before the change
    c.reset();
    const std::string target = OwnAddress(8);
    uint16_t control;
    {
        // Binds port 0 on the target to take a free port there; the socket closes at the end of
        // the block so the device can listen on that port.
        SimSocket probe = SimSocket::Listen(target, 0);
        ASSERT_TRUE(probe.Valid());
        control = probe.LocalPort();
    }
    auto req = Move(kMacA, target);
    req.controlPort = control;
    req.webPort = 8080;
    ASSERT_EQ(SearchClient()->ModifyNetwork(req, nullptr), Status::Ok);
    const auto found = Found("a");
    EXPECT_EQ(found.controlPort, control);
    // The media port was not asked for and keeps its old value.
    EXPECT_EQ(found.mediaPort, old.mediaPort);
    EXPECT_EQ(found.webPort, 8080);
    auto there = LoggedIn(target, control);
    ASSERT_TRUE(there);
    std::string block;
    ASSERT_EQ(there->GetParam(1, 0, &block), Status::Ok);
    // Ports in the block are little-endian 16-bit values, low byte first.
    EXPECT_EQ(static_cast<uint8_t>(block[20]) | static_cast<uint8_t>(block[21]) << 8, control);
    EXPECT_EQ(static_cast<uint8_t>(block[26]) | static_cast<uint8_t>(block[27]) << 8, 8080);

    // And back again: only the mask changes, the listeners stay and so does a session.
    auto same = Move(kMacA, target, "255.255.255.0", "0.0.0.0");
    ASSERT_EQ(SearchClient()->ModifyNetwork(same, nullptr), Status::Ok);
    // The session made at the new address survives a change that keeps both the address and the
    // ports.
    EXPECT_EQ(there->Ping(), Status::Ok);
    EXPECT_EQ(FormatIPv4(Found("a").mask), "255.255.255.0");
    EXPECT_EQ(FormatIPv4(Found("a").gateway), "0.0.0.0");
}

TEST_F(SimNetState, WrongIdentitiesBadSettingsAndRefusingDevicesChangeNothing) {
    const auto old = *server->Endpoint("a");
    const std::string target = OwnAddress(9);
    // Holding a's control port at the target makes a move that keeps its ports collide with this
    // socket.
    SimSocket taken = SimSocket::Listen(target, old.controlPort);
    ASSERT_TRUE(taken.Valid());
    struct Case {
        const char* name;
        NetModifyRequest req;
        Status expected;
    };
    // Starts from a valid move of a to OwnAddress(10) and alters one field, so each case fails for
    // a single reason.
    auto with = [&](auto change) {
        auto r = Move(kMacA, OwnAddress(10));
        change(r);
        return r;
    };
    const std::vector<Case> cases = {
        {"unknown mac", Move({0, 1, 2, 3, 4, 5}, OwnAddress(10)), Status::NotFound},
        {"zero mac matches no device", with([](NetModifyRequest& r) { std::fill_n(r.mac, 6, 0); }),
         Status::NotFound},
        {"other family", with([](NetModifyRequest& r) { r.family = 3; }), Status::NotFound},
        {"current address differs", with([](NetModifyRequest& r) { SetIp(r.currentIp, "127.0.0.2"); }),
         Status::NotFound},
        {"off loopback", Move(kMacA, "192.168.1.20", "255.255.255.0", "192.168.1.1"), Status::BadAddress},
        {"mask with a hole", with([](NetModifyRequest& r) { SetIp(r.mask, "255.0.255.0"); }),
         Status::BadAddress},
        {"zero mask", with([](NetModifyRequest& r) { SetIp(r.mask, "0.0.0.0"); }), Status::BadAddress},
        {"network address", Move(kMacA, "127.0.0.0"), Status::BadAddress},
        {"broadcast address", Move(kMacA, "127.3.4.255", "255.255.255.0", "127.3.4.1"), Status::BadAddress},
        {"gateway off the network", Move(kMacA, "127.0.5.9", "255.255.255.0", "127.0.6.1"),
         Status::BadAddress},
        {"one port for both", with([](NetModifyRequest& r) { r.controlPort = r.mediaPort = 7000; }),
         Status::BadRequest},
        {"port taken", Move(kMacA, target), Status::Busy},
    };
    auto search = SearchClient();
    for (const auto& c : cases)
        EXPECT_EQ(search->ModifyNetwork(c.req, nullptr), c.expected) << c.name;
    EXPECT_EQ(search->Request(Cmd::NetModify, "short").status, Status::BadRequest);

    // While a refuses logins, it refuses network changes as well.
    ASSERT_TRUE(server->SetRefuseLogins("a", true));
    EXPECT_EQ(search->ModifyNetwork(Move(kMacA, OwnAddress(10)), nullptr), Status::LoginRefused);
    ASSERT_TRUE(server->SetRefuseLogins("a", false));
    // The current address as identity, with the device's own address: accepted.
    auto byAddress = Move(kMacA, OwnAddress(10));
    SetIp(byAddress.currentIp, "127.0.0.1");
    byAddress.family = 0;

    // Checked before byAddress is sent: none of the refused requests moved a or its control port,
    // and a still takes logins.
    const auto still = Found("a");
    EXPECT_EQ(FormatIPv4(still.ip), "127.0.0.1");
    EXPECT_EQ(still.controlPort, old.controlPort);
    EXPECT_TRUE(LoggedIn(old.address, old.controlPort));

    // Only now is the prepared request sent, and it moves a.
    EXPECT_EQ(search->ModifyNetwork(byAddress, nullptr), Status::Ok);
    EXPECT_EQ(FormatIPv4(Found("a").ip), OwnAddress(10));
}

TEST_F(SimNetState, AlarmOutputsAreClearedByMaskAndShownInTheState) {
    const auto ep = *server->Endpoint("a");
    auto c = LoggedIn(ep.address, ep.controlPort);
    ASSERT_TRUE(c);
    DeviceState st;
    ASSERT_EQ(c->GetDeviceState(&st), Status::Ok);
    EXPECT_EQ(st.alarmOutputs, 0u);
    EXPECT_EQ(st.channels, 2);

    // A sensor alarm on channel 1 switches on all four of a's outputs, 0x0F.
    EXPECT_EQ(server->RaiseAlarm("a", 1, AlarmKind::Sensor), 1);
    EXPECT_EQ(server->AlarmOutputs("a"), 0x0Fu);  // four outputs, all switched on
    uint32_t left = 99;
    // Clearing mask 0x05 from 0x0F leaves 0x0F & ~0x05 = 0x0A.
    ASSERT_EQ(c->ClearAlarm(1, 0x05, &left), Status::Ok);
    EXPECT_EQ(left, 0x0Au);
    ASSERT_EQ(c->GetDeviceState(&st), Status::Ok);
    EXPECT_EQ(st.alarmOutputs, 0x0Au);
    ASSERT_EQ(c->ClearAlarm(0, 0x0F, &left), Status::Ok);
    EXPECT_EQ(left, 0u);
    // Device a has two channels, 0 and 1, so channel 2 is refused.
    EXPECT_EQ(c->ClearAlarm(2, 0x0F, &left), Status::NoSuchChannel);
    EXPECT_EQ(server->AlarmOutputs("nobody"), std::nullopt);

    auto anonymous = std::make_unique<SimClient>(kFast);
    ASSERT_EQ(anonymous->Connect(ep.address, ep.controlPort), Status::Ok);
    // Without a login both calls are refused, even with a null out-pointer.
    EXPECT_EQ(anonymous->ClearAlarm(0, 0x0F, nullptr), Status::NotLoggedIn);
    EXPECT_EQ(anonymous->GetDeviceState(nullptr), Status::NotLoggedIn);

    bool logged = false;
    for (const auto& line : server->DeviceLog("a"))
        logged = logged ||
                 line.find("alarm outputs cleared (mask 0x05, channel 1): 0x0f -> 0x0a") != std::string::npos;
    EXPECT_TRUE(logged);

    SimControl control(*server);
    bool quit = false;
    // After the clears the outputs were 0, so alarmout sets them to 3, which state then prints as
    // 0x03.
    EXPECT_EQ(control.Execute("alarmout a 3", &quit), "OK\n");
    EXPECT_EQ(control.Execute("state a", &quit), "alarm outputs 0x03\nOK\n");
    EXPECT_EQ(control.Execute("state nobody", &quit), "ERR unknown device nobody\n");
}

TEST_F(SimNetState, AManualRecordingRunsOnTheTimeLineUntilStopped) {
    const auto ep = *server->Endpoint("a");
    auto c = LoggedIn(ep.address, ep.controlPort);
    ASSERT_TRUE(c);
    const auto t0 = static_cast<uint64_t>(std::time(nullptr));
    ASSERT_EQ(c->ManualRecord(1, true, 1), Status::Ok);
    ASSERT_EQ(c->ManualRecord(1, true, 1), Status::Ok);  // already running: no second one
    DeviceState st;
    ASSERT_EQ(c->GetDeviceState(&st), Status::Ok);
    ASSERT_EQ(st.recording.size(), 1u);
    EXPECT_EQ(st.recording[0].channel, 1);
    EXPECT_EQ(st.recording[0].recordType, 1);
    EXPECT_GE(st.recording[0].start, t0);
    const uint64_t recStart = st.recording[0].start;
    EXPECT_EQ(server->ManualRecordings("a").size(), 1u);

    RecFindRequest find;
    find.channel = 1;
    // A window from 10 s before t0 to an hour after it finds the running recording.
    find.start = t0 - 10;
    find.end = t0 + 3600;
    std::vector<RecordInfo> running;
    ASSERT_EQ(c->FindRecords(find, &running), Status::Ok);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].type, 1);
    // Even while running, the recording already ends after its start on the time line.
    EXPECT_GT(running[0].end, running[0].start);
    // Type 2 does not match the type-1 recording; type 0xFFFF, set afterwards, still finds it.
    find.type = 2;
    ASSERT_EQ(c->FindRecords(find, &running), Status::Ok);
    EXPECT_TRUE(running.empty());
    find.type = 0xFFFF;

    SimControl control(*server);
    bool quit = false;
    EXPECT_NE(control.Execute("state a", &quit).find("recording channel 1 type 1 since"), std::string::npos);

    ASSERT_EQ(c->ManualRecord(1, false, 1), Status::Ok);
    ASSERT_EQ(c->ManualRecord(1, false, 1), Status::Ok);  // not running: nothing to stop
    ASSERT_EQ(c->GetDeviceState(&st), Status::Ok);
    EXPECT_TRUE(st.recording.empty());
    std::vector<RecordInfo> kept;
    ASSERT_EQ(c->FindRecords(find, &kept), Status::Ok);
    ASSERT_EQ(kept.size(), 1u);  // the stopped recording stays on the time line
    EXPECT_EQ(kept[0].start, recStart);
    EXPECT_GE(kept[0].end, kept[0].start + 1);
    PlayStartReply play;
    // The kept span can be played back.
    EXPECT_EQ(c->PlayStart({1, PlayMode::Play, kept[0].start, kept[0].end}, &play), Status::Ok);

    EXPECT_EQ(c->ManualRecord(2, true, 1), Status::NoSuchChannel);
    // A hand-made malformed payload is refused as BadRequest.
    EXPECT_EQ(c->Request(Cmd::ManualRecord, std::string("\x00\x00\x07\x00\x01\x00\x00\x00", 8)).status,
              Status::BadRequest);

    // A reboot ends a running recording and lets the outputs fall.
    ASSERT_EQ(c->ManualRecord(0, true, 1), Status::Ok);
    ASSERT_TRUE(server->SetAlarmOutputs("a", 0xFF));
    EXPECT_EQ(server->AlarmOutputs("a"), 0x0Fu);  // only the device's four outputs exist
    // The reboot ends channel 0's running recording and switches all outputs off.
    ASSERT_TRUE(server->Reboot("a"));
    EXPECT_TRUE(server->ManualRecordings("a").empty());
    EXPECT_EQ(server->AlarmOutputs("a"), 0u);

    // Channel 1 was started and stopped once each: the repeated start and stop added no log lines,
    // and channel 0's lines are not counted here.
    int started = 0, stopped = 0;
    for (const auto& line : server->DeviceLog("a")) {
        started += line.find("manual recording of channel 1 started") != std::string::npos;
        stopped += line.find("manual recording of channel 1 stopped") != std::string::npos;
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(stopped, 1);
}

TEST_F(SimNetState, SearchesAndLoginsGoOnWhileADeviceMovesBackAndForth) {
    std::atomic<bool> stop{false};
    std::atomic<int> searches{0};
    // Searches, and logs in at a's current endpoint, in a loop while the main thread moves a; a
    // failed login only throws the result away.
    std::thread searcher([&] {
        auto c = SearchClient();
        while (!stop) {
            std::vector<SearchAnswer> all;
            if (c->Search(0, &all) == Status::Ok && all.size() == 2) ++searches;
            auto ep = server->Endpoint("a");
            if (ep) LoggedIn(ep->address, ep->controlPort);  // may meet a move; must not hang
        }
    });
    auto search = SearchClient();
    // Moves back and forth in pairs (ending on address 21) until at least ten pairs are done and
    // a search has finished meanwhile: on a loaded machine the moves may outrun the searcher.
    const int before = searches.load();
    int moves = 0, pairs = 0;
    // Runs at least 10 pairs, and beyond that keeps going, up to 2000 pairs, until the searcher
    // has completed a search that saw both devices.
    for (; pairs < 10 || (searches.load() == before && pairs < 2000); ++pairs)
        for (int i = 0; i < 2; ++i)
            if (search->ModifyNetwork(Move(kMacA, OwnAddress(20 + i)), nullptr) == Status::Ok) ++moves;
    stop = true;
    searcher.join();
    // Every move must succeed, two per pair.
    EXPECT_EQ(moves, 2 * pairs);
    EXPECT_GT(searches.load(), before);
    const auto ep = *server->Endpoint("a");
    // The last move of each pair goes to OwnAddress(21).
    EXPECT_EQ(ep.address, OwnAddress(21));
    EXPECT_TRUE(LoggedIn(ep.address, ep.controlPort));
}

}  // namespace
