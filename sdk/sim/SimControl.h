#pragma once
// The simulator's control port: a line-based text protocol on loopback for operators and
// test scripts (devsimctl). One command per line; the answer is zero or more lines
// followed by "OK" or "ERR <reason>".
//
//   list                          one line per device
//   drop <dev>                    close every connection of the device
//   refuse <dev> on|off           refuse logins or accept them again
//   stall <dev> <ms>              stop answering for ms milliseconds
//   reboot <dev>                  drop, then stay away for the reboot time
//   alarm <dev> <channel> <kind> [vendor code]   kind: 0-3 or other, video-loss, sensor, motion
//   ptzlog <dev>                  the PTZ commands received
//   firmware <dev>                the last firmware image received
//   fwfail <dev> <piece>          refuse that firmware piece of the next upload (once)
//   fwlatency <dev> <ms>          answer each firmware request after ms milliseconds
//   log <dev>                     the device's event log
//   logins <dev>                  the logins asked of the device so far, refused ones included
//   state <dev>                   active alarm outputs and running manual recordings
//   alarmout <dev> <mask>         switch alarm outputs on (bit i: output i) or off
//   quit                          stop the simulator
// <dev> is a device name or "address:controlPort".
#include "sdk/sim/SimServer.h"
#include "sdk/sim/SimSocket.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kv::sim {

class SimControl {
public:
    explicit SimControl(SimServer& server) : server_(server) {}
    ~SimControl();
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    // Runs one command; `quit` is set by "quit".
    std::string Execute(const std::string& line, bool* quit);

    // Listens on address:port (0: a free port) and serves one connection at a time on a
    // thread; onQuit runs on that thread after "quit" has been answered.
    bool Listen(const std::string& address, uint16_t port, std::function<void()> onQuit, std::string* error);
    uint16_t Port() const { return port_; }
    void Stop();

private:
    void Serve();
    SimServer& server_;
    SimSocket listener_;
    WakePipe wake_;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::function<void()> onQuit_;
};

}  // namespace kv::sim
