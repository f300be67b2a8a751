/*
 * Parses and runs control-port commands against the SimServer, and serves them over a listening
 * socket. Listen opens the socket and starts a thread that runs Serve. Serve waits on the listener
 * and a wake pipe, accepts one connection at a time, reads a single line from it, sends back
 * Execute's answer and closes it. Stop sets the stop flag and wakes the pipe, so both the accept
 * wait and a line read in progress end; it then joins the thread unless it runs on that thread. A
 * "quit" line ends serving once its answer is sent, and onQuit then runs on the serving thread.
 */
#include "sdk/sim/SimControl.h"

#include <poll.h>
#include <cstdio>
#include <sstream>
#include <vector>

namespace kv::sim {

namespace {
// Checked only when a read brings no newline, so a line whose newline arrives in the same read is
// still run even if it is somewhat longer.
constexpr size_t kMaxLine = 1024;
// A control connection that sends no full line within this time is closed.
constexpr int kLineTimeoutMs = 5000;

// Runs of whitespace count as one separator and leading or trailing blanks are ignored; a blank
// line gives no words and is answered "ERR empty command".
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s)
        w.push_back(s);
    return w;
}

// Only plain decimal digits are taken: "-1", "+5" and "0x10" fail, while "007" gives 7. With max
// 0xFFFFFFFF, "4294967295" passes and "4294967296" fails the bound.
bool ToNumber(const std::string& s, unsigned long max, unsigned long* out) {
    if (s.empty() || s.size() > 10) return false;
    unsigned long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v > max) return false;
    *out = v;
    return true;
}

// Takes either the digit or the exact lower-case name, so "4" or "Motion" gives nullopt.
std::optional<AlarmKind> ToKind(const std::string& s) {
    if (s == "0" || s == "other") return AlarmKind::Other;
    if (s == "1" || s == "video-loss") return AlarmKind::VideoLoss;
    if (s == "2" || s == "sensor") return AlarmKind::Sensor;
    if (s == "3" || s == "motion") return AlarmKind::Motion;
    return std::nullopt;
}
}  // namespace

SimControl::~SimControl() {
    Stop();
}

// Each branch matches both the command word and an exact word count; any other count falls through
// to the unknown-command error. Errors return at once without "OK", and `quit` may be null.
std::string SimControl::Execute(const std::string& line, bool* quit) {
    auto w = Words(line);
    if (w.empty()) return "ERR empty command\n";
    const std::string& cmd = w[0];
    // The count includes the command word, so needs(2) means one argument.
    auto needs = [&](size_t n) { return w.size() == n; };
    std::ostringstream out;
    if (cmd == "list" && needs(1)) {
        for (const auto& l : server_.Describe())
            out << l << "\n";
        out << "search " << server_.SearchPort() << "\n";
    } else if (cmd == "quit" && needs(1)) {
        if (quit) *quit = true;
    } else if (cmd == "drop" && needs(2)) {
        if (!server_.DropConnections(w[1])) return "ERR unknown device " + w[1] + "\n";
    } else if (cmd == "refuse" && needs(3) && (w[2] == "on" || w[2] == "off")) {
        if (!server_.SetRefuseLogins(w[1], w[2] == "on")) return "ERR unknown device " + w[1] + "\n";
    } else if (cmd == "stall" && needs(3)) {
        unsigned long ms;
        // The bound is one day, 86,400,000 ms.
        if (!ToNumber(w[2], 24ul * 3600 * 1000, &ms)) return "ERR bad time " + w[2] + "\n";
        if (!server_.Stall(w[1], std::chrono::milliseconds(ms))) return "ERR unknown device " + w[1] + "\n";
    } else if (cmd == "reboot" && needs(2)) {
        if (!server_.Reboot(w[1])) return "ERR unknown device " + w[1] + "\n";
    } else if (cmd == "alarm" && (needs(4) || needs(5))) {
        unsigned long ch, code = 0;
        auto kind = ToKind(w[3]);
        if (!ToNumber(w[2], 255, &ch)) return "ERR bad channel " + w[2] + "\n";
        if (!kind) return "ERR bad alarm kind " + w[3] + "\n";
        if (w.size() == 5 && !ToNumber(w[4], 0xFFFFFFFFul, &code))
            return "ERR bad vendor code " + w[4] + "\n";
        int n = server_.RaiseAlarm(w[1], static_cast<uint8_t>(ch), *kind, static_cast<uint32_t>(code));
        if (n < 0) return "ERR unknown device " + w[1] + "\n";
        out << "sessions " << n << "\n";
    } else if (cmd == "ptzlog" && needs(2)) {
        // Checked first, so an unknown device gives an error rather than an empty list followed by
        // OK.
        if (!server_.Endpoint(w[1])) return "ERR unknown device " + w[1] + "\n";
        for (const auto& e : server_.PtzLog(w[1]))
            out << "channel " << e.channel << " code " << e.code << " " << e.param1 << " " << e.param2 << " "
                << e.param3 << "\n";
    } else if (cmd == "firmware" && needs(2)) {
        if (!server_.Endpoint(w[1])) return "ERR unknown device " + w[1] + "\n";
        if (auto f = server_.LastFirmware(w[1])) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%s %u bytes %u pieces crc32 %08x\n", f->name.c_str(), f->size,
                          f->pieces, f->crc32);
            out << buf;
        } else {
            out << "none\n";
        }
    } else if (cmd == "fwfail" && needs(3)) {
        unsigned long piece;
        if (!ToNumber(w[2], 0xFFFF, &piece)) return "ERR bad piece " + w[2] + "\n";
        if (!server_.FailFirmwarePiece(w[1], static_cast<int>(piece)))
            return "ERR unknown device " + w[1] + "\n";
    } else if (cmd == "fwlatency" && needs(3)) {
        unsigned long ms;
        if (!ToNumber(w[2], 60000, &ms)) return "ERR bad time " + w[2] + "\n";
        if (!server_.SetFirmwareLatency(w[1], std::chrono::milliseconds(ms)))
            return "ERR unknown device " + w[1] + "\n";
    } else if (cmd == "logins" && needs(2)) {
        // An empty optional means an unknown device; zero is a valid count.
        const auto n = server_.LoginAttempts(w[1]);
        if (!n) return "ERR unknown device " + w[1] + "\n";
        out << "logins " << *n << "\n";
    } else if (cmd == "log" && needs(2)) {
        if (!server_.Endpoint(w[1])) return "ERR unknown device " + w[1] + "\n";
        for (const auto& l : server_.DeviceLog(w[1]))
            out << l << "\n";
    } else if (cmd == "state" && needs(2)) {
        auto outputs = server_.AlarmOutputs(w[1]);
        if (!outputs) return "ERR unknown device " + w[1] + "\n";
        char buf[64];
        // %02x pads to two hex digits, so 5 prints as 0x05, and wider masks print all their
        // digits.
        std::snprintf(buf, sizeof buf, "alarm outputs 0x%02x\n", *outputs);
        out << buf;
        for (const auto& m : server_.ManualRecordings(w[1]))
            out << "recording channel " << m.channel << " type " << m.recordType << " since " << m.start
                << "\n";
    } else if (cmd == "alarmout" && needs(3)) {
        // Bit i is output i; a mask of 0 switches every output off.
        unsigned long mask = 0;
        if (!ToNumber(w[2], 0xFFFFFFFFul, &mask)) return "ERR bad mask " + w[2] + "\n";
        if (!server_.SetAlarmOutputs(w[1], static_cast<uint32_t>(mask)))
            return "ERR unknown device " + w[1] + "\n";
    } else {
        return "ERR unknown command or arguments: " + line + "\n";
    }
    out << "OK\n";
    return out.str();
}

bool SimControl::Listen(const std::string& address, uint16_t port, std::function<void()> onQuit,
                        std::string* error) {
    listener_ = SimSocket::Listen(address, port, error);
    if (!listener_.Valid()) return false;
    // Read back from the socket, so after asking for port 0 Port() reports the port actually
    // bound.
    port_ = listener_.LocalPort();
    onQuit_ = std::move(onQuit);
    stop_ = false;
    // The thread starts last, so Serve sees onQuit_ and the reset stop flag.
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void SimControl::Stop() {
    stop_ = true;
    wake_.Wake();
    // A thread cannot join itself (join would throw), so the join is skipped when Stop runs on the
    // serving thread. The listener is closed only afterwards.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    listener_.Close();
}

void SimControl::Serve() {
    while (!stop_) {
        pollfd fds[2] = {{wake_.ReadFd(), POLLIN, 0}, {listener_.Fd(), POLLIN, 0}};
        // A failed poll (for example one interrupted by a signal) is simply retried.
        if (::poll(fds, 2, -1) < 0) continue;
        if (stop_) return;
        if (!(fds[1].revents & POLLIN)) continue;
        SimSocket s = listener_.Accept();
        if (!s.Valid()) continue;
        std::string line;
        bool quit = false;
        // Read one line, bounded in length and time.
        for (;;) {
            pollfd p[2] = {{s.Fd(), POLLIN, 0}, {wake_.ReadFd(), POLLIN, 0}};
            // Silence, stop, a wake, a peer close or an error ends the read without an answer. The
            // time-out applies to each poll, so every chunk that arrives restarts the 5 s.
            if (::poll(p, 2, kLineTimeoutMs) <= 0 || stop_ || (p[1].revents & POLLIN)) break;
            char buf[256];
            long n = s.Recv(buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
            size_t nl = line.find('\n');
            if (nl != std::string::npos) {
                // Anything after the first newline is discarded: a connection carries one command.
                // A trailing CR is stripped so CRLF lines work.
                line.resize(nl);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                s.SendAll(Execute(line, &quit));
                break;
            }
            if (line.size() > kMaxLine) {
                s.SendAll("ERR line too long\n");
                break;
            }
        }
        // Closed after every line, so a script opens a new connection for each command.
        s.Close();
        // onQuit runs after the answer has been sent and the connection closed; the serving thread
        // then ends without setting stop_.
        if (quit) {
            if (onQuit_) onQuit_();
            return;
        }
    }
}

}  // namespace kv::sim
