/*
 * Runs the device simulator and its control tool as child processes and reads what they print.
 * RunToFile forks, sends the child's output to a file and returns its exit code; DevsimCtl uses it
 * for one control command. DevsimProcess starts the simulator with stdout in a file, WaitReady
 * polls that file until a ready line appears and parses the devices from the same text, and Stop,
 * also run by the destructor, terminates and reaps the child.
 */
#include "support/DevsimProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <sstream>

#include "support/TestUtil.h"

namespace kvtest {

int RunToFile(const std::vector<std::string>& args, const std::filesystem::path& output,
              const std::vector<std::string>& env) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 when the output file cannot be opened and 127 when exec fails, so these differ from
        // each other.
        if (fd < 0) _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        // putenv changes only the child's environment, which execv passes on.
        for (const auto& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // -1 when the child died by a signal or could not be reaped.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::map<std::string, DevsimDevice> DevsimDevices(const std::vector<std::string>& lines) {
    std::map<std::string, DevsimDevice> devices;
    for (const auto& l : lines) {
        char name[128] = {}, address[64] = {};
        DevsimDevice d;
        // Only lines with all five fields count; the address takes digits and dots only, and a
        // later line with the same name replaces the earlier one.
        if (std::sscanf(l.c_str(), "device %127s family %d %63[0-9.]:%d media %d", name, &d.family, address,
                        &d.controlPort, &d.mediaPort) == 5) {
            d.address = address;
            devices[name] = d;
        }
    }
    return devices;
}

std::string DevsimCtl(const std::string& control, const std::vector<std::string>& words, int* status) {
    std::vector<std::string> args = {(BinDir() / "devsimctl").string(), "--control", control};
    args.insert(args.end(), words.begin(), words.end());
    TempDir out;
    const int code = RunToFile(args, out / "answer");
    if (status) *status = code;
    return ReadFile(out / "answer");
}

DevsimProcess::DevsimProcess(const std::filesystem::path& output, const std::vector<std::string>& extraArgs)
    : output_(output) {
    std::vector<std::string> args{(BinDir() / "devsim").string(), "--free-ports", "--quiet", "--speed", "4"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Only stdout goes to the file; stderr stays the test's.
        if (fd >= 0) dup2(fd, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

DevsimProcess::~DevsimProcess() { Stop(); }

void DevsimProcess::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    // Retries only when interrupted by a signal, so the child is reaped.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::string DevsimProcess::Output() const { return ReadFile(output_); }

std::optional<DevsimReady> FindDevsimReady(const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
        char control[128] = {};
        DevsimReady ready;
        const int n = std::sscanf(l.c_str(), "ready control %127s search %d", control, &ready.searchPort);
        // A ready line without a search port still counts, with port 0.
        if (n >= 1) {
            ready.control = control;
            if (n < 2) ready.searchPort = 0;
            return ready;
        }
    }
    return std::nullopt;
}

std::vector<std::string> DevsimProcess::WaitReady(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        // Whole lines only: a line being written may still lack digits of its port.
        std::string text = ReadFile(output_);
        // Cuts after the last newline, or everything when there is none: "ready control a\nready
        // con" becomes "ready control a\n".
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        auto lines = Lines(text);
        if (const auto ready = FindDevsimReady(lines)) {
            ready_ = *ready;
            devices_ = DevsimDevices(lines);
            return lines;
        }
        int status;
        // A child that exited before getting ready ends the loop with no lines.
        if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
        if (std::chrono::steady_clock::now() >= deadline) break;
        usleep(5000);
    }
    return {};
}

}  // namespace kvtest
