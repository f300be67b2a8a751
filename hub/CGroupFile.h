#pragma once
// The group file: the operator's tree of areas, devices and channels as XML ("Group",
// "Device" and "Chann" elements, every value an attribute, no declaration, no white space).
// Loading builds the tree, makes one device per stored device through the family table, lists
// it, gives it the hub's callbacks and puts each channel back into the grid window it was last
// shown in; saving writes the tree back in the same form.
#include <cstddef>
#include <string>
#include <string_view>

#include "wire/DeviceTypes.h"

class CDeviceList;
class CDeviceTree;
class CKlyPltLibrary;
class CVideoWindowSlots;
namespace kv {
class DeviceFactory;
}

class CGroupFile {
public:
    // Larger files are not group files.
    static constexpr std::size_t kMaxFileBytes = 64u * 1024 * 1024;
    // A file that cannot be parsed is renamed to its name plus this.
    static constexpr char kBadSuffix[] = ".bad";
    // Each successful save also writes this copy (the file's name plus the suffix): a damaged
    // file falls back to it.
    static constexpr char kLastGoodSuffix[] = ".last";
    // Files whose elements nest deeper are not group files either: no tree of areas, devices and
    // channels comes near, and every walk of the tree recurses once per level.
    static constexpr int kMaxDepth = 256;
    // Nor are files with more areas or devices than any site keeps, or a device with more
    // channels than any device has: the most a file may hold loads in seconds and a few hundred
    // MiB (bench_group_file), where 64 MiB of empty areas took 19 s and 3 GiB.
    static constexpr int kMaxAreas = 10000;  // the root included
    static constexpr int kMaxDevices = 5000;
    static constexpr int kMaxDeviceChannels = 64;

    // The bounds a load applies; tests set smaller ones.
    struct Limits {
        int depth = kMaxDepth;
        int areas = kMaxAreas;
        int devices = kMaxDevices;
        int deviceChannels = kMaxDeviceChannels;
        // Elements of any name: a file with more start tags is refused before it is parsed.
        std::size_t Elements() const {
            return static_cast<std::size_t>(areas) +
                   static_cast<std::size_t>(devices) * (1 + static_cast<std::size_t>(deviceChannels));
        }
    };

    // What loading fills.
    struct Targets {
        kv::DeviceFactory& factory;
        CDeviceList& devices;
        CVideoWindowSlots& windows;
        CKlyPltLibrary* platformLibrary = nullptr;  // given to platform-relayed devices
        DeviceMessageFunc messageCallback = nullptr;
        DeviceDataFunc dataCallback = nullptr;
        void* callbackUser = nullptr;
    };

    enum class Outcome {
        kLoaded,
        kMissing,     // no file: only the root area
        kMalformed,   // not a group file (or past a bound): renamed to *.bad, only the root area
        kUnreadable,  // exists but cannot be read (or renamed): kept, only the root area
    };

    // What a damaged file was replaced by.
    enum class Fallback {
        kNone,          // nothing: only the root area
        kLastGoodCopy,  // the copy of the last successful save
        kWholeDevices,  // the areas and devices the damaged file held whole before the damage
    };

    struct LoadResult {
        Outcome outcome = Outcome::kMissing;
        Fallback fallback = Fallback::kNone;
        int greatestDeviceId = 0;  // of the devices listed
        int devices = 0;           // devices listed
        int skipped = 0;           // elements left out (unknown family, duplicate id, ...)
        std::string detail;        // what went wrong, for the log and the operator
    };

    // The file name for the login type: "group.dat", or the start-up UserID followed by
    // "group.dat" for the platform login (separators and a leading dot in the id become '_').
    static std::string FileName(int loginType, std::string_view userId);

    // Reads the file into the tree, whose root area the caller made. Problems in single
    // elements are logged and the element left out; a file that does not parse, or holds more
    // than the limits, is renamed, and the tree comes from the last good copy or else from the
    // devices the damaged file held whole (written back as the new file).
    static LoadResult Load(const std::string& path, CDeviceTree& tree, const Targets& targets);
    static LoadResult Load(const std::string& path, CDeviceTree& tree, const Targets& targets,
                           const Limits& limits);

    // The file's text for the tree (under the tree's lock) and the grid windows.
    static std::string Serialize(CDeviceTree& tree, const CVideoWindowSlots& windows);
    // Replaces the file and then its last good copy atomically, private to the user (device
    // logins are inside).
    static bool Write(const std::string& path, const std::string& text);
};
