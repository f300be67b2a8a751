#pragma once
// A scripted stand-in for the platform server, on 127.0.0.1. It answers each request code by a
// rule (send these replies, stay silent, or close the connection), records every frame it
// receives, and lets its owner push messages or drop the connection at any time. Tests use it
// in-process; the fakeplt program serves it for trying the login dialog by hand.
//
// It speaks the platform link's framing itself (8-byte header {u16 command, u16 flag, u16 length,
// u16 0}, then the payload) so that a fault in the client's codec cannot hide behind a shared one.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kv {

class FakePlatformServer {
public:
    using Bytes = std::vector<std::uint8_t>;
    struct Frame {
        std::uint16_t command = 0;
        std::uint16_t flag = 0;
        Bytes payload;
        int connection = 0;  // 1 for the first accepted connection
    };
    struct Reply {
        std::uint16_t command = 0;
        std::uint16_t flag = 0;
        Bytes payload;
    };
    enum class Action { Reply, Silent, Close };

    FakePlatformServer();
    ~FakePlatformServer();
    FakePlatformServer(const FakePlatformServer&) = delete;
    FakePlatformServer& operator=(const FakePlatformServer&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port). False when it cannot listen.
    bool Start(std::uint16_t port = 0);
    void Stop();
    std::uint16_t Port() const { return port_; }

    // Rules by request code; a code without a rule is recorded and not answered.
    void On(std::uint16_t command, std::vector<Reply> replies);
    void OnSilent(std::uint16_t command);
    void OnClose(std::uint16_t command);
    // The reply every request gets by default (login accepted, heartbeat answered, a small
    // device list, groups, users, edits accepted): what the fakeplt program serves.
    void UseDefaultRules();
    // Script lines (blank lines and '#' comments ignored):
    //   on <code> reply <code> [item ...]   (repeatable: replies are sent in order)
    //   on <code> silent | on <code> close
    // Codes are hex. Items: hex bytes ("00", "0a1b"), u16:<n>, u32:<n> (decimal or 0x hex,
    // little-endian) and str:<size>:<text> (text zero-padded to size bytes).
    bool LoadScript(std::string_view script, std::string* error);

    // Sends to the current connection; false without one.
    bool Push(std::uint16_t command, std::uint16_t flag, const Bytes& payload);
    bool PushRaw(const Bytes& bytes);
    void DropConnection();

    std::vector<Frame> Received() const;
    std::size_t CountOf(std::uint16_t command) const;
    int Accepted() const;
    // Bounded waits in real time for what the client does.
    bool WaitForCount(std::uint16_t command, std::size_t n, std::chrono::milliseconds timeout) const;
    bool WaitForAccepted(int n, std::chrono::milliseconds timeout) const;
    bool WaitForDisconnect(std::chrono::milliseconds timeout) const;
    bool Connected() const;

    // One line per frame received and sent (codes and lengths only, never payloads).
    void SetTrace(std::function<void(const std::string&)> trace);

private:
    struct Rule {
        Action action = Action::Reply;
        std::vector<Reply> replies;
    };
    void Run();
    void HandleFrame(std::uint16_t command, std::uint16_t flag, Bytes payload);
    bool SendLocked(const Bytes& bytes);
    // On the server thread (or after it ended) only.
    void CloseClientLocked();
    void Trace(const std::string& line);

    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    int clientFd_ = -1;
    int connections_ = 0;
    std::map<std::uint16_t, Rule> rules_;
    std::vector<Frame> received_;
    std::function<void(const std::string&)> trace_;
    bool stopping_ = false;
};

}  // namespace kv
