#pragma once
// What the live benchmarks share: the camera-like clip they stream, devsim playing it on every
// channel of a world of the maker's devices (a process of its own, on free ports), and a home
// whose group file puts those channels into the grid's first windows.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestClips.h"
#include "platform/AppPaths.h"
#include "sdk/sim/AnnexBClip.h"

extern char** environ;

namespace kvbench {

namespace fs = std::filesystem;

constexpr int kLiveFps = 25;
constexpr int kLiveChannels = 16;  // per device

// Camera-like clips (noise that changes every frame, x264 veryfast, no B pictures, a key frame
// every 50 pictures; CIF 1, D1 2 Mbit/s), ten seconds that the simulator loops. Written to
// `clips`/<name>.h264 and loaded back as the simulator reads it; null with `error` set when
// the clip cannot be made or read.
inline std::shared_ptr<const kv::sim::AnnexBClip> MakeLiveClip(const std::string& name, const fs::path& clips,
                                                               std::string* error) {
    const bool cif = name == "cif";
    kvtest::ClipSpec spec;
    spec.width = cif ? 352 : 704;
    spec.height = cif ? 288 : 576;
    spec.frames = 250;
    spec.gop = 50;
    spec.noise = 16;
    spec.preset = "veryfast";
    spec.kbps = cif ? 1024 : 2048;
    std::string bytes;
    for (const auto& unit : kvtest::MakeClip(spec))
        bytes += unit.bytes;
    fs::create_directories(clips);
    const fs::path file = clips / (name + ".h264");
    std::ofstream(file, std::ios::binary) << bytes;
    return kv::sim::AnnexBClip::Load(file, kv::sim::Codec::H264, error);
}

struct SimDevice {
    std::string address;
    int controlPort = 0, mediaPort = 0;
};

// A child process started with its standard output and error into `output`; ended with SIGTERM
// (and waited for) when this goes.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const fs::path& output,
                 const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<std::string> argsCopy = args;
        std::vector<char*> argv;
        for (auto& a : argsCopy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envCopy = extraEnvironment;
        std::vector<char*> envp;
        for (auto& e : envCopy)
            envp.push_back(e.data());
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string key = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& x : extraEnvironment)
                replaced = replaced || x.rfind(key, 0) == 0;
            if (!replaced) envp.push_back(*e);
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = -1;  // reaped: never signalled again
        return false;
    }
    // SIGTERM, then SIGKILL when it has not ended within `graceMs`.
    void Stop(int graceMs = 15000) {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int waited = 0; waited < graceMs; waited += 50) {
            if (waitpid(pid_, nullptr, WNOHANG) != 0) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// devsim with a world of `devices` devices of 16 channels named b0, b1, ... on addresses
// `subnet`.<first>, <first + 1>, ..., every channel playing one clip of `clips`.
class Simulator {
public:
    Simulator(const fs::path& dir, const fs::path& clips, const std::string& clip, int devices,
              const std::string& subnet = "127.0.0", int first = 160)
        : devices_(devices), output_(dir / "devsim.out") {
        std::string world = "<world address=\"127.0.0.1\" searchPort=\"0\" controlPort=\"0\">\n";
        for (int d = 0; d < devices; ++d)
            world += "<device name=\"b" + std::to_string(d) + "\" family=\"kly\" address=\"" + subnet + "." +
                     std::to_string(first + d) +
                     "\" controlPort=\"0\" mediaPort=\"0\" user=\"admin\" password=\"1234\" "
                     "channels=\"16\" kind=\"3\" serial=\"B" +
                     std::to_string(d) + "\" version=\"3.10.2\"><stream channel=\"*\" kind=\"main\" clip=\"" +
                     clip + "\"/></device>\n";
        world += "</world>\n";
        const fs::path worldFile = dir / "world.xml";
        std::ofstream(worldFile) << world;
        process_.emplace(
            std::vector<std::string>{kv::ExecutableFolder() + "devsim", "--world", worldFile.string(),
                                     "--clips", clips.string(), "--free-ports", "--quiet"},
            output_);
    }
    // The devices by name once devsim is ready; empty when it never got there.
    std::map<std::string, SimDevice> WaitReady() {
        for (int i = 0; i < 400; ++i) {
            std::ifstream in(output_);
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find("ready control") != std::string::npos) {
                std::map<std::string, SimDevice> found;
                std::string line;
                while (std::getline(text, line)) {
                    std::smatch m;
                    if (std::regex_search(line, m, std::regex(R"(ready control ([\d.]+):(\d+))")))
                        control_ = {m[1], std::stoi(m[2]), 0};
                    if (std::regex_match(line, m,
                                         std::regex(R"(device (\S+) family \d+ ([\d.]+):(\d+) media (\d+))")))
                        found[m[1]] = {m[2], std::stoi(m[3]), std::stoi(m[4])};
                }
                if (static_cast<int>(found.size()) != devices_) return {};
                return found;
            }
            if (!process_->Running()) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // The control address (port in `controlPort`) once ready.
    const SimDevice& Control() const { return control_; }

private:
    int devices_;
    SimDevice control_;
    fs::path output_;
    std::optional<ChildProcess> process_;
};

// A home that logs ROOT in locally at once, shows `mode` windows, and whose group file puts
// channel c of device d into window d·16 + c for the first `streams` windows.
inline void WriteLiveHome(const fs::path& home, const std::map<std::string, SimDevice>& sim, int mode,
                          int streams) {
    fs::create_directories(home);
    std::ofstream(home / "Orvik.ini")
        << "[Login]\nbAutoLogin=1\nUserID=ROOT\nLoginType=1\ndatabase=1\nwinmode=" << mode << "\n";
    std::string group = "<Group name=\"bench\">";
    for (int d = 0; d < static_cast<int>(sim.size()); ++d) {
        const SimDevice& s = sim.at("b" + std::to_string(d));
        group += "<Device name=\"b" + std::to_string(d) + "\" loginType=\"0\" deviceID=\"" +
                 std::to_string(1235 + d) + "\" ip=\"" + s.address + "\" controlPort=\"" +
                 std::to_string(s.controlPort) + "\" mediaPort=\"" + std::to_string(s.mediaPort) +
                 "\" userName=\"admin\" password=\"1234\" chanCount=\"16\" loginNetMode=\"0\" devNumID=\"\" "
                 "devSoftVer=\"\" factory=\"1\">";
        for (int c = 0; c < kLiveChannels; ++c) {
            const int w = d * kLiveChannels + c;
            group += "<Chann name=\"c" + std::to_string(c) + "\" chanNum=\"" + std::to_string(c) +
                     "\" preWndIndex=\"" + std::to_string(w < streams ? w : -1) + "\" streamtype=\"0\"/>";
        }
        group += "</Device>";
    }
    std::ofstream(home / "group.dat") << group << "</Group>";
}

}  // namespace kvbench
