#pragma once
// The hub of the monitoring program below the screen: everything the hub view owns that is not
// a window. It holds the device list and the vendor libraries, restores the devices from the
// group file, keeps them logged in (device connection thread), turns their messages into state
// changes (device event thread), feeds their packets into the pre-record rings and the running
// recordings, hands full recording buffers to the job pool, keeps the system parameters and the
// plan stores, writes the daily log entries of devices and operators, checks rights, and stops
// all of it in order at shut-down. The view holds one hub and shows it (IHubView).
//
// Threads: the GUI thread calls the operations below unless they say otherwise. Device
// callbacks arrive on vendor threads and only queue messages or copy packets. Device state that
// the hub's threads change (status, playing flags, stream kinds, versions) is changed under the
// device-event lock, which is held only to change or copy such state (no device call or file
// write under it) and only through WithDeviceState: the lock itself is never handed out. Nothing
// holds the device list's lock across a network call. Locks that nest are taken in this order:
// group-file lock, device-event lock, tree lock. The system parameters are read as a copy and
// changed through ChangeSysParam, under their own lock.
//
// Consumers get narrow parts rather than the whole hub or a whole subsystem: the lookups of
// devices, grid windows and tree (Lookup()), the device commands (Commands()), the settings they
// read (Profile()), the plan stores (Plans()), the connection thread's control (Connection()),
// the daily log (DailyLog()). Only the view's wiring and the hub's own threads take the
// subsystems themselves (Wiring()).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "alarm/CDailyLog.h"
#include "device/CAVLibrary.h"
#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "device/pltserver/CPlatformData.h"
#include "device/pltserver/PltTiming.h"
#include "hub/CDeviceTree.h"
#include "hub/CVideoWindowSlots.h"
#include "hub/DeviceCommandQueue.h"
#include "hub/DeviceMessageQueue.h"
#include "hub/DeviceState.h"
#include "hub/GroupFileSaver.h"
#include "hub/HubDailyLog.h"
#include "hub/HubPlans.h"
#include "hub/HubTiming.h"
#include "hub/IConnectionControl.h"
#include "hub/IGridLookup.h"
#include "hub/IHubJobs.h"
#include "hub/IHubRecording.h"
#include "hub/IHubView.h"
#include "hub/jobs/CThreadManage.h"
#include "hub/jobs/JobDispatcher.h"
#include "hub/jobs/RecorderJob.h"
#include "hub/stores/CUserData.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"
#include "hub/stores/SysParam.h"
#include "media/SurfaceRegistry.h"
#include "platform/Clock.h"
#include "platform/HeapTrim.h"
#include "platform/PeriodicTimer.h"
#include "platform/WorkerThread.h"

class CKlyPltLibrary;
class DeviceConnector;
class DeviceEventThread;
class StreamWatch;

namespace kv {
// What the consumers read of the hub's settings: fixed for the hub's life.
struct HubProfile {
    std::string programFolder;     // with its trailing '/'
    int loginType = 1;             // [Login] LoginType: 0 platform login, else local users
    std::string userId = "admin";  // [Login] UserID at start-up (names the platform group file)
    HubTiming timing;
    RecorderFactory recorderFactory;  // makes the plan stores' writers; empty: the recording's
};
}  // namespace kv

struct HubSettings : kv::HubProfile {
    kv::PltTiming platformTiming;          // the platform client's waits (platform login type)
    kv::Clock* clock = nullptr;            // null: the system clock
    kv::DeviceFactory* factory = nullptr;  // null: the program's family table
    HubRecordingFactory recording;         // the recording subsystem; empty: nothing is recorded
    int jobWorkers = 5;
    bool vendorLibraries = true;  // create and start the vendor libraries of the families
    std::string secretKeyFile;    // sealed secrets ("Platform.ini"); empty: the user's key file
    bool streamWatch = false;     // watch the grid's streams (StreamWatch): the program's hub does
    kv::SurfaceRegistry* surfaces = nullptr;  // where the grid's cells draw; null: the program's
    bool heapTrim = false;  // give the allocator's free memory back now and then: the program's hub does
    // The operator's language table, handed in by the view: the hub core links no part of the
    // controls library. Empty: texts as they stand. Called on the hub's threads.
    std::function<std::string(const char*)> translate;
};

// The hub's subsystems themselves, for the one place that wires them to the windows: the view
// makes its hosts from them (the device tree, the grid and the polling rounds work on the lists
// themselves), and the hub's own threads work on them. Every other consumer gets a narrow part.
struct HubWiring {
    CDeviceList& devices;
    CVideoWindowSlots& windows;
    kv::DeviceCommandQueue& commands;
    CDeviceTree* tree;   // null before the group file's load and after the shut-down
    StreamWatch* watch;  // null unless the settings ask for one (after the initial update)
};

class COrvikHub {
public:
    static constexpr int kFirstDeviceIdCounter = 1234;

    // The construction steps of the view that are not windows: the maker's library is created,
    // given the hub's callbacks and started.
    explicit COrvikHub(HubSettings settings, IHubView* view = nullptr);
    // Runs Cleanup when it has not run.
    ~COrvikHub();
    COrvikHub(const COrvikHub&) = delete;
    COrvikHub& operator=(const COrvikHub&) = delete;

    // The initial update of the view without its windows, in its order: the other vendor
    // libraries, the platform library and login (platform login type only), the system
    // parameters, the group file with its devices, the job pool, the plan stores, then the
    // device connection, job dispatch and device event threads.
    void OnInitialUpdate();

    // --- The hub's parts ---
    // The subsystems themselves: for the view's wiring and the hub's own threads only.
    HubWiring Wiring() { return {devices_, windows_, commands_, tree_.get(), watch_.get()}; }
    // The listed devices, the grid's windows and the operator's tree, to look up (any thread).
    kv::IGridLookup& Lookup() { return lookup_; }
    // The program folder, the login type, the hub's waits and the writers' maker.
    const kv::HubProfile& Profile() const { return settings_; }
    kv::Clock& GetClock() { return *clock_; }
    // The text in the operator's language (HubSettings::translate).
    std::string Translate(const char* text) const;
    // The family table the hub makes its devices and libraries from.
    kv::DeviceFactory& Families() const { return *factory_; }
    CKlyPltLibrary* PlatformLibrary() { return platform_.get(); }
    CAVLibrary* Library(int typeCode);
    // The job pool (the recording core, recorders).
    IHubJobs& Jobs() { return jobsSide_; }
    // The recording subsystem, null without one (or before the initial update).
    IHubRecording* Recording() { return recording_.get(); }
    // Runs `work` under the device-event lock and returns what it returns. The work only changes
    // or copies device state: no device call, wait or file write.
    template <class Fn>
    auto WithDeviceState(Fn&& work) -> std::invoke_result_t<Fn&> {
        return deviceState_.WithDeviceState(std::forward<Fn>(work));
    }
    DeviceMessageQueue& Messages() { return messages_; }
    // The GUI's path to the devices: commands run on the queue's workers, results come back
    // through the GUI dispatcher.
    kv::IDeviceCommands& Commands() { return commands_; }
    // The plan stores (the recording and alarm pages, the recording core, manual recordings).
    HubPlans& Plans() { return plans_; }
    // The device connection thread's pause, wake and rounds (the device tree, tests).
    IConnectionControl& Connection() { return connection_; }
    // The daily log entries of devices and the operator.
    HubDailyLog& DailyLog() { return dailyLog_; }

    // --- Current user and rights ---
    void SetCurrentUser(const CUserData& user);
    CUserData CurrentUser() const;
    // True when the current user has the right. Otherwise shows the right's refusal text (bits 0
    // to 10, caption "tips") and returns false.
    bool CheckPermission(int bit);

    // --- Switches ---
    bool Closing() const { return closing_.load(); }
    bool PollingRunning() const { return pollingRunning_.load(); }
    void SetPollingRunning(bool on) { pollingRunning_.store(on); }
    // The configuration device and channel, and whether the mask page shows them.
    void SetConfigChannel(int deviceId, int channel, bool maskPageShown);

    // --- Device ids ---
    // The id of a device added now: the counter plus one.
    int NextDeviceId() { return ++deviceIdCounter_; }

    // --- System parameters ---
    void LoadSysParam();
    // A copy of the parameters as they stand; any thread.
    _stSysParam SysParam() const;
    // kLater: an edit the settings window saves when the operator confirms it.
    enum class SysParamWrite { kSave, kLater };
    // The one way to change them: `change` runs on them under their lock, then (kSave) they are
    // saved with the record drive in use (RecordDriveIndex) and the view reloads the alarm
    // sound, as after every change. An empty change saves them as they stand. False when the
    // file could not be written (the change stays in use). The change must not call back into
    // the hub's parameters (their lock is held).
    bool ChangeSysParam(const std::function<void(_stSysParam&)>& change,
                        SysParamWrite write = SysParamWrite::kSave);
    // The record drive in use, an index into the parameters' drive letters. Recording threads
    // change it while the GUI saves the parameters, so it lives here and not in SysParam().
    int RecordDriveIndex() const { return recordDriveIndex_.load(); }
    void SetRecordDriveIndex(int index) { recordDriveIndex_.store(index); }

    // --- Group file, device file ---
    void LoadGroupFile();
    // Writes the whole tree; waits while another save runs.
    void SaveGroupFile();
    // Worker threads: when another save runs it is asked to save once more instead.
    void TrySaveGroupFile();
    // The GUI thread: the save runs on the saver's thread; asks made while one runs become one
    // more save after it.
    void RequestGroupFileSave();
    void SaveDeviceFile();
    // Gives a device the hub's message and data callbacks.
    void AttachCallbacks(CDevice& device);

    // --- Device callbacks (vendor threads) ---
    void QueueDeviceMessage(std::uint32_t deviceId, std::uint16_t type, const char* text,
                            std::uint16_t length);
    void OnDeviceData(std::uint32_t deviceId, std::uint8_t channel, const std::uint8_t* packet,
                      std::uint32_t length);
    // Packets the data callback took for the device since start.
    std::uint64_t PacketCount(int deviceId) const;

    // The alarm reaction (device event thread): the view's, when there is a view.
    void OnDeviceAlarm(int deviceId, const AlarmInfo& alarm);

    // --- Timer 1002: recording indicators ---
    // Sets each running recording's indicator on the window that shows the channel, on while
    // the channel plays and off while it does not; nothing before the first login round ended.
    void UpdateRecordMarks();

    // --- Shut-down ---
    // Stops the threads in order, frees the stores, logs out and frees the devices, shuts down
    // the vendor libraries. The closing switch is set first, so the device callbacks drop
    // everything from then on. False when a thread did not end in time: what it may still touch
    // was not freed, and the process must end without running destructors.
    bool Cleanup();

    // Posts a call of the view to the GUI thread (dropped once the hub is gone).
    void PostToView(std::function<void(IHubView&)> call);
    // A one-line-per-item description of the hub's state, for the control socket and tests.
    std::string DescribeState();

private:
    struct ViewLink;
    // The connection thread's control as the device tree sees it: nothing before the thread
    // is made.
    class ConnectionControl : public IConnectionControl {
    public:
        explicit ConnectionControl(COrvikHub& hub) : hub_(hub) {}
        void SetPaused(bool paused) override;
        void PauseAndWait() override;
        void Wake() override;
        bool Start() override;
        bool Stop() override;
        bool FirstRoundDone() const override;
        int RoundsDone() const override;
        void EnableReopenAfterReconnect() override { reopen_.store(true); }
        bool ReopenAfterReconnect() const override { return reopen_.load(); }

    private:
        COrvikHub& hub_;
        std::atomic<bool> reopen_{false};
    };
    // The lookups of the devices, the grid's windows and the tree.
    class GridLookup : public kv::IGridLookup {
    public:
        explicit GridLookup(COrvikHub& hub) : hub_(hub) {}
        CDevice::CallbackGuard FindDeviceGuarded(int id) override {
            return hub_.devices_.FindDeviceGuarded(id);
        }
        CDevice::CallbackGuard FindByDevNumIdGuarded(const char* text) override {
            return hub_.devices_.FindByDevNumIdGuarded(text);
        }
        CDevice::CallbackGuard GuardListed(const CDevice* device) override {
            return hub_.devices_.GuardListed(device);
        }
        void ForEachDevice(const std::function<void(CDevice&)>& visit) override {
            hub_.devices_.ForEachDevice(visit);
        }
        _stVideoWindowInfo WindowSlot(int window) const override { return hub_.windows_.Get(window); }
        int ChannelWindow(const CDevice* device, int channel) const override {
            return hub_.windows_.FindChannelWindow(device, channel);
        }
        std::optional<StreamHolder> StreamHolderOf(int deviceId, int channel) const override {
            return hub_.windows_.Holder(deviceId, channel);
        }
        bool ShowTitle() const override { return hub_.windows_.ShowTitle(); }
        void VisitTree(const std::function<void(const _stTreeNodeInfo* root)>& visit) override;

    private:
        COrvikHub& hub_;
    };
    class JobsSide : public IHubJobs {
    public:
        explicit JobsSide(COrvikHub& hub) : hub_(hub) {}
        bool Run(CJob* job) override;
        bool PostRecordBufferFull(CJob* job) override;
        void Drain(CJob* job) override;

    private:
        COrvikHub& hub_;
    };

    static int DeviceMessageCallback(std::uint32_t deviceId, std::uint16_t type, const char* text,
                                     std::uint16_t length, void* user);
    static void DeviceDataCallback(std::uint32_t deviceId, std::uint8_t channel, std::uint32_t kind,
                                   std::uint32_t extra, std::uint8_t* packet, std::uint32_t length,
                                   void* user);
    // "group.dat", or for the platform login type the start-up UserID followed by "group.dat"
    // (path separators and leading dots in the id are replaced by '_').
    std::string GroupFilePath() const;
    void FreeDeviceTree();
    void ClearDeviceList();
    bool StartDeviceEventThread();
    bool StopDeviceEventThread();
    bool StartJobDispatchThread();
    bool StopJobDispatchThread();
    bool SaveSysParamLocked(const _stSysParam& params);
    std::string StorePath(const char* file) const { return settings_.programFolder + file; }
    void CreateVendorLibraries();
    void StartPlatformLibrary();
    void CountPacket(int deviceId);
    void SaveGroupFileLocked();

    HubSettings settings_;
    kv::Clock* clock_;
    kv::DeviceFactory* factory_;
    std::shared_ptr<ViewLink> view_;

    std::atomic<bool> closing_{false};
    std::atomic<bool> pollingRunning_{false};
    std::atomic<int> deviceIdCounter_{kFirstDeviceIdCounter};
    std::atomic<int> configDevice_{-1};
    std::atomic<int> configChannel_{-1};
    std::atomic<bool> maskPageShown_{false};

    mutable std::mutex userMutex_;
    CUserData currentUser_;

    // Vendor libraries in creation order; the devices below use them, so they go last.
    std::vector<std::pair<int, std::unique_ptr<CAVLibrary>>> libraries_;
    kv::ILibraryRelay* klyLibrary_ = nullptr;
    CPlatformData platformData_;
    std::unique_ptr<CKlyPltLibrary> platform_;
    kv::WorkerThread platformLogin_{"platform login"};

    CDeviceList devices_;
    kv::DeviceStateLock deviceState_;
    CVideoWindowSlots windows_;
    std::unique_ptr<CDeviceTree> tree_;
    // The parameters are read by the recording threads while the GUI changes them.
    mutable std::mutex sysParamMutex_;
    std::mutex sysParamSaveMutex_;  // taken before sysParamMutex_, never inside it
    _stSysParam sysParam_{};
    std::atomic<int> recordDriveIndex_{0};

    std::mutex groupFileMutex_;
    std::atomic<bool> groupDirty_{false};
    // A group file that exists but could not be read is never overwritten.
    std::atomic<bool> groupFileKept_{false};

    HubPlans plans_;

    DeviceMessageQueue messages_;
    std::unique_ptr<DeviceConnector> connector_;
    ConnectionControl connection_{*this};
    std::unique_ptr<DeviceEventThread> eventThread_;
    std::unique_ptr<StreamWatch> watch_;
    kv::HeapTrimmer trimmer_;  // its timer's thread only
    std::unique_ptr<kv::PeriodicTimer> heapTrim_;
    std::unique_ptr<CThreadManage> jobs_;
    JobDispatcher dispatcher_;
    JobsSide jobsSide_{*this};
    GridLookup lookup_{*this};

    HubDailyLog dailyLog_;
    mutable std::shared_mutex countersMutex_;
    std::map<int, std::unique_ptr<std::atomic<std::uint64_t>>> packetCounts_;

    std::unique_ptr<IHubRecording> recording_;
    bool cleanedUp_ = false;

    // Last, so they end before what their work touches.
    kv::DeviceCommandQueue commands_;
    kv::GroupFileSaver groupSaver_;
};
