// Figures of the group file on this machine: load (parse, devices, tree, grid windows), text for
// the save and free of a usual large tree (1,000 devices of 16 channels in 50 areas), of the most
// the bounds let in (every area, every device, each with every channel it may have), and the
// refusal of 64 MiB files past them: areas side by side and devices of 16 channels. Prints wall
// and CPU seconds and the peak memory of the process after each file.
// Usage: bench_group_file [--dir PATH]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "device/families/AllFamilies.h"
#include "hub/CDeviceTree.h"
#include "hub/CGroupFile.h"
#include "hub/CVideoWindowSlots.h"
#include "platform/AtomicFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

std::string Device(int id, int channels) {
    std::string text = "<Device name=\"Device " + std::to_string(id) + "\" loginType=\"0\" deviceID=\"" +
                       std::to_string(id) +
                       "\" ip=\"10.1.2.3\" controlPort=\"8000\" mediaPort=\"8001\" userName=\"admin\" "
                       "password=\"1234\" chanCount=\"" +
                       std::to_string(channels) +
                       "\" loginNetMode=\"0\" devNumID=\"\" devSoftVer=\"\" factory=\"6\">";
    for (int c = 0; c < channels; ++c)
        text += "<Chann name=\"Camera " + std::to_string(c + 1) + "\" chanNum=\"" + std::to_string(c) +
                "\" preWndIndex=\"-1\" streamtype=\"0\"/>";
    return text + "</Device>";
}

// Devices of 16 channels, 20 to an area, up to `devices` or until the next would pass `limit` bytes.
std::string Devices(int devices, std::size_t limit) {
    std::string text = "<Group name=\"Site\">";
    const std::string close = "</Group></Group>";
    for (int id = 1235; id < 1235 + devices; ++id) {
        std::string next = (id - 1235) % 20 == 0 ? "<Group name=\"Area\">" : "";
        if ((id - 1235) % 20 == 0 && id != 1235) next = "</Group>" + next;
        next += Device(id, 16);
        if (text.size() + next.size() + close.size() > limit) break;
        text += next;
    }
    return text + close;
}

// The most the bounds allow: the root and its areas, a device in each while devices last and the
// rest beside them, every device with as many channels as a device may have.
std::string AtTheBounds() {
    std::string text = "<Group name=\"Site\">";
    int devices = 0;
    for (int area = 1; area < CGroupFile::kMaxAreas; ++area) {
        text += "<Group name=\"Area " + std::to_string(area) + "\">";
        if (devices < CGroupFile::kMaxDevices)
            text += Device(1235 + devices++, CGroupFile::kMaxDeviceChannels);
        text += "</Group>";
    }
    while (devices < CGroupFile::kMaxDevices)
        text += Device(1235 + devices++, CGroupFile::kMaxDeviceChannels);
    return text + "</Group>";
}

// Empty areas side by side, filling `limit` bytes.
std::string Areas(std::size_t limit) {
    const std::string open = "<Group name=\"Site\">", close = "</Group>", area = "<Group/>";
    std::string text = open;
    text.reserve(limit);
    while (text.size() + area.size() + close.size() <= limit)
        text += area;
    return text + close;
}

void Measure(const char* what, const std::string& path, const std::string& text) {
    kv::WriteFileAtomic(path, text);
    kv::DeviceFactory factory;
    kv::RegisterAllFamilies(factory);
    CDeviceList devices;
    CVideoWindowSlots windows;
    CDeviceTree tree;
    tree.root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, "Monitor area");
    const CGroupFile::Targets targets{factory, devices, windows};

    auto wall = Clock::now();
    double cpu = CpuSeconds();
    const CGroupFile::LoadResult loaded = CGroupFile::Load(path, tree, targets);
    const double loadWall = std::chrono::duration<double>(Clock::now() - wall).count();
    const double loadCpu = CpuSeconds() - cpu;

    wall = Clock::now();
    cpu = CpuSeconds();
    const std::string saved = CGroupFile::Serialize(tree, windows);
    const double saveWall = std::chrono::duration<double>(Clock::now() - wall).count();
    const double saveCpu = CpuSeconds() - cpu;

    wall = Clock::now();
    tree.DeleteAll();
    devices.RemoveAll();
    const double freeWall = std::chrono::duration<double>(Clock::now() - wall).count();

    std::printf(
        "%-46s %6.1f MiB %8d devices  %s %7.3f s (cpu %7.3f)  save text %7.3f s (cpu %7.3f, %s)  "
        "free %6.3f s  peak %ld MiB\n",
        what, text.size() / 1048576.0, loaded.devices,
        loaded.outcome == CGroupFile::Outcome::kLoaded ? "load   " : "refusal", loadWall, loadCpu, saveWall,
        saveCpu, saved == text ? "same text" : "other text", freeWall, PeakMiB());
    std::filesystem::remove(path);
    std::filesystem::remove(path + CGroupFile::kBadSuffix);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = std::filesystem::temp_directory_path().string();
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[++i];
    const std::string path = dir + "/bench-group-" + std::to_string(::getpid()) + ".dat";
    const std::size_t limit = CGroupFile::kMaxFileBytes;
    Measure("1,000 devices of 16 channels", path, Devices(1000, limit));
    const std::string bounds = std::to_string(CGroupFile::kMaxAreas) + " areas, " +
                               std::to_string(CGroupFile::kMaxDevices) + " devices of " +
                               std::to_string(CGroupFile::kMaxDeviceChannels) + " channels";
    Measure(bounds.c_str(), path, AtTheBounds());
    Measure("64 MiB of devices of 16 channels (refused)", path, Devices(1 << 30, limit));
    Measure("64 MiB of areas side by side (refused)", path, Areas(limit));
    return 0;
}
