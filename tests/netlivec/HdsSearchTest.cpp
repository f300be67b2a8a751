// The multicast search, run inside a network namespace of its own so that no request can reach
// a real LAN: loopback only, multicast enabled on it and a route for 239.0.0.0/8.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/libnetlivec/search_client/HdsSearchClient.h"
#include "sdk/fakecam/FakeCamera.h"
#include "support/ScopedNetNamespace.h"

namespace {

using kvfake::FakeHdsResponder;
using kvtest::ScopedNetNamespace;

// Records each report's status text ("200" or "REGISTER") with its device.
struct Found {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::string, HdsFoundDevice>> items;
    static void On(HdsClient*, const char* what, const HdsFoundDevice* d, void* user) {
        auto* f = static_cast<Found*>(user);
        std::lock_guard<std::mutex> g(f->lock);
        f->items.emplace_back(what, *d);
        f->changed.notify_all();
    }
    // The predicate form counts reports that arrived before the wait began. It returns false once
    // `ms` pass without n reports.
    bool WaitCount(size_t n, int ms) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return items.size() >= n; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return items.size();
    }
};

// No Media-Port here, so the client is expected to report Http-Port 80 as the media port.
const std::string kDescription =
    "IP=127.0.0.1\r\nMASK=255.0.0.0\r\nMAC=02:00:00:00:00:01\r\nGateway=127.0.0.1\r\n"
    "Device-ID=CAM00000000000000000000000000001\r\nHttp-Port=80\r\n";

class HdsSearch : public testing::Test {
protected:
    // The namespace comes first, and the test is skipped without it. The client receives answers
    // on 8004 and sends searches to the group on 8002, where the responder listens.
    void SetUp() override {
        ns_ = std::make_unique<ScopedNetNamespace>();
        if (!ns_->ok()) GTEST_SKIP() << "multicast search test skipped: " << ns_->why();
        ASSERT_EQ(0, HI_VSCP_DEVSCLI_INIT("239.255.255.250", 8004, "239.255.255.250", 8002, 1, &client_));
        ASSERT_EQ(0, HI_VSCP_DEVSCLI_SetFoundCallback(client_, &Found::On, &found_));
        id_ = HI_VSCP_DEVSCLI_ClientId(client_);
    }
    // The responder stops first and the namespace goes last, after the client's sockets are
    // closed. A test that already stopped the client sets client_ to null so it is not stopped
    // twice. After a skip in SetUp, client_ is still null.
    void TearDown() override {
        responder_.Stop();
        if (client_) {
            EXPECT_EQ(0, HI_VSCP_DEVSCLI_DEINIT(client_));
        }
        ns_.reset();
    }
    // Sends one SEARCH and waits until the responder saw it.
    FakeHdsResponder::Search SearchOnce() {
        // Polls up to 200 times at 5 ms, about one second, for the responder's search count to
        // grow. A Search with an empty raw means none arrived.
        const size_t before = responder_.Searches().size();
        EXPECT_EQ(0, HI_VSCP_DEVSCLI_Search(client_));
        for (int i = 0; i < 200 && responder_.Searches().size() == before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        auto all = responder_.Searches();
        return all.size() > before ? all.back() : FakeHdsResponder::Search{};
    }

    std::unique_ptr<ScopedNetNamespace> ns_;
    HdsClient* client_ = nullptr;
    std::string id_;
    Found found_;
    FakeHdsResponder responder_;
};

TEST_F(HdsSearch, SearchFindsTheCamera) {
    // Echoes the search's CSeq and client id and announces two cameras.
    ASSERT_TRUE(responder_.Start("239.255.255.250", 8002, [](const FakeHdsResponder::Search& s) {
        return FakeHdsResponder::Answer200(s.cseq, s.clientId, FakeHdsResponder::HdpBody(kDescription, 2));
    }));
    auto s = SearchOnce();
    ASSERT_FALSE(s.raw.empty()) << "the SEARCH never reached the group";
    EXPECT_EQ("SEARCH * HDS/1.0\r\nCSeq:" + s.cseq + "\r\nClient-ID:" + id_ +
                  "\r\nAccept-Type:text/HDP\r\nContent-Length:0\r\n\r\n",
              s.raw);
    // The generated client id is 32 letters.
    EXPECT_EQ(32u, id_.size());
    for (char c : id_)
        EXPECT_TRUE(isalpha(static_cast<unsigned char>(c)));
    ASSERT_TRUE(found_.WaitCount(1, 2000));
    std::lock_guard<std::mutex> g(found_.lock);
    EXPECT_EQ("200", found_.items[0].first);
    EXPECT_STREQ("CAM00000000000000000000000000001", found_.items[0].second.deviceId);
    // Media port "80" comes from the Http-Port fallback.
    EXPECT_STREQ("80", found_.items[0].second.mediaPort);
    EXPECT_EQ(2u, found_.items[0].second.camCount);
}

TEST_F(HdsSearch, OnlyAnswersToTheLatestSearchFromThisClientCount) {
    // The responder stays silent, so the test sends its own answers straight to 8004. Only the
    // last of the six may be reported.
    ASSERT_TRUE(responder_.Start("239.255.255.250", 8002, nullptr));  // silent: the test answers
    auto first = SearchOnce();
    auto second = SearchOnce();
    ASSERT_FALSE(second.raw.empty());
    // Each search bumps CSeq by one.
    EXPECT_EQ(std::to_string(std::stoul(first.cseq) + 1), second.cseq);
    const std::string body = FakeHdsResponder::HdpBody(kDescription, 1);
    std::string otherId = id_;
    // Flipping the last letter makes an id that differs from ours in exactly one character.
    otherId[31] = otherId[31] == 'a' ? 'b' : 'a';
    responder_.SendTo(8004, FakeHdsResponder::Answer200(first.cseq, id_, body));       // stale
    responder_.SendTo(8004, FakeHdsResponder::Answer200(second.cseq, otherId, body));  // someone else's
    responder_.SendTo(8004, "HDS/1.0 404 Not Found\r\nCSeq:" + second.cseq + "\r\nClient-ID:" + id_ +
                                "\r\nContent-Type:text/HDP\r\nContent-Length:" + std::to_string(body.size()) +
                                "\r\n\r\n" + body);
    // Hostile bodies from anyone on the LAN.
    responder_.SendTo(
        8004, FakeHdsResponder::Answer200(second.cseq, id_,
                                          "Segment-Num:1\r\nSegment-Seq:1\r\nData-Length:70000\r\n\r\nIP=1"));
    responder_.SendTo(8004, FakeHdsResponder::Answer200(second.cseq, id_, "Segment-Num:99999999\r\n"));
    responder_.SendTo(8004, FakeHdsResponder::Answer200(second.cseq, id_, body));  // the one that counts
    // After the first report, a 50 ms pause gives any wrongly accepted later answer time to show
    // up in the count.
    ASSERT_TRUE(found_.WaitCount(1, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1u, found_.Count());
}

// A REGISTER is reported without any search, with "REGISTER" as its status text.
TEST_F(HdsSearch, RegisterAnnouncementIsReportedWithoutASearch) {
    ASSERT_TRUE(responder_.Start("239.255.255.250", 8002, nullptr));
    const std::string body = FakeHdsResponder::HdpBody(kDescription, 1);
    responder_.SendTo(8004, "REGISTER * HDS/1.0\r\nCSeq:9\r\nContent-Type:text/HDP\r\nContent-Length:" +
                                std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(found_.WaitCount(1, 2000));
    std::lock_guard<std::mutex> g(found_.lock);
    EXPECT_EQ("REGISTER", found_.items[0].first);
    EXPECT_STREQ("127.0.0.1", found_.items[0].second.ip);
}

TEST_F(HdsSearch, OneClientPerProcessAndStopJoins) {
    HdsClient* second = nullptr;
    // A second INIT while one client runs is refused. Null group addresses are also refused with
    // HDS_ERR_ARG.
    EXPECT_EQ(HDS_ERR_STARTED,
              HI_VSCP_DEVSCLI_INIT("239.255.255.250", 8004, "239.255.255.250", 8002, 1, &second));
    EXPECT_EQ(HDS_ERR_ARG, HI_VSCP_DEVSCLI_INIT(nullptr, 8004, nullptr, 8002, 1, &second));
    ASSERT_TRUE(responder_.Start("239.255.255.250", 8002, [](const FakeHdsResponder::Search& s) {
        return FakeHdsResponder::Answer200(s.cseq, s.clientId, FakeHdsResponder::HdpBody(kDescription, 1));
    }));
    // Stop while answers keep arriving: once it returns no callback may run any more.
    for (int i = 0; i < 5; ++i)
        HI_VSCP_DEVSCLI_Search(client_);
    const auto t0 = std::chrono::steady_clock::now();
    // Stopping must return within 900 ms even while five searches' answers are arriving.
    EXPECT_EQ(0, HI_VSCP_DEVSCLI_DEINIT(client_));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    HdsClient* old = client_;
    // Nulled so TearDown does not stop this client again; the restarted client below is left for
    // TearDown.
    client_ = nullptr;
    const size_t after = found_.Count();
    // An unchanged count after 30 ms shows no callback ran after DEINIT returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(after, found_.Count());
    // The stale handle is refused instead of being used.
    EXPECT_EQ(HDS_ERR_NOT_STARTED, HI_VSCP_DEVSCLI_Search(old));
    EXPECT_EQ(HDS_ERR_NOT_STARTED, HI_VSCP_DEVSCLI_SetFoundCallback(old, nullptr, nullptr));
    // And the client can start again.
    ASSERT_EQ(0, HI_VSCP_DEVSCLI_INIT("239.255.255.250", 8004, "239.255.255.250", 8002, 1, &client_));
}

// Answers may already be arriving while the client starts (a camera answering someone else's
// search): the receive thread must never see the client half made.
TEST(HdsSearchStart, AnswersArrivingDuringTheStartAreHarmless) {
    ScopedNetNamespace ns;
    if (!ns.ok()) GTEST_SKIP() << "multicast search test skipped: " << ns.why();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(8004);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string answer = FakeHdsResponder::Answer200("1", std::string(32, 'Q'),
                                                               FakeHdsResponder::HdpBody(kDescription, 1));
        while (!stop.load()) {
            sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            sent.fetch_add(1);
        }
        close(fd);
    });
    // Waits until at least ten answers are sent, so they are already in flight when the first
    // client starts.
    while (sent.load() < 10)
        std::this_thread::yield();
    Found found;
    // Twenty start-and-stop cycles, each open for 2 ms, to catch the receive thread during the
    // start.
    for (int i = 0; i < 20; ++i) {
        HdsClient* client = nullptr;
        ASSERT_EQ(0, HI_VSCP_DEVSCLI_INIT("239.255.255.250", 8004, "239.255.255.250", 8002, 1, &client));
        ASSERT_EQ(0, HI_VSCP_DEVSCLI_SetFoundCallback(client, &Found::On, &found));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(0, HI_VSCP_DEVSCLI_DEINIT(client));
    }
    // The flood stops and is joined before the count is checked.
    stop.store(true);
    flood.join();
    EXPECT_EQ(0u, found.Count()) << "answers to another client's id are never reported";
}

}  // namespace
