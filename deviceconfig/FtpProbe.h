#pragma once
// Tries a login on an FTP server, for the FTP page's test: connect, greeting (220), USER,
// PASS, QUIT, on the control connection only. Nothing the operator typed reaches a command
// line: the texts go to the server as the protocol's own arguments, and a text with a line
// break, which would start a command of its own, is refused unsent.
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/WorkerJobs.h"

namespace kv {

enum class FtpProbeStatus {
    kLoggedIn,
    kLoginRefused,  // the server answered USER or PASS with a refusal
    kNoConnection,  // no address, or the connection was refused or lost
    kTimedOut,      // the server accepted the connection and then said nothing in time
    kNotFtp,        // the answer was not the protocol's
    kBadText,       // a user name or password with a line break
};

struct FtpProbeResult {
    FtpProbeStatus status = FtpProbeStatus::kNoConnection;
    std::string reply;  // the server's last answer line, for the log
};

// Blocking, bounded by `timeout` in all (name lookup aside); call it off the GUI thread.
FtpProbeResult ProbeFtpLogin(const std::string& host, std::uint16_t port, const std::string& user,
                             const std::string& password, std::chrono::milliseconds timeout);

// The probe on a worker of its own, its answer back on the GUI thread.
class FtpLoginTest : public QObject {
    Q_OBJECT
public:
    using Translate = std::function<QString(const char*)>;
    explicit FtpLoginTest(Translate translate = {}, QObject* parent = nullptr);
    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    bool Running() const { return running_; }
    // The operator's text for a result.
    static const char* Text(FtpProbeStatus status);

public slots:
    void Start(const QString& host, int port, const QString& user, const QString& password);

signals:
    void Ended(bool ok, const QString& message);

private:
    Translate translate_;
    std::chrono::milliseconds timeout_{std::chrono::seconds(10)};
    bool running_ = false;
    // Not waited for when the page goes: a probe holds only copies and is bounded by its
    // time-out (a name lookup aside).
    WorkerJobs jobs_{"ftp-probe", 1, std::chrono::milliseconds(0)};
};

// Connects a page that emits FtpTestRequested(const QString& host, int port, const QString& user,
// const QString& password) and has the slot FtpTestEnded(bool, const QString&); false when it
// lacks one.
bool AttachFtpTestPage(QObject* page, FtpLoginTest* test);

}  // namespace kv
