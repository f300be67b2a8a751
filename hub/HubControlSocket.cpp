/*
 * Serves one-line text commands over a local Unix stream socket and provides Send, the client side
 * that other processes use. Start binds a private socket and launches Serve on a worker thread.
 * Serve polls the listening socket together with a wake pipe, answers one client at a time through
 * the handler, and closes each connection after its answer. Stop writes a byte into the pipe,
 * joins the thread, and removes the socket file.
 */
#include "hub/HubControlSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Log.h"

namespace kv {

namespace {

// A command read stops once more than this many bytes arrive without a line end.
constexpr std::size_t kMaxCommand = 1024;
constexpr int kClientTimeoutMs = 2000;

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    // sun_path must also hold the terminating zero, so the path must be strictly shorter than it.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

bool SendAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL makes a vanished peer produce an error instead of SIGPIPE.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte send is treated as failure so the loop cannot spin.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to a line end (or the peer's end) within the time limit.
std::string ReadLine(int fd, int timeoutMs, bool wholeStream) {
    std::string text;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The time limit applies to each wait for data, not to the read as a whole.
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        char buf[512];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (!wholeStream && text.find('\n') != std::string::npos) break;
        // Reading a whole stream waits for the peer to close, with a cap of 16 MiB (1 << 24).
        if (text.size() > (wholeStream ? std::size_t(1) << 24 : kMaxCommand)) break;
    }
    return text;
}

}  // namespace

HubControlSocket::~HubControlSocket() {
    Stop();
}

bool HubControlSocket::Start(const std::string& path, Handler handler) {
    sockaddr_un addr{};
    // A second Start fails. A file already at the path is unlinked so that bind can create it.
    if (listenFd_ >= 0 || !FillAddress(path, addr)) return false;
    ::unlink(path.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    // Created private: connecting needs write access to the socket file. Linux gives the file
    // the socket's own mode; the process-wide umask is left alone, as other threads create files.
    const int bound = ::fchmod(listenFd_, 0600) == 0
                          ? ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr)
                          : -1;
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(listenFd_, 4) != 0 ||
        ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        LogLine("control socket %s cannot be opened (errno %d)", path.c_str(), errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    path_ = path;
    handler_ = std::move(handler);
    thread_.Start([this](WorkerThread&) { Serve(); });
    return true;
}

void HubControlSocket::Stop() {
    // Does nothing when not started; the wake byte makes Serve's poll return.
    if (listenFd_ < 0) return;
    ssize_t ignored = ::write(wakePipe_[1], "q", 1);
    (void)ignored;
    // The serve loop ends at the wake byte; a command being answered runs to its end first.
    thread_.Join();
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    // Reset so that a later Stop returns at once and Start can run again.
    listenFd_ = -1;
    wakePipe_[0] = wakePipe_[1] = -1;
    ::unlink(path_.c_str());
}

void HubControlSocket::Serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // Waits without a time limit; an interrupt is retried, and any other poll error ends
        // serving.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A byte on the wake pipe ends the loop before any pending client is accepted.
        if (fds[1].revents) return;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // The handler runs on the serve thread, so a slow command delays every other client.
        std::string command = ReadLine(client, kClientTimeoutMs, false);
        const auto end = command.find_first_of("\r\n");
        // Cut at the first CR or LF, so "status\r\n" becomes "status".
        if (end != std::string::npos) command.resize(end);
        SendAll(client, handler_(command));
        ::close(client);
    }
}

std::string HubControlSocket::Send(const std::string& path, const std::string& command, int timeoutMs) {
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) return {};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    std::string answer;
    // The answer is read until the server closes the connection, which Serve does right after
    // replying.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && SendAll(fd, command + "\n"))
        answer = ReadLine(fd, timeoutMs, true);
    ::close(fd);
    // Empty when the path is too long, the connection fails, or no answer arrives in time.
    return answer;
}

}  // namespace kv
