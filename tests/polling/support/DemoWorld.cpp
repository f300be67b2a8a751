/*
 * Builds a test world in stages: it loads the default world file with the current time, runs
 * kvdemohome to write a home folder from it, then loads that home's group.dat into a tree under a
 * monitor-area root, using a factory with every device family registered. Each failed stage
 * returns at once, so later members stay unset; all but the first write error_.
 */
#include "DemoWorld.h"

#include <spawn.h>
#include <sys/wait.h>

#include <ctime>
#include <vector>

#include "device/families/AllFamilies.h"
#include "hub/CGroupFile.h"
#include "wire/DeviceTypes.h"

extern char** environ;

namespace kvtest {

namespace {

// Runs a program without a shell; its exit status, -1 when it could not run.
int Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn takes argv[0] as a path and does not search PATH, so the full binary path is
    // passed.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

DemoWorld::DemoWorld() {
    const std::string worldFile = (SourceDir() / "sdk/worlds/default.xml").string();
    auto world = kv::sim::LoadWorldFile(worldFile, std::time(nullptr), &error_);
    if (!world) return;
    world_ = *world;
    if (Run({(BinDir() / "kvdemohome").string(), "--world", worldFile, "--home", home_.str()}) != 0) {
        error_ = "kvdemohome did not write a home";
        return;
    }
    kv::RegisterAllFamilies(factory_);
    tree_.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "Monitor area");
    const CGroupFile::LoadResult r =
        CGroupFile::Load((home_ / "group.dat").string(), tree_, {factory_, devices_, windows_});
    // The device counts must match, so a group file that lost any device counts as a failure.
    if (r.outcome != CGroupFile::Outcome::kLoaded || r.devices != static_cast<int>(world_.devices.size())) {
        error_ = "group file: " + r.detail;
        return;
    }
    for (const kv::sim::DeviceConfig& d : world_.devices) {
        CDevice* device = Find(d.name);
        if (!device) {
            error_ = "no device " + d.name;
            return;
        }
        if (device->GetDeviceType() == DEVICE_TYPE_KLY) device->SetDevNumId(d.serial.c_str());
    }
}

DemoWorld::~DemoWorld() = default;

// Returns the first device whose stored name matches, skipping empty slots, or null when none
// does.
CDevice* DemoWorld::Find(const std::string& name) {
    for (int i = 0; i < devices_.GetCount(); ++i)
        if (CDevice* d = devices_.GetAt(i); d && name == d->Stored().GetName()) return d;
    return nullptr;
}

}  // namespace kvtest
