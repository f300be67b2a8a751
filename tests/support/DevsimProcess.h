#pragma once
// The built programs run as children by the end-to-end tests: devsim with the shipped world,
// stopped and reaped with the object, and a program whose output goes to a file.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kvtest {

// Runs a program (no shell) with its standard output and error in `output`, after putting
// `env` ("NAME=value") into its environment; its exit status, -1 on failure.
int RunToFile(const std::vector<std::string>& args, const std::filesystem::path& output,
              const std::vector<std::string>& env = {});

// devsimctl's answer to `words` sent to the control address devsim announced; `status` gets its
// exit status.
std::string DevsimCtl(const std::string& control, const std::vector<std::string>& words,
                      int* status = nullptr);

// The text split into lines, without their ends.
std::vector<std::string> Lines(const std::string& text);

// A device as devsim announces it ("device NAME family F ADDRESS:PORT media PORT").
struct DevsimDevice {
    int family = 0;
    std::string address;
    int controlPort = 0, mediaPort = 0;
};
// The devices among devsim's lines, by name.
std::map<std::string, DevsimDevice> DevsimDevices(const std::vector<std::string>& lines);

// devsim from the program folder on free ports, quiet, four times real time, plus `extraArgs`;
// its standard output goes to `output`.
class DevsimProcess {
public:
    explicit DevsimProcess(const std::filesystem::path& output,
                           const std::vector<std::string>& extraArgs = {});
    ~DevsimProcess();
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    // The lines devsim printed up to "ready ...", or nothing when it did not get there.
    std::vector<std::string> WaitReady();

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
};

}  // namespace kvtest
