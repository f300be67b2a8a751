// qvnet01 commands and login against the fake camera.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "device/libnetlivec/live_client/NetSocket.h"
#include "device/libnetlivec/live_client/QvNetClient.h"
#include "sdk/fakecam/FakeCamera.h"
#include "support/TestUtil.h"

namespace {

using kvfake::CommandReply;
using kvfake::FakeCamera;
using kvfake::FakeCameraConfig;

// Owns one login for a test. Run fixes every argument except the port, user, password and
// time-out, and stores the session pointer. The destructor logs out only when a session was set,
// so a failed login leaves nothing to release, and each loop iteration that builds a Login
// releases its own session when the iteration ends.
struct Login {
    QvDevSession* session = nullptr;
    uint8_t reply[151] = {};
    int Run(uint16_t port, const char* user, const char* password, int timeoutMs = 2000) {
        return QV_NET_Login(&session, user, password, "127.0.0.1", port, 0, QV_PROTO_HTTP_LIVE,
                            QV_TRANSPORT_TCP, 0, timeoutMs, nullptr, reply, nullptr);
    }
    ~Login() {
        if (session) QV_NET_Logout(session);
    }
};

// A port on 127.0.0.1 where nothing listens.
uint16_t ClosedPort() {
    // Binding port 0 lets the kernel pick a free loopback port, and getsockname reads back which
    // one it chose. The socket is closed without ever calling listen, so a connect to that port is
    // refused at once.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

TEST(QvNetCommand, PtzRequestMatchesTheWireLayout) {
    FakeCamera cam;
    ASSERT_TRUE(cam.Start());
    Login login;
    ASSERT_EQ(0, login.Run(cam.port(), "admin", "qelvo"));
    // The PTZ command carries channel 1, command 0x1008 and value 5; the golden bytes below show
    // the value written twice in the payload.
    ASSERT_EQ(0, QV_NET_PtzControl(login.session, 1, 0x1008, 5));
    const auto cmds = cam.Commands();
    // The camera records the login exchange first, so the PTZ request is the second entry.
    ASSERT_EQ(2u, cmds.size());
    // All fields are little-endian. The fixed header is 8 + 4 + 4 + 4 + 4 + 32 + 32 = 88 bytes.
    // The payload size 16 counts its own word plus the three 4-byte words after it, so the total
    // is 88 + 16 = 104.
    const std::string golden = kvtest::FromHex(R"(
        71 76 6e 65 74 30 31 00   # magic "qvnet01"
        68 00 00 00               # total length 104
        08 10 00 00               # command 0x1008 (zoom in)
        00 00 00 00               # reserved
        00 00 00 00               # result
        61 64 6d 69 6e 00 00 00 00 00 00 00 00 00 00 00   # user "admin", 32 bytes
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        71 65 6c 76 6f 00 00 00 00 00 00 00 00 00 00 00   # password, 32 bytes
        00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
        10 00 00 00   # payload size 16
        01 00 00 00   # channel 1
        05 00 00 00   # value
        05 00 00 00   # value again
    )");
    // The whole raw request is compared, so any change to padding, field order or byte order fails
    // here.
    EXPECT_EQ(golden, cmds[1].raw);
}

// Each case starts a fresh fake camera set to one reply mode. A well-formed reply that refuses the
// login expects -49; a reply that is no valid answer, or no answer at all, expects -12.
TEST(QvNetCommand, LoginOutcomes) {
    struct Case {
        const char* name;
        CommandReply reply;
        const char* password;
        int expected;
    } cases[] = {
        {"accepted", CommandReply::Normal, "qelvo", 0},
        {"wrong password is refused by result word", CommandReply::Normal, "nope", -49},
        {"refusal with right password", CommandReply::Refuse, "qelvo", -49},
        {"empty verification payload", CommandReply::EmptyPayload, "qelvo", -49},
        // Whatever answers the port without a valid qvnet01 reply is no camera that let us in.
        {"answer without qvnet01 magic fails", CommandReply::BadMagic, "qelvo", -12},
        {"oversized reply length fails", CommandReply::HugeLength, "qelvo", -12},
        {"connection closed without an answer fails", CommandReply::Close, "qelvo", -12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCameraConfig cfg;
        cfg.reply = c.reply;
        FakeCamera cam(cfg);
        ASSERT_TRUE(cam.Start());
        Login login;
        EXPECT_EQ(c.expected, login.Run(cam.port(), "admin", c.password));
        // A session must exist exactly when the login returned 0, so no failure path may hand back
        // a session pointer.
        EXPECT_EQ(c.expected == 0, login.session != nullptr);
    }
}

TEST(QvNetCommand, RefusedConnectFailsQuicklyWithoutSession) {
    Login login;
    const auto t0 = std::chrono::steady_clock::now();
    // The 5000 ms time-out is far longer than the 2 s bound checked next, so the refused connect
    // must be reported as soon as it happens rather than waited out; 77 below is a sentinel that a
    // failed ConnectTimed must overwrite with -1.
    EXPECT_EQ(-12, login.Run(ClosedPort(), "admin", "x", 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(nullptr, login.session);
    int fd = 77;
    EXPECT_EQ(-12, QV_NET_ConnectTimed("127.0.0.1", ClosedPort(), &fd, 1000));
    EXPECT_EQ(-1, fd);
}

TEST(QvNetCommand, CommandsNeedADottedAddress) {
    int fd = 0;
    // A host name is rejected with -2 before any connect, and so is port 0 on the next line; both
    // failures still leave the descriptor at -1.
    EXPECT_EQ(-2, QV_NET_ConnectTimed("localhost", 80, &fd, 100));
    EXPECT_EQ(-2, QV_NET_ConnectTimed("127.0.0.1", 0, &fd, 100));
    EXPECT_EQ(-1, fd);
}

TEST(QvNetCommand, EmptyUserAndPasswordFallBackToDefaults) {
    FakeCameraConfig cfg;
    cfg.password = "fromsetting";
    FakeCamera cam(cfg);
    ASSERT_TRUE(cam.Start());
    QV_NET_SetDefaultPassword("fromsetting");
    Login login;
    // With an empty user and a null password, the camera records "admin" and the password last
    // given to QV_NET_SetDefaultPassword.
    EXPECT_EQ(0, login.Run(cam.port(), "", nullptr));
    // The process-wide default is put back before the ASSERT below, which could end the test early
    // and leave the changed default for later tests.
    QV_NET_SetDefaultPassword("qelvo");
    ASSERT_FALSE(cam.Commands().empty());
    EXPECT_EQ("admin", cam.Commands()[0].user);
    EXPECT_EQ("fromsetting", cam.Commands()[0].password);
}

TEST(QvNetCommand, PayloadSizeLimits) {
    FakeCamera cam;
    ASSERT_TRUE(cam.Start());
    Login login;
    ASSERT_EQ(0, login.Run(cam.port(), "admin", "qelvo"));
    std::string big(4009, 'x');
    // A 4008-byte payload still goes out whole, for a total length of 88 + 4008 = 4096. One byte
    // more is still answered 0, but only the 88-byte header is sent.
    EXPECT_EQ(0, QV_NET_SetConfig(login.session, 0x10B, big.data(), 4008));
    EXPECT_EQ(0, QV_NET_SetConfig(login.session, 0x10B, big.data(), 4009));
    const auto cmds = cam.Commands();
    ASSERT_EQ(3u, cmds.size());
    EXPECT_EQ(88u + 4008u, cmds[1].totalLength);
    EXPECT_EQ(88u, cmds[2].totalLength);  // too large: the header goes out alone
    EXPECT_EQ(88u, cmds[2].raw.size());
}

// Each case logs in with a normal reply first and only then switches the camera's reply mode, so
// the mode applies to the GetConfig exchange alone. A normal answer carries a 32-byte payload, an
// empty payload gives 0 with size 0, and every other mode gives -5.
TEST(QvNetCommand, ReplyChecks) {
    struct Case {
        CommandReply reply;
        int expected;
        uint32_t size;
    } cases[] = {
        {CommandReply::Normal, 0, 32},
        {CommandReply::EmptyPayload, 0, 0},  // a reply of exactly 88 bytes
        {CommandReply::Refuse, -5, 99},
        {CommandReply::BadMagic, -5, 99},
        {CommandReply::HugeLength, -5, 99},
        {CommandReply::Close, -5, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reply));
        FakeCamera cam;
        ASSERT_TRUE(cam.Start());
        Login login;
        ASSERT_EQ(0, login.Run(cam.port(), "admin", "qelvo"));
        FakeCameraConfig cfg;
        cfg.reply = c.reply;
        cam.SetConfig(cfg);
        uint8_t block[32] = {};
        block[4] = 2;  // channel
        // Going in, size is the capacity of block; coming out, it is the payload length of the
        // reply.
        uint32_t size = sizeof block;
        const int r = QV_NET_GetConfig(login.session, 0x10000007, block, &size);
        EXPECT_EQ(c.expected, r);
        // The 99 in the failing cases is never compared, because size is checked only when the
        // call returned 0.
        if (r == 0) {
            EXPECT_EQ(c.size, size);
        }
    }
}

TEST(QvNetCommand, GetConfigNeverCopiesMoreThanTheBuffer) {
    FakeCamera cam;
    ASSERT_TRUE(cam.Start());
    Login login;
    ASSERT_EQ(0, login.Run(cam.port(), "admin", "qelvo"));
    uint8_t buf[12];
    memset(buf, 0xEE, sizeof buf);
    // The capacity is 8 inside a 12-byte buffer. The reply carries 32 bytes and size reports all
    // 32, yet the bytes from index 8 on keep their 0xEE fill.
    uint32_t size = 8;
    buf[4] = 3;
    ASSERT_EQ(0, QV_NET_GetConfig(login.session, 0x10000007, buf, &size));
    EXPECT_EQ(32u, size);     // the payload length is reported
    EXPECT_EQ(0xEE, buf[8]);  // but only 8 bytes were written
    EXPECT_EQ(3, buf[4]);
}

TEST(QvNetCommand, ColourBlockRoundTrip) {
    FakeCamera cam;
    ASSERT_TRUE(cam.Start());
    Login login;
    ASSERT_EQ(0, login.Run(cam.port(), "admin", "qelvo"));
    const std::string block =
        kvtest::FromHex("00000000 01000000 0a000000 14000000 1e000000 28000000 0000000000000000");
    // The byte at offset 4 of this block is 1, the same position the GetConfig request below uses
    // for its channel. The read-back therefore asks for the channel just written and must return
    // the identical 32 bytes.
    ASSERT_EQ(0, QV_NET_SetConfig(login.session, 0x10B, block.data(), 32));
    uint8_t back[32] = {};
    back[4] = 1;
    uint32_t size = 32;
    ASSERT_EQ(0, QV_NET_GetConfig(login.session, 0x10000007, back, &size));
    EXPECT_EQ(block, std::string(reinterpret_cast<char*>(back), 32));
}

TEST(QvNetCommand, NoNetworkModeAndNullSessions) {
    uint8_t reply[151];
    QvDevSession* s = nullptr;
    FakeCamera cam;
    ASSERT_TRUE(cam.Start());
    // With these arguments, the login, a PTZ command, a stream start and stop, and the logout all
    // return 0, while the camera records no command at all.
    ASSERT_EQ(0, QV_NET_Login(&s, "admin", "qelvo", "127.0.0.1", cam.port(), 2, 2, 0, 0, 1000, nullptr, reply,
                              nullptr));
    EXPECT_EQ(0, QV_NET_PtzControl(s, 0, 0x1001, 1));
    QvStreamSession* st = nullptr;
    EXPECT_EQ(0, QV_NET_StartStream(&st, s, 0, 0xFF, 0, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(nullptr, st);
    EXPECT_EQ(11u, QV_NET_StreamId(st));
    EXPECT_EQ(0, QV_NET_StopStream(st));
    EXPECT_TRUE(cam.Commands().empty());  // nothing reached the camera
    EXPECT_EQ(0, QV_NET_Logout(s));
    EXPECT_EQ(-1, QV_NET_PtzControl(nullptr, 0, 0x1001, 1));
    EXPECT_EQ(-19, QV_NET_Logout(nullptr));
    EXPECT_EQ(-19, QV_NET_StopStream(nullptr));
}

TEST(QvNetCommand, SendsToAClosedPeerNeverRaiseSigpipe) {
    int srv = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, listen(srv, 1));
    socklen_t len = sizeof a;
    getsockname(srv, reinterpret_cast<sockaddr*>(&a), &len);
    int fd = -1;
    ASSERT_EQ(0, QV_NET_ConnectTimed("127.0.0.1", ntohs(a.sin_port), &fd, 1000));
    int peer = accept(srv, nullptr, nullptr);
    // Linger on with a zero time-out makes close send a reset instead of a normal close.
    linger lg{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(peer);  // reset
    std::string data(65536, 'x');
    int r = 0;
    // The first sends may still be taken into the socket buffer before the reset is seen, so the
    // loop repeats 64 KiB sends, at most 50 of them, until one fails. A SIGPIPE would end the
    // whole test process before the expectation is reached.
    for (int i = 0; i < 50 && r == 0; ++i)
        r = QV_NET_SendTimed(fd, data.data(), data.size(), 200);
    EXPECT_EQ(-1, r);  // and the process is still alive
    NetCloseSocket(&fd);
    EXPECT_EQ(-1, fd);
    close(srv);
}

TEST(QvNetCommand, DebugTextNeverCarriesAPassword) {
    FakeCameraConfig cfg;
    cfg.password = "Sekr1tPw";
    FakeCamera cam(cfg);
    ASSERT_TRUE(cam.Start());
    testing::internal::CaptureStdout();
    {
        Login ok;
        EXPECT_EQ(0, ok.Run(cam.port(), "admin", "Sekr1tPw"));
        QvStreamSession* st = nullptr;
        QV_NET_StartStream(&st, ok.session, 0, 3, 0, nullptr, nullptr, nullptr, nullptr);
        if (st) QV_NET_StopStream(st);
        Login bad;
        EXPECT_EQ(-49, bad.Run(cam.port(), "admin", "Other9Pw"));
        // This passes only when QV_NET_TalkStart on a null session returns -19; the call is here
        // for any text it prints.
        EXPECT_EQ(-1, QV_NET_TalkStart(nullptr) == -19 ? -1 : 0);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, out.find("Sekr1tPw"));
    EXPECT_EQ(std::string::npos, out.find("Other9Pw"));
    EXPECT_EQ(std::string::npos, out.find("qelvo"));
}

}  // namespace
