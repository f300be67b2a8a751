// devsim: the device simulator as a program. It reads a world file, plays every device in
// it on loopback addresses, and takes commands on a control port (see SimControl.h; the
// devsimctl program sends them).
//
//   devsim [--world FILE] [--clips DIR] [--speed X] [--free-ports] [--control PORT]
//          [--reboot-ms MS] [--talk-dir DIR] [--quiet]
//
// With --talk-dir, the talk audio each device receives is appended to DIR/<device>.al
// (A-law, 8 kHz, mono: "sox -t al -r 8000 -c 1 DIR/x.al -n stat" reads it).
// Defaults: worlds/default.xml and clips/ next to the program. With --free-ports every
// listener takes a free port; the real ones are printed at start, ending with the line
// "ready control ADDRESS:PORT search PORT".
#include "sdk/sim/SimControl.h"
#include "sdk/sim/SimServer.h"
#include "sdk/sim/SimWorld.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace {

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : p.parent_path();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: devsim [--world FILE] [--clips DIR] [--speed X] [--free-ports] [--control PORT]\n"
                 "              [--reboot-ms MS] [--talk-dir DIR] [--quiet]\n");
    return 2;
}

std::mutex g_printMutex;
void Print(const std::string& s) {
    std::lock_guard<std::mutex> l(g_printMutex);
    std::fprintf(stdout, "%s\n", s.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kv::sim;
    auto folder = ProgramFolder();
    std::string worldPath = (folder / "worlds" / "default.xml").string();
    SimServerOptions opt;
    opt.clipDir = folder / "clips";
    long controlPort = -1;
    bool quiet = false;
    std::filesystem::path talkDir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--world") {
            const char* v = value();
            if (!v) return Usage();
            worldPath = v;
        } else if (a == "--clips") {
            const char* v = value();
            if (!v) return Usage();
            opt.clipDir = v;
        } else if (a == "--speed") {
            const char* v = value();
            if (!v || std::atof(v) <= 0) return Usage();
            opt.speed = std::atof(v);
        } else if (a == "--free-ports") {
            opt.freePorts = true;
        } else if (a == "--control") {
            const char* v = value();
            if (!v) return Usage();
            controlPort = std::atol(v);
            if (controlPort < 0 || controlPort > 65535) return Usage();
        } else if (a == "--reboot-ms") {
            const char* v = value();
            if (!v || std::atol(v) < 0) return Usage();
            opt.rebootTime = std::chrono::milliseconds(std::atol(v));
        } else if (a == "--talk-dir") {
            const char* v = value();
            if (!v) return Usage();
            talkDir = v;
        } else if (a == "--quiet") {
            quiet = true;
        } else {
            return Usage();
        }
    }
    std::string err;
    auto world = LoadWorldFile(worldPath, static_cast<int64_t>(std::time(nullptr)), &err);
    if (!world) {
        std::fprintf(stderr, "devsim: %s\n", err.c_str());
        return 1;
    }
    if (!quiet) opt.log = [](const std::string& s) { Print(s); };
    if (!talkDir.empty()) {
        opt.talkSink = [talkDir](const std::string& device, std::string_view audio) {
            std::string file = device;
            for (char& c : file)
                if (c == '/' || c == '.') c = '_';
            std::ofstream out(talkDir / (file + ".al"), std::ios::binary | std::ios::app);
            out.write(audio.data(), static_cast<std::streamsize>(audio.size()));
        };
    }
    std::string address = world->address;
    uint16_t wantedControl =
        opt.freePorts ? 0 : static_cast<uint16_t>(controlPort >= 0 ? controlPort : world->controlPort);
    if (opt.freePorts && controlPort >= 0) wantedControl = static_cast<uint16_t>(controlPort);

    // Signals arrive on a descriptor the main thread polls, so shut-down is orderly.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int sfd = signalfd(-1, &set, SFD_CLOEXEC);
    int quitPipe[2];
    if (sfd < 0 || pipe2(quitPipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "devsim: %s\n", std::strerror(errno));
        return 1;
    }

    SimServer server(std::move(*world), opt);
    if (!server.Start(&err)) {
        std::fprintf(stderr, "devsim: %s\n", err.c_str());
        return 1;
    }
    SimControl control(server);
    if (!control.Listen(
            address, wantedControl, [&] { [[maybe_unused]] auto n = write(quitPipe[1], "q", 1); }, &err)) {
        std::fprintf(stderr, "devsim: control port: %s\n", err.c_str());
        return 1;
    }
    for (const auto& e : server.Endpoints())
        Print("device " + e.name + " family " + std::to_string(e.family) + " " + e.address + ":" +
              std::to_string(e.controlPort) + " media " + std::to_string(e.mediaPort));
    Print("ready control " + address + ":" + std::to_string(control.Port()) + " search " +
          std::to_string(server.SearchPort()));

    pollfd fds[2] = {{sfd, POLLIN, 0}, {quitPipe[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    Print("stopping");
    control.Stop();
    server.Stop();
    close(sfd);
    close(quitPipe[0]);
    close(quitPipe[1]);
    return 0;
}
