#pragma once
// The built programs run as children by the end-to-end tests: devsim with the shipped world,
// stopped and reaped with the object, and a program whose output goes to a file.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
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

// devsim's last start-up line, "ready control ADDRESS:PORT search PORT".
struct DevsimReady {
    std::string control;  // ADDRESS:PORT of its control socket
    int searchPort = 0;   // its LAN search port
};
// The ready line among devsim's lines; nothing when there is none.
std::optional<DevsimReady> FindDevsimReady(const std::vector<std::string>& lines);

// devsim from the program folder on free ports, quiet, four times real time, plus `extraArgs`;
// its standard output goes to `output`. Stopped (SIGTERM) and reaped with the object.
class DevsimProcess {
public:
    explicit DevsimProcess(const std::filesystem::path& output,
                           const std::vector<std::string>& extraArgs = {});
    ~DevsimProcess();
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    // The lines devsim printed up to its ready line, or nothing when it ended or did not get
    // there within `timeout`. Afterwards Control(), SearchPort() and Devices() tell what it
    // announced.
    std::vector<std::string> WaitReady(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // The control socket's ADDRESS:PORT (for devsimctl --control); empty before it was ready.
    const std::string& Control() const { return ready_.control; }
    int SearchPort() const { return ready_.searchPort; }
    // The announced devices by name.
    const std::map<std::string, DevsimDevice>& Devices() const { return devices_; }
    // Everything devsim printed so far (for failure messages).
    std::string Output() const;

    // Ends devsim and waits for it; nothing when it has already gone.
    void Stop();

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    DevsimReady ready_;
    std::map<std::string, DevsimDevice> devices_;
};

}  // namespace kvtest
