// The FTP login test against a real FTP server on loopback (pyftpdlib from Debian), a port
// nobody listens on and a server that accepts and then says nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "StandInPages.h"
#include "deviceconfig/FtpProbe.h"
#include "support/PortPrintingPeer.h"


namespace {

using namespace std::chrono_literals;
using kv::FtpProbeStatus;

// The interpreter that runs kServer; when no server comes up its port reads 0, and SetUp then
// skips every FtpProbe test with this path in the message.
constexpr const char* kPython = "/usr/bin/python3";

// A pyftpdlib server with the user "kv" / "secret" on a free port, read back from its first line.
const char* const kServer = R"(
import sys, tempfile
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
a = DummyAuthorizer()
a.add_user('kv', 'secret', tempfile.gettempdir(), perm='elr')
FTPHandler.authorizer = a
FTPHandler.auth_failed_timeout = 0
s = FTPServer(('127.0.0.1', 0), FTPHandler)
print(s.socket.getsockname()[1], flush=True)
s.serve_forever()
)";

// Started once for the whole FtpProbe suite, so each test logs in against the same pyftpdlib
// process and port.
class FtpServer {
public:
    // Its session log goes to standard error, which is not wanted.
    FtpServer() : peer_({kPython, "-c", kServer}, true) {}
    // Narrows the peer's port to 16 bits; 0 stands for no server and makes SetUp skip.
    std::uint16_t port() const { return static_cast<std::uint16_t>(peer_.port()); }

private:
    kvtest::PortPrintingPeer peer_;
};

// A loopback socket bound to a free port: listening (accepts into its backlog, never answers)
// or not (connections are refused).
class LoopbackSocket {
public:
    // Binding with port 0 lets the kernel pick a free port, which getsockname reads back; any
    // failing step returns early and leaves port_ at 0, which the tests reject with ASSERT_NE.
    explicit LoopbackSocket(bool listen) {
        // SOCK_CLOEXEC keeps the descriptor from being inherited by a program run through exec.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname both reads and writes this length, so it starts at the buffer's size.
        socklen_t length = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            (listen && ::listen(fd_, 4) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackSocket() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A peer on loopback that answers one connection from a script: the first answer at once, each
// later one after a command line; it keeps the commands it read.
class ScriptedPeer {
public:
    // The socket is already listening when the constructor returns, so the probe's connect lands
    // in the backlog even if the serving thread has not reached accept yet.
    explicit ScriptedPeer(std::vector<std::string> answers) : listen_(true) {
        thread_ = std::thread([this, answers = std::move(answers)] { Serve(answers); });
    }
    ~ScriptedPeer() { thread_.join(); }
    std::uint16_t port() const { return listen_.port(); }
    // Joining waits for Serve to finish, which makes commands_ complete and no longer written by
    // the other thread; the empty thread that replaces it keeps the destructor's join valid, since
    // joining a thread that is not joinable throws.
    std::vector<std::string> Commands() {
        thread_.join();
        thread_ = std::thread([] {});
        return commands_;
    }

private:
    // Each answer after the first goes out only after one command line has been read, so answers
    // pair with commands. In "no password asked", 220 is sent, "USER kv" is read, 230 is sent, and
    // the drain below records "QUIT".
    void Serve(const std::vector<std::string>& answers) {
        pollfd p{listen_.fd(), POLLIN, 0};
        // Gives up if no connection arrives within 10 s, so a probe that never connects cannot
        // hang the destructor's join.
        if (::poll(&p, 1, 10000) != 1) return;
        const int fd = ::accept(listen_.fd(), nullptr, nullptr);
        std::string pending;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            // The probe may stop sending early, as after a 421 or a non-FTP greeting; the script
            // then ends without its remaining answers.
            if (i > 0 && !ReadLine(fd, &pending)) break;
            ::send(fd, answers[i].data(), answers[i].size(), MSG_NOSIGNAL);
        }
        // Reads until the client closes or stays silent for 10 s, so lines sent after the last
        // scripted answer are still recorded.
        while (ReadLine(fd, &pending)) {
        }
        ::close(fd);
    }
    // Takes a line out of pending before reading again, because one recv can bring several lines.
    // Only CRLF ends a line, and the returned text excludes it. Fails on a 10 s silence, on end of
    // stream or on an error.
    bool ReadLine(int fd, std::string* pending) {
        for (;;) {
            const auto end = pending->find("\r\n");
            if (end != std::string::npos) {
                commands_.push_back(pending->substr(0, end));
                // end + 2 also removes the CR and LF themselves.
                pending->erase(0, end + 2);
                return true;
            }
            pollfd p{fd, POLLIN, 0};
            char buffer[512];
            if (::poll(&p, 1, 10000) != 1) return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            pending->append(buffer, static_cast<std::size_t>(n));
        }
    }

    LoopbackSocket listen_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

class FtpProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new FtpServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // A port of 0 means the shared server did not start.
    void SetUp() override {
        if (server_->port() == 0)
            GTEST_SKIP() << "no FTP server: install python3-pyftpdlib (Debian) for " << kPython;
    }
    static FtpServer* server_;
};
FtpServer* FtpProbe::server_ = nullptr;

// Answers that real servers give and the pyftpdlib server does not: a greeting over several
// lines, a login without password, a server too busy, a peer that is no FTP server.
TEST(FtpProbeScripted, ReadsTheProtocolsRepliesAsServersWriteThem) {
    // answers are sent in order and commands are the lines the probe must send. A preliminary 120
    // before the greeting must be read past, and no QUIT is expected after a refused login or from
    // a server that was never logged into.
    const struct {
        const char* name;
        std::vector<std::string> answers;
        FtpProbeStatus status;
        std::vector<std::string> commands;
    } cases[] = {
        {"multi-line greeting",
         {"220-Welcome\r\n220-to the recorder\r\n220 Ready\r\n", "331 Password\r\n", "230 In\r\n"},
         FtpProbeStatus::kLoggedIn,
         {"USER kv", "PASS pw", "QUIT"}},
        {"no password asked",
         {"220 Ready\r\n", "230 In\r\n"},
         FtpProbeStatus::kLoggedIn,
         {"USER kv", "QUIT"}},
        {"preliminary reply first",
         {"120 Wait\r\n220 Ready\r\n", "331 Password\r\n", "530 No\r\n"},
         FtpProbeStatus::kLoginRefused,
         {"USER kv", "PASS pw"}},
        {"busy server", {"421 Too many users\r\n"}, FtpProbeStatus::kNoConnection, {}},
        {"not an FTP server", {"HTTP/1.1 400 Bad Request\r\n"}, FtpProbeStatus::kNotFtp, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.answers);
        EXPECT_EQ(kv::ProbeFtpLogin("127.0.0.1", peer.port(), "kv", "pw", 10s).status, c.status);
        // Commands() blocks until the peer's thread has finished.
        EXPECT_EQ(peer.Commands(), c.commands);
    }
}

TEST_F(FtpProbe, LoginsAgainstARealServer) {
    const struct {
        const char* user;
        const char* password;
        FtpProbeStatus status;
    } cases[] = {
        {"kv", "secret", FtpProbeStatus::kLoggedIn},
        {"kv", "wrong", FtpProbeStatus::kLoginRefused},
        {"nobody", "secret", FtpProbeStatus::kLoginRefused},
        // A line break would make the rest a command of its own.
        {"kv", "secret\r\nDELE x", FtpProbeStatus::kBadText},
        {"kv\nSITE x", "secret", FtpProbeStatus::kBadText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        const auto r = kv::ProbeFtpLogin("127.0.0.1", server_->port(), c.user, c.password, 10s);
        EXPECT_EQ(r.status, c.status) << r.reply;
    }
}

// closed is bound but not listening, and silent completes connections in its backlog but never
// sends a greeting.
TEST_F(FtpProbe, APortNobodyListensOnIsRefusedAndASilentServerTimesOut) {
    const LoopbackSocket closed(false), silent(true);
    ASSERT_NE(closed.port(), 0);
    ASSERT_NE(silent.port(), 0);
    EXPECT_EQ(kv::ProbeFtpLogin("127.0.0.1", closed.port(), "kv", "secret", 10s).status,
              FtpProbeStatus::kNoConnection);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kv::ProbeFtpLogin("127.0.0.1", silent.port(), "kv", "secret", 300ms).status,
              FtpProbeStatus::kTimedOut);
    // The elapsed time shows the probe waited out its whole 300 ms before timing out, rather than
    // failing early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(FtpProbe, ThePageHearsTheResultOnItsThreadInItsLanguage) {
    // QCoreApplication keeps references to argc and argv, so they must outlive it; static storage
    // does that.
    static int argc = 1;
    static char name[] = "ftp_probe_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    // The translator wraps each text in angle brackets, so the expected messages show that they
    // went through it.
    kv::FtpLoginTest test(
        [](const char* text) { return QStringLiteral("<%1>").arg(QString::fromUtf8(text)); });
    std::vector<std::pair<bool, QString>> ended;
    QObject::connect(&test, &kv::FtpLoginTest::Ended, [&](bool ok, const QString& m) {
        // The check runs inside the slot, so an Ended emitted on any other thread fails it.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ended.emplace_back(ok, m);
    });
    StandInFtpPage page;
    ASSERT_TRUE(kv::AttachFtpTestPage(&page, &test));
    const LoopbackSocket closed(false);
    const struct {
        std::uint16_t port;
        const char* password;
        bool ok;
        const char* message;
    } cases[] = {
        {server_->port(), "secret", true, "<FTP login succeeded>"},
        {server_->port(), "bad", false, "<the FTP server refused the user name or password>"},
        {closed.port(), "secret", false, "<could not connect to the FTP server>"},
    };
    for (const auto& c : cases) {
        ended.clear();
        page.ended.clear();
        // The blanks around the host must not prevent the first case from logging in.
        page.Test(" 127.0.0.1 ", c.port, "kv", c.password);
        // Running() is already true on return, so the result can only come later through the event
        // loop.
        EXPECT_TRUE(test.Running());
        const auto limit = std::chrono::steady_clock::now() + 15s;
        while (ended.empty() && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].first, c.ok);
        EXPECT_EQ(ended[0].second, c.message);
        EXPECT_FALSE(test.Running());
        // The page's slot must have received exactly the same results as the directly connected
        // slot.
        EXPECT_EQ(page.ended, ended) << "the page hears what the test said";
    }
}

}  // namespace
