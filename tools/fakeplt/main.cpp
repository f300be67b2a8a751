// fakeplt: a stand-in platform server on 127.0.0.1 for trying the platform login by hand.
//   fakeplt [--port N] [--script FILE]
// Without a script it accepts every login and serves a small device, group and user list; a
// script (see FakePlatformServer.h) adds or replaces rules. It prints one line per message
// (codes and lengths only) and runs until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <pthread.h>
#include <signal.h>

#include "tools/fakeplt/FakePlatformServer.h"

int main(int argc, char** argv) {
    int port = 0;
    const char* scriptPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--script") && i + 1 < argc) {
            scriptPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--port N] [--script FILE]\n", argv[0]);
            return 2;
        }
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "fakeplt: bad port %d\n", port);
        return 2;
    }
    // Signals are taken by sigwait below; the server's thread inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    kv::FakePlatformServer server;
    server.UseDefaultRules();
    if (scriptPath) {
        std::ifstream in(scriptPath);
        if (!in) {
            std::fprintf(stderr, "fakeplt: cannot read %s\n", scriptPath);
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        if (!server.LoadScript(text.str(), &error)) {
            std::fprintf(stderr, "fakeplt: %s: %s\n", scriptPath, error.c_str());
            return 1;
        }
    }
    server.SetTrace([](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    if (!server.Start(static_cast<std::uint16_t>(port))) {
        std::fprintf(stderr, "fakeplt: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("fakeplt listening on 127.0.0.1:%u\n", server.Port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}
