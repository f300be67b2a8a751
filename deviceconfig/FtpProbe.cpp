/*
 * Tries an FTP login against a server and reports the outcome to the GUI. ProbeFtpLogin refuses
 * texts that hold a line break. It then drives a Control through connect, greeting, USER, an
 * optional PASS and QUIT. Control owns one socket, one deadline shared by every wait, a receive
 * buffer and the last reply line kept for the log. Its methods return kLoggedIn to mean "this step
 * worked", so every other status is passed straight up. FtpLoginTest::Start maps the port, posts
 * the probe to its worker and emits Ended back on the GUI thread, and AttachFtpTestPage wires a
 * page's request and result slot to it.
 */
#include "deviceconfig/FtpProbe.h"

#include <QPointer>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/GuiDispatcher.h"
#include "platform/Log.h"

namespace kv {

namespace {

using SteadyClock = std::chrono::steady_clock;
// A server that sends this much without ending a reply is not an FTP server.
constexpr std::size_t kMaxReply = 16 * 1024;

// Every wait in Connect, Send and Line polls against the single deadline given here, so the
// time-out bounds the whole exchange rather than each step.
class Control {
public:
    explicit Control(SteadyClock::time_point deadline) : deadline_(deadline) {}
    ~Control() {
        if (fd_ >= 0) ::close(fd_);
    }

    FtpProbeStatus Connect(const std::string& host, std::uint16_t port) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
            return FtpProbeStatus::kNoConnection;
        FtpProbeStatus status = FtpProbeStatus::kNoConnection;
        // Each resolved address is tried in turn. Once an attempt runs out of time the status
        // stays kTimedOut unless a later address connects, and because the deadline is shared,
        // later waits return at once.
        for (addrinfo* a = found; a; a = a->ai_next) {
            // Non-blocking, so the connect and every later send and receive can be bounded by poll
            // instead of blocking past the deadline.
            fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd_ < 0) continue;
            if (::connect(fd_, a->ai_addr, a->ai_addrlen) == 0) {
                status = FtpProbeStatus::kLoggedIn;
                break;
            }
            // A non-blocking connect still under way reports EINPROGRESS. Writability then means
            // it ended, and SO_ERROR tells whether it succeeded or was refused.
            if (errno == EINPROGRESS) {
                const int ready = Wait(POLLOUT);
                int error = 0;
                socklen_t length = sizeof error;
                if (ready > 0 && ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                    error == 0) {
                    status = FtpProbeStatus::kLoggedIn;
                    break;
                }
                if (ready == 0) status = FtpProbeStatus::kTimedOut;
            }
            ::close(fd_);
            fd_ = -1;
        }
        ::freeaddrinfo(found);
        return status;  // kLoggedIn here only means connected
    }

    // The next final reply's code (1xx preliminary replies are skipped), or a failure status.
    FtpProbeStatus Reply(int* code) {
        for (;;) {
            std::string line;
            if (const auto s = Line(&line); s != FtpProbeStatus::kLoggedIn) return s;
            // Kept for the log even when the line then turns out not to be a reply.
            last_ = line;
            // Example: "220 Ready" passes, while a first line such as "hello" fails the
            // three-digit test and gives kNotFtp.
            if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
                !std::isdigit(static_cast<unsigned char>(line[1])) ||
                !std::isdigit(static_cast<unsigned char>(line[2])))
                return FtpProbeStatus::kNotFtp;
            const std::string prefix = line.substr(0, 3);
            // A multi-line reply runs until a line that starts with its code and a space.
            if (line.size() > 3 && line[3] == '-') {
                // Lines inside the reply are not checked. Only the closing line ends the loop and
                // becomes last_, for example "230 done" after "230-welcome".
                do {
                    if (const auto s = Line(&line); s != FtpProbeStatus::kLoggedIn) return s;
                } while (line.compare(0, 4, prefix + " ") != 0);
                last_ = line;
            }
            *code = std::stoi(prefix);
            // Codes 100-199 are preliminary, so the loop reads on: 150 followed by 220 returns
            // 220.
            if (*code >= 200) return FtpProbeStatus::kLoggedIn;
        }
    }

    // send may take only part of the line, so it loops until every byte of the CRLF-ended command
    // is out. MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE.
    FtpProbeStatus Send(const std::string& command) {
        const std::string line = command + "\r\n";
        std::size_t sent = 0;
        while (sent < line.size()) {
            const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                const int ready = Wait(POLLOUT);
                if (ready == 0) return FtpProbeStatus::kTimedOut;
                if (ready > 0) continue;
            }
            return FtpProbeStatus::kNoConnection;
        }
        return FtpProbeStatus::kLoggedIn;
    }

    const std::string& Last() const { return last_; }

private:
    // > 0 ready, 0 deadline passed, < 0 error.
    int Wait(short events) {
        // Example: 2.3 ms left gives a 3 ms poll. A poll cut short by a signal is retried with
        // whatever time is then left.
        for (;;) {
            // Rounded up: a wait cut to whole milliseconds would end before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - SteadyClock::now());
            if (left.count() <= 0) return 0;
            pollfd p{fd_, events, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            return r;
        }
    }

    // Returns one line without its line end and keeps any bytes after it in buffer_ for the next
    // call. It reads more only when no whole line is buffered.
    FtpProbeStatus Line(std::string* line) {
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                *line = buffer_.substr(0, end);
                if (!line->empty() && line->back() == '\r') line->pop_back();
                buffer_.erase(0, end + 1);
                return FtpProbeStatus::kLoggedIn;
            }
            // Checked only while no line end is buffered, so a server that streams more than
            // kMaxReply bytes with no newline is given up on instead of growing buffer_.
            if (buffer_.size() > kMaxReply) return FtpProbeStatus::kNotFtp;
            const int ready = Wait(POLLIN);
            if (ready == 0) return FtpProbeStatus::kTimedOut;
            if (ready < 0) return FtpProbeStatus::kNoConnection;
            char chunk[2048];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // A zero-byte recv means the server closed the connection.
            if (n <= 0) return FtpProbeStatus::kNoConnection;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    SteadyClock::time_point deadline_;
    int fd_ = -1;
    std::string buffer_;
    std::string last_;
};

// A CR or LF in a user name or password would end the command early and start another, so such
// text is refused before connecting.
bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

// Success and every failure alike leave through fail, which copies the last reply line so it can
// be logged.
FtpProbeResult ProbeFtpLogin(const std::string& host, std::uint16_t port, const std::string& user,
                             const std::string& password, std::chrono::milliseconds timeout) {
    FtpProbeResult result;
    if (HasLineBreak(user) || HasLineBreak(password)) {
        result.status = FtpProbeStatus::kBadText;
        return result;
    }
    Control control(SteadyClock::now() + timeout);
    auto fail = [&](FtpProbeStatus s) {
        result.status = s;
        result.reply = control.Last();
        return result;
    };
    if (const auto s = control.Connect(host, port); s != FtpProbeStatus::kLoggedIn) return fail(s);
    int code = 0;
    if (const auto s = control.Reply(&code); s != FtpProbeStatus::kLoggedIn) return fail(s);
    // Any final greeting other than 220, such as 421, counts as no connection rather than a
    // refusal.
    if (code != 220) return fail(FtpProbeStatus::kNoConnection);
    if (const auto s = control.Send("USER " + (user.empty() ? std::string("anonymous") : user));
        s != FtpProbeStatus::kLoggedIn)
        return fail(s);
    if (const auto s = control.Reply(&code); s != FtpProbeStatus::kLoggedIn) return fail(s);
    // 331 asks for a password. A 230 or 202 answered to USER means none is needed, and PASS is
    // skipped.
    if (code == 331) {
        if (const auto s = control.Send("PASS " + password); s != FtpProbeStatus::kLoggedIn) return fail(s);
        if (const auto s = control.Reply(&code); s != FtpProbeStatus::kLoggedIn) return fail(s);
    }
    // Any other final code, such as 530 or 332, counts as a refusal.
    if (code != 230 && code != 202) return fail(FtpProbeStatus::kLoginRefused);
    control.Send("QUIT");  // courtesy only: the login is what was tested
    return fail(FtpProbeStatus::kLoggedIn);
}

FtpLoginTest::FtpLoginTest(Translate translate, QObject* parent)
    : QObject(parent), translate_(std::move(translate)) {}

const char* FtpLoginTest::Text(FtpProbeStatus status) {
    switch (status) {
        case FtpProbeStatus::kLoggedIn:
            return "FTP login succeeded";
        case FtpProbeStatus::kLoginRefused:
            return "the FTP server refused the user name or password";
        case FtpProbeStatus::kTimedOut:
            return "the FTP server did not answer in time";
        case FtpProbeStatus::kNotFtp:
            return "the server did not answer as an FTP server";
        case FtpProbeStatus::kBadText:
            return "the user name and password must be on one line";
        case FtpProbeStatus::kNoConnection:
            break;
    }
    return "could not connect to the FTP server";
}

void FtpLoginTest::Start(const QString& host, int port, const QString& user, const QString& password) {
    // One probe at a time: a request made while one runs is dropped, not queued.
    if (running_) return;
    running_ = true;
    QPointer<FtpLoginTest> self(this);
    // An out-of-range port cannot be reached; 0 tries the protocol's own.
    const std::uint16_t target = port == 0                   ? 21
                                 : port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port)
                                                             : 0;
    // The job gets copies of everything it needs, host trimmed, and touches no member. Example:
    // port 0 becomes 21 and port 70000 becomes 0. A 0 target or an empty host skips the probe and
    // reports the default kNoConnection.
    jobs_.Post([self, target, timeout = timeout_, translate = translate_,
                 host = host.trimmed().toStdString(), user = user.toStdString(),
                 password = password.toStdString()] {
        FtpProbeResult r;
        if (target != 0 && !host.empty()) r = ProbeFtpLogin(host, target, user, password, timeout);
        LogLine("FTP login test of %s:%u: %s%s", host.c_str(), static_cast<unsigned>(target),
                FtpLoginTest::Text(r.status), r.reply.empty() ? "" : (" (" + r.reply + ")").c_str());
        PostToGui([self, r, translate] {
            if (!self) return;
            // Cleared before Ended is emitted, so a slot on Ended may start the next probe.
            self->running_ = false;
            const char* text = Text(r.status);
            emit self->Ended(r.status == FtpProbeStatus::kLoggedIn,
                             translate ? translate(text) : QString::fromUtf8(text));
        });
    });
}

// String-based connects let a page that lacks the signal or slot be caught at run time through the
// false result. If the second connect fails, the first one stays made.
bool AttachFtpTestPage(QObject* page, FtpLoginTest* test) {
    return QObject::connect(page, SIGNAL(FtpTestRequested(QString, int, QString, QString)), test,
                            SLOT(Start(QString, int, QString, QString))) &&
           QObject::connect(test, SIGNAL(Ended(bool, QString)), page, SLOT(FtpTestEnded(bool, QString)));
}

}  // namespace kv
