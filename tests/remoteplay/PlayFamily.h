#pragma once
// One remote playback family as the simulator suite sees it: the device it puts in the world,
// what its engine and library stand-in offer (each difference a declared property, so that a
// scenario checks what the family does instead of skipping it), and the rig that makes the
// library and its engines and reads the library's counters.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device/remoteplay/CDlgPlayRemoteTime.h"
#include "device/remoteplay/CVendorPlayRemoteTime.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/sim/SimServer.h"
#include "sdk/sim/SimWorld.h"
#include "support/FoundRecords.h"

namespace playsim {

// What a rig needs of the test: the window registry, the simulator and the device.
struct RigContext {
    kv::SurfaceRegistry* registry = nullptr;
    kv::sim::SimServer* server = nullptr;
    kv::sim::DeviceEndpoint device;
    std::string password;  // admin's on the device
    kv::SurfaceId window = 0;
    std::shared_ptr<kv::HeadlessSurface> surface;  // the window's pictures
};

// Another user of the family's library (a live device or a second engine) that must keep
// working when an engine goes away.
class LibraryUser {
public:
    virtual ~LibraryUser() = default;
    // Grows while the user's video runs.
    virtual std::uint64_t Progress() const = 0;
    // The starts of the library the user holds.
    virtual int LibraryStarts() const = 0;
    // Checks that the user is still served (beyond its video), then ends its use.
    virtual void ExpectServedAndEnd() = 0;
};

class PlayRig {
public:
    virtual ~PlayRig() = default;
    // An engine over the rig's library, with its waits scaled down and its file callback
    // handing found records to `found`; not logged in.
    virtual std::unique_ptr<CDlgPlayRemoteTime> NewEngine(kvtest::FoundRecords& found) = 0;
    // The engine's search of a day of a channel: returns once the search ended or, for a
    // family whose library never says so, once `expected` records came and the search was
    // closed; the records so far.
    virtual std::vector<_stRemoteFileInfo> Search(CDlgPlayRemoteTime& engine, kvtest::FoundRecords& found,
                                                  std::int64_t day, int channel, int typeIndex,
                                                  std::size_t expected);
    // The starts of the library that are not yet released, and how many of them the rig
    // itself holds (as the family's library object does at program start).
    virtual int LibraryUsers() const = 0;
    virtual int OwnLibraryUsers() const { return 0; }
    // What the library keeps open; nullopt where the stand-in keeps no count.
    virtual std::optional<int> Sessions() const = 0;
    virtual std::optional<int> OpenTransfers() const { return std::nullopt; }
    virtual std::optional<int> OpenSearches() const { return std::nullopt; }
    // Pictures the library drew of a remote playback; nullopt where the stand-in counts none.
    virtual std::optional<std::uint64_t> FramesPresented(int playHandle) const = 0;
    // The engine's own views; nullopt where the engine has none.
    virtual std::optional<int> SpeedLevel(CDlgPlayRemoteTime&) const { return std::nullopt; }
    virtual std::optional<bool> Downloading(CDlgPlayRemoteTime&) const { return std::nullopt; }
    // The device's first channel as the engine learnt it at login.
    virtual std::optional<std::uint32_t> FirstChannel(CDlgPlayRemoteTime&) const { return std::nullopt; }
    // The backup interface of a family with a device-side backup, null otherwise.
    virtual CVendorPlayRemoteTime* Backup(CDlgPlayRemoteTime&) const { return nullptr; }
    // Hands each backup state the engine reads to `sink`; false where the engine has no sink.
    virtual bool SetBackupSink(CDlgPlayRemoteTime&, std::function<void(int)>) const { return false; }
    // Starts another user of the library, playing channel 1 (into the context's window where
    // the user has one).
    virtual std::unique_ptr<LibraryUser> StartOtherUser(kvtest::FoundRecords& found) = 0;
};

// How an engine answers GetOsdTime while it plays.
enum class OsdTime {
    None,     // 0: the family's library shows no time
    Read,     // 1: the library read the time shown
    Percent,  // the percent played, as the family's library answers
};

// Where a search runs and how its end shows.
enum class SearchKind {
    EngineThread,   // on the engine's thread; Searching() until it ended
    LibraryThread,  // on a thread of the library, which never says it ended; closing the
                    // search waits for that thread
    Synchronous,    // FindFile returns with every record
};

struct PlayFamily {
    std::string name;  // in the test names
    std::uint32_t type = 0;
    std::string device;  // its name in the world
    std::string password;
    std::uint8_t firstChannel = 1;
    // The family's file-type codes of a timer, a manual and a motion recording.
    std::uint16_t timerType = 0, manualType = 0, motionType = 0;
    // The lowest handle the library hands out for a playback or a download.
    int firstHandle = 1;

    // Each engine starts the library and releases it when it goes away; false: the family's
    // library object does, never the engine.
    bool engineStartsLibrary = true;
    // Login opens a session of the engine; false: Login only keeps the address (and answers
    // -1), so a wrong password shows at the search.
    bool sessions = true;
    // What FindFile answers after a refused login.
    int findWithoutLogin = 1;
    // The found records carry the device's file type; false: the type is left out (0).
    bool reportsRecordType = true;
    SearchKind search = SearchKind::EngineThread;
    // The library logs in anew for every search, within FindFile.
    bool loginInSearch = false;
    // PlaybackHandle of a channel that stopped.
    int stoppedHandle = CDlgPlayRemoteTime::kNoHandle;
    bool pauses = true;
    OsdTime osd = OsdTime::None;
    // A seek starts the channel's playback again under a new handle; false: the library moves
    // the running playback, or the family cannot seek.
    bool seekRestarts = false;
    // The file a download into a folder is named "CH01_<start>_<end>" plus this.
    std::string folderFileSuffix = ".h264";
    // What a download target that names a file gets appended.
    std::string namedFileSuffix;
    // The container of the downloaded file, as ffmpeg names it.
    std::string downloadFormat = "h264";
    // A device-side backup of a span, and whether the engine hands each state it reads on.
    bool backup = false;
    bool backupSink = false;

    std::function<std::unique_ptr<PlayRig>(const RigContext&)> makeRig;
};

// GoogleTest names a family by its name.
inline void PrintTo(const PlayFamily& family, std::ostream* os) {
    *os << family.name;
}

// The families of the suite; those of them with a property.
const std::vector<PlayFamily>& PlayFamilies();
std::vector<PlayFamily> PlayFamiliesWhere(const std::function<bool(const PlayFamily&)>& property);

// The device of a family in the suite's world on 127.0.0.1: two channels playing the clip,
// and its recordings, all of the fixed day unless said otherwise:
//   channel 1: timer 08:00 for 20 s, manual 09:00 for 6 s, timer 23:00 the day before for 30 s;
//   channel 2: motion 08:01 for 4 s, timer 10:00 for 30 min.
kv::sim::DeviceConfig WorldDevice(const PlayFamily& family);

}  // namespace playsim
