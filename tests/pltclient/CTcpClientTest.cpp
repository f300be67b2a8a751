// The framed TCP connection: connect failures, framing across partial reads, loss reported once
// as command 0, and Close from any thread including the receive thread's own callback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/pltserver/CTcpClient.h"
#include "support/TestUtil.h"
#include "tests/pltclient/PltTestBytes.h"
#include "tools/fakeplt/FakePlatformServer.h"

using namespace std::chrono_literals;
using namespace plttest;

namespace {

// Collects every callback from the client, copying each payload, because the pointer passed in is
// only used during the call.
struct Inbox {
    struct Message {
        int id;
        std::uint16_t command, flag;
        Bytes payload;
    };
    std::mutex m;
    std::condition_variable cv;
    std::vector<Message> messages;
    CTcpClient* closeOn = nullptr;  // Close this client from inside the callback

    // Closing from inside the callback is skipped for command 0, the loss report, so only
    // delivered frames trigger it.
    static void Receive(int id, std::uint16_t command, std::uint16_t flag, const char* payload,
                        std::uint16_t length, void* user) {
        auto* self = static_cast<Inbox*>(user);
        // Close runs before the message is stored, so when WaitFor returns, the close has already
        // been issued from the receive thread.
        if (self->closeOn && command != 0) self->closeOn->Close();
        {
            std::lock_guard<std::mutex> l(self->m);
            self->messages.push_back({id, command, flag, Bytes(payload, payload + length)});
        }
        self->cv.notify_all();
    }
    // Waits up to kBound real time for at least n callbacks.
    bool WaitFor(std::size_t n) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, kBound, [&] { return messages.size() >= n; });
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> l(m);
        return messages.size();
    }
};

// The callback is registered once before any Open, under id 3001, which every delivered message
// must carry.
class TcpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        // The fixture outlives the client, so the callback's user pointer stays valid while the
        // receive thread runs.
        client.RegisterCallback(3001, &Inbox::Receive, &inbox);
    }
    kv::FakePlatformServer server;
    Inbox inbox;
    CTcpClient client;
};

// Every failed Open returns 0 and leaves the client closed, and a send while closed returns 0. The
// same client then opens the live server, so the failures left nothing behind.
TEST_F(TcpClientTest, ConnectFailuresReturnZero) {
    kv::FakePlatformServer gone;
    ASSERT_TRUE(gone.Start());
    const std::uint16_t port = gone.Port();
    gone.Stop();
    EXPECT_EQ(client.Open("127.0.0.1", port), 0);
    EXPECT_EQ(client.IsConnected(), 0);
    EXPECT_EQ(client.Open(nullptr, server.Port()), 0);
    // Port 0 and the out-of-range 70000 are both refused, along with a null host and a text that
    // is not an address.
    EXPECT_EQ(client.Open("127.0.0.1", 0), 0);
    EXPECT_EQ(client.Open("127.0.0.1", 70000), 0);
    EXPECT_EQ(client.Open("not an address", server.Port()), 0);
    EXPECT_EQ(client.SendMessage(0x103, 0, nullptr, 0), 0);

    // Cancel before Open makes Open fail on a fresh client, even though the server is up.
    CTcpClient cancelled;
    cancelled.Cancel();
    EXPECT_EQ(cancelled.Open("127.0.0.1", server.Port()), 0);
    EXPECT_EQ(client.Open("127.0.0.1", server.Port()), 1);
}

// Outgoing frames carry command, flag and payload. Incoming bytes are reassembled however the
// writes are split, and several frames in one write come out as separate callbacks in order.
TEST_F(TcpClientTest, SendsFramesAndReassemblesSplitOnes) {
    ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 1);
    const Bytes payload = Hex("01 02 03");
    ASSERT_EQ(client.SendMessage(0x580, 1, reinterpret_cast<const char*>(payload.data()), 3), 1);
    ASSERT_TRUE(server.WaitForCount(0x580, 1, kBound));
    EXPECT_EQ(server.Received()[0].flag, 1);
    EXPECT_EQ(server.Received()[0].payload, payload);

    // One frame in three writes, then two frames in one write.
    ASSERT_TRUE(server.WaitForAccepted(1, kBound));
    // One frame with an eight-byte header and a four-byte payload, split so that no single read
    // holds a whole header.
    server.PushRaw(Hex("80 85 01"));
    server.PushRaw(Hex("00 04 00 00"));
    server.PushRaw(Hex("00 aa bb cc dd"));
    // A frame with no payload followed by a one-byte frame in the same write.
    server.PushRaw(Hex("03 81 00 00 00 00 00 00  61 05 00 00 01 00 00 00 7a"));
    ASSERT_TRUE(inbox.WaitFor(3));
    std::lock_guard<std::mutex> l(inbox.m);
    EXPECT_EQ(inbox.messages[0].id, 3001);
    EXPECT_EQ(inbox.messages[0].command, 0x8580);
    EXPECT_EQ(inbox.messages[0].flag, 1);
    EXPECT_EQ(inbox.messages[0].payload, Hex("aa bb cc dd"));
    EXPECT_EQ(inbox.messages[1].command, 0x8103);
    EXPECT_TRUE(inbox.messages[1].payload.empty());
    EXPECT_EQ(inbox.messages[2].command, 0x561);
    EXPECT_EQ(inbox.messages[2].payload, Hex("7a"));
}

// 65535 is the largest payload a 16-bit length allows. The pattern i * 7 makes any lost or
// reordered byte show up in the comparison.
TEST_F(TcpClientTest, LargestPayloadCrossesBothWays) {
    ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 1);
    Bytes big(65535);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(client.SendMessage(0x561, 1, reinterpret_cast<const char*>(big.data()), 65535), 1);
    ASSERT_TRUE(server.WaitForCount(0x561, 1, kBound));
    EXPECT_EQ(server.Received()[0].payload, big);
    ASSERT_TRUE(server.Push(0x8580, 0, big));
    ASSERT_TRUE(inbox.WaitFor(1));
    std::lock_guard<std::mutex> l(inbox.m);
    EXPECT_EQ(inbox.messages[0].payload, big);
}

// A drop by the peer is reported exactly once, as command 0, and a later Close adds no second
// report.
TEST_F(TcpClientTest, LossIsReportedOnceAsCommandZero) {
    ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 1);
    ASSERT_TRUE(server.WaitForAccepted(1, kBound));
    server.DropConnection();
    ASSERT_TRUE(inbox.WaitFor(1));
    EXPECT_EQ(client.IsConnected(), 0);
    EXPECT_EQ(client.SendMessage(0x103, 0, nullptr, 0), 0);
    // Close after a loss must not report again; the size check below counts one message.
    client.Close();
    std::lock_guard<std::mutex> l(inbox.m);
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.messages[0].command, 0);
}

// An invalid header is reported as a loss, command 0, and closes the connection.
TEST_F(TcpClientTest, FramingErrorEndsTheConnectionAsALoss) {
    ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 1);
    ASSERT_TRUE(server.WaitForAccepted(1, kBound));
    server.PushRaw(Hex("03 81 00 00 00 00 ff ff"));
    ASSERT_TRUE(inbox.WaitFor(1));
    std::lock_guard<std::mutex> l(inbox.m);
    EXPECT_EQ(inbox.messages[0].command, 0);
    EXPECT_EQ(client.IsConnected(), 0);
}

// A deliberate Close reports nothing and can be called again safely.
TEST_F(TcpClientTest, DeliberateCloseReportsNoLoss) {
    ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 1);
    ASSERT_TRUE(server.WaitForAccepted(1, kBound));
    client.Close();
    EXPECT_EQ(client.IsConnected(), 0);
    EXPECT_TRUE(server.WaitForDisconnect(kBound));
    client.Close();  // twice is harmless
    EXPECT_EQ(inbox.Count(), 0u);
}

// Close is called from inside the receive thread's own callback. A later Open must still work, and
// the deliberate close adds no loss message.
TEST_F(TcpClientTest, CloseFromInsideTheCallbackThenOpenAgain) {
    inbox.closeOn = &client;
    ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 1);
    ASSERT_TRUE(server.WaitForAccepted(1, kBound));
    server.Push(0x8103, 0, {});
    ASSERT_TRUE(inbox.WaitFor(1));
    EXPECT_EQ(client.IsConnected(), 0);
    EXPECT_TRUE(server.WaitForDisconnect(kBound));
    inbox.closeOn = nullptr;
    // Reconnects on the same client after a close issued from its own receive thread.
    ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 1);  // reaps the old receive thread
    server.WaitForAccepted(2, kBound);
    server.Push(0x8103, 0, {});
    ASSERT_TRUE(inbox.WaitFor(2));
    EXPECT_EQ(inbox.Count(), 2u);  // no loss message for the deliberate close
}

// Twenty rounds of Open, then Close racing fifty sends from another thread. The test passes if
// nothing hangs or crashes and the client ends closed.
TEST_F(TcpClientTest, CloseAndSendRaceFromSeveralThreads) {
    server.On(0x103, {{0x8103, 0, {}}});
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 1);
        // Send results are ignored: whether each one lands before or after the close depends on
        // timing.
        std::thread sender([&] {
            for (int i = 0; i < 50; ++i)
                client.SendMessage(0x103, 0, nullptr, 0);
        });
        std::thread closer([&] { client.Close(); });
        sender.join();
        closer.join();
    }
    client.Close();
    EXPECT_EQ(client.IsConnected(), 0);
}

}  // namespace
