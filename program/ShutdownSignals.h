#pragma once
// SIGTERM, SIGINT and SIGHUP (session end, service stop, Ctrl-C) ask for the orderly shut-down.
// The handler only writes the signal number into a pipe; the program watches ReadFd() from its
// event loop and runs the shut-down there.
namespace kv {

class ShutdownSignals {
public:
    ShutdownSignals() = default;
    ~ShutdownSignals();  // restores the previous handlers and closes the pipe
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

    // One instance per process may be installed at a time; false when that fails.
    bool Install();
    void Uninstall();
    int ReadFd() const { return readFd_; }
    // The next signal received, or 0 when none is pending. Never blocks.
    int TakeSignal();

private:
    int readFd_ = -1;
    int writeFd_ = -1;
    bool installed_ = false;
};

}  // namespace kv
