/*
 * A self-pipe bridge for signals. The handler writes each signal's number as one byte into a
 * non-blocking pipe, and the owner reads the bytes back on its own thread through TakeSignal.
 * gWriteFd and gPrevious are process-wide, which is why only one instance may be installed at a
 * time.
 */
#include "program/ShutdownSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace kv {

namespace {

constexpr int kShutdownSignals[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<int> gWriteFd{-1};
struct sigaction gPrevious[sizeof kShutdownSignals / sizeof kShutdownSignals[0]];

void OnSignal(int sig) {
    // errno is saved and restored, so the interrupted code never sees a value left by the
    // handler's write.
    const int saved = errno;
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(sig);
        // The pipe is non-blocking, so with a full pipe this write fails and the signal is dropped
        // instead of stalling the handler.
        ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

}  // namespace

ShutdownSignals::~ShutdownSignals() {
    Uninstall();
}

bool ShutdownSignals::Install() {
    // Refuses a repeat install on this object and any install while another instance owns
    // gWriteFd.
    if (installed_ || gWriteFd.load() >= 0) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    gWriteFd.store(writeFd_);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof kShutdownSignals / sizeof kShutdownSignals[0]; ++i)
        sigaction(kShutdownSignals[i], &sa, &gPrevious[i]);
    installed_ = true;
    return true;
}

void ShutdownSignals::Uninstall() {
    if (!installed_) return;
    for (std::size_t i = 0; i < sizeof kShutdownSignals / sizeof kShutdownSignals[0]; ++i)
        sigaction(kShutdownSignals[i], &gPrevious[i], nullptr);
    // Cleared before the descriptors close, so a handler that loads it afterwards writes nothing.
    gWriteFd.store(-1);
    ::close(readFd_);
    ::close(writeFd_);
    readFd_ = writeFd_ = -1;
    installed_ = false;
}

int ShutdownSignals::TakeSignal() {
    if (readFd_ < 0) return 0;
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(readFd_, &byte, 1);
        // Signal numbers fit one byte, so the byte read is the number itself.
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN on the empty non-blocking pipe, end of file and other errors all read as "nothing
        // pending".
        return 0;
    }
}

}  // namespace kv
