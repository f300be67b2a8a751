#pragma once
// A small local control socket for headless runs and tests: a Unix stream socket in the
// program folder (mode 0600), one command line per connection, one answer, then the
// connection closes. The program decides what the commands do (Handler).
#include <atomic>
#include <functional>
#include <string>

#include "platform/WorkerThread.h"

namespace kv {

class HubControlSocket {
public:
    // Gets the command line (without its line end), returns the answer text.
    using Handler = std::function<std::string(const std::string& command)>;

    HubControlSocket() = default;
    ~HubControlSocket();
    HubControlSocket(const HubControlSocket&) = delete;
    HubControlSocket& operator=(const HubControlSocket&) = delete;

    // Listens at `path` (a stale socket file there is replaced); false when it cannot.
    bool Start(const std::string& path, Handler handler);
    // Stops serving and removes the socket file.
    void Stop();
    bool Running() const { return listenFd_ >= 0; }

    // Client side: sends one command and returns the answer; empty when nobody answers within
    // `timeoutMs`.
    static std::string Send(const std::string& path, const std::string& command, int timeoutMs = 5000);

private:
    void Serve();

    std::string path_;
    Handler handler_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    WorkerThread thread_{"control-socket"};
};

}  // namespace kv
