/*
 * Runs the GStreamer RTSP peer script under /usr/bin/python3 with its standard output on a pipe.
 * It waits up to 20 seconds for the first line and takes the port from a "READY <port>" line, or
 * keeps that line as why_. The destructor sends SIGTERM and falls back to SIGKILL.
 */
#include "support/RtspPeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/TestUtil.h"

extern char** environ;

namespace kvtest {

RtspPeerProcess::RtspPeerProcess(const std::vector<std::string>& options) {
    const std::string script = (SourceDir() / "tests/netlivec/gst_rtsp_peer.py").string();
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child except the dup2 copy on descriptor 1, so the
    // parent's read ends with the child.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> args = {"/usr/bin/python3", script};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each poll waits at most 200 ms, so the deadline is checked often. Reading stops at the first
    // newline, at end of file or on an error.
    while (pid_ > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char c[256];
        ssize_t n = read(out[0], c, sizeof c);
        if (n <= 0) break;
        line.append(c, static_cast<size_t>(n));
    }
    close(out[0]);
    line = line.substr(0, line.find('\n'));
    // For example, "READY 8554" gives port_ 8554, since the number starts at offset 6.
    if (line.rfind("READY ", 0) == 0) {
        port_ = static_cast<uint16_t>(std::stoi(line.substr(6)));
    } else {
        why_ = line.empty() ? "the GStreamer peer did not start" : line;
    }
}

RtspPeerProcess::~RtspPeerProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // 100 checks 20 ms apart give the peer about two seconds to end on SIGTERM. After that,
    // SIGKILL and a blocking waitpid reap it.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

}  // namespace kvtest
