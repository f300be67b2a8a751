/*
 * Starts a peer program with its standard output on a pipe and reads the first unsigned number it
 * prints as the port. The destructor sends SIGTERM and reaps the child. When the program is not
 * executable, or the pipe or the spawn fails, pid_ stays -1 and port_ stays 0.
 */
#include "support/PortPrintingPeer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace kvtest {

PortPrintingPeer::PortPrintingPeer(const std::vector<std::string>& argv, bool quietErrors) {
    if (argv.empty() || ::access(argv[0].c_str(), X_OK) != 0) return;
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (quietErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return;
    }
    pid_ = pid;
    FILE* in = ::fdopen(out[0], "r");
    unsigned port = 0;
    // A value above 65535, or no number at all, leaves port_ at 0. pid_ is already set, so the
    // destructor still ends the child.
    if (in && std::fscanf(in, "%u", &port) == 1 && port <= 65535) port_ = static_cast<int>(port);
    if (in)
        std::fclose(in);
    else
        ::close(out[0]);
}

PortPrintingPeer::~PortPrintingPeer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace kvtest
