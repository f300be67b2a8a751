// devsimctl: sends one command to a running devsim and prints its answer.
//
//   devsimctl [--control ADDRESS:PORT] COMMAND [ARGUMENTS...]
//
// The control endpoint defaults to $KV_DEVSIM_CONTROL, else 127.0.0.1:37701. Exit status
// 0 when the simulator answered OK, 1 for ERR, 2 when it could not be reached.
#include "sdk/sim/SimSocket.h"

#include <poll.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    using namespace kv::sim;
    std::string endpoint =
        std::getenv("KV_DEVSIM_CONTROL") ? std::getenv("KV_DEVSIM_CONTROL") : "127.0.0.1:37701";
    int i = 1;
    if (i + 1 < argc && std::string(argv[i]) == "--control") {
        endpoint = argv[i + 1];
        i += 2;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: devsimctl [--control ADDRESS:PORT] COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    std::string line;
    for (; i < argc; ++i)
        line += (line.empty() ? "" : " ") + std::string(argv[i]);
    auto colon = endpoint.rfind(':');
    long port = colon == std::string::npos ? -1 : std::atol(endpoint.c_str() + colon + 1);
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "devsimctl: bad control endpoint %s\n", endpoint.c_str());
        return 2;
    }
    std::string err;
    SimSocket s = SimSocket::Connect(endpoint.substr(0, colon), static_cast<uint16_t>(port),
                                     std::chrono::milliseconds(3000), &err);
    if (!s.Valid() || !s.SendAll(line + "\n")) {
        std::fprintf(stderr, "devsimctl: %s: %s\n", endpoint.c_str(), err.c_str());
        return 2;
    }
    std::string answer;
    for (;;) {
        pollfd p{s.Fd(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        char buf[4096];
        long n = s.Recv(buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    std::fputs(answer.c_str(), stdout);
    if (answer.size() >= 3 && answer.compare(answer.size() - 3, 3, "OK\n") == 0) return 0;
    return answer.empty() ? 2 : 1;
}
