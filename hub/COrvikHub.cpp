/*
 * Runs the hub that ties the vendor libraries, the device list, the parameter and group files, the
 * recording plans and the worker threads to one view. The constructor starts the maker's library,
 * and OnInitialUpdate starts the rest in a fixed order: the other libraries, the platform login,
 * the parameters, the group file, the job pool, the plans, then the connector, dispatch and event
 * threads. Device callbacks come in through two static functions that recover the hub from their
 * user pointer. Messages go to a queue, and packets go to the pre-record buffer, a per-device
 * counter and the recorders of the plan chains. Cleanup stops every thread before it frees
 * anything, and calls from other threads reach the view by being posted to the GUI thread through
 * a weak link.
 */
#include "hub/COrvikHub.h"

#include <algorithm>
#include <span>
#include <sstream>

#include "device/CDevice.h"
#include "device/DeviceDatFile.h"
#include "device/pltserver/CKlyPltLibrary.h"
#include "hub/CGroupFile.h"
#include "hub/DeviceConnector.h"
#include "hub/DeviceEventThread.h"
#include "hub/RecordMarks.h"
#include "hub/StreamWatch.h"
#include "media/VideoSurface.h"
#include "hub/stores/PlatformAccountFile.h"
#include "hub/stores/SecretBox.h"
#include "media/VideoStream.h"
#include "platform/GuiDispatcher.h"
#include "platform/Log.h"
#include "platform/Text.h"

// The view the hub reports to. Posted calls hold it weakly: once the hub is gone they find
// nothing. The view outlives the hub's threads (it owns the hub), so direct calls need no lock.
struct COrvikHub::ViewLink {
    // Atomic because worker threads read it (CheckPermission, OnDeviceAlarm, posted calls) while
    // the destructor stores null into it.
    std::atomic<IHubView*> view{nullptr};
};

namespace {

// The families whose libraries the initial update starts, in its order (the maker's own is
// started when the hub is built).
constexpr int kLibraryOrder[] = {DEVICE_TYPE_I8, DEVICE_TYPE_XIONGMAI, DEVICE_TYPE_LANGCHI, DEVICE_TYPE_QV,
                                 DEVICE_TYPE_JS};
// The order the libraries are shut down in: these, the platform library, then the rest.
constexpr int kCleanupBeforePlatform[] = {DEVICE_TYPE_KLY, DEVICE_TYPE_QV, DEVICE_TYPE_JS};
// Together the two lists name every type this file creates: KLY in the constructor and the five of
// kLibraryOrder. So each library started here gets its Cleanup call in Cleanup.
constexpr int kCleanupAfterPlatform[] = {DEVICE_TYPE_I8, DEVICE_TYPE_XIONGMAI, DEVICE_TYPE_LANGCHI};
// Devices whose commands run at once; a stalled device holds one of them.
constexpr int kCommandWorkers = 8;

}  // namespace

// These initializers read settings_, not the moved-from parameter, so settings_ must stay declared
// before every member that reads it. A null clock, factory or surface registry in the settings
// falls back to the process-wide instance. The plans' job getter returns null until
// OnInitialUpdate builds jobs_.
COrvikHub::COrvikHub(HubSettings settings, IHubView* view)
    : settings_(std::move(settings)),
      clock_(settings_.clock ? settings_.clock : &kv::Clock::System()),
      factory_(settings_.factory ? settings_.factory : &kv::DeviceFactory::Instance()),
      view_(std::make_shared<ViewLink>()),
      windows_(settings_.surfaces ? *settings_.surfaces : kv::SurfaceRegistry::Instance()),
      plans_(settings_.programFolder, devices_, settings_.recorderFactory, [this] { return jobs_.get(); }),
      dailyLog_(settings_.programFolder, *clock_, devices_, [this] { return CurrentUser().Name(); }),
      commands_([this](int id) { return devices_.FindDeviceGuarded(id); }, kCommandWorkers),
      groupSaver_([this] { SaveGroupFile(); }) {
    // Stored first, so that anything posted from here on can reach the view.
    view_->view.store(view);
    // With vendor libraries off, no library is made here, and OnInitialUpdate skips
    // CreateVendorLibraries as well.
    if (!settings_.vendorLibraries) return;
    std::unique_ptr<CAVLibrary> kly = factory_->CreateLibrary(DEVICE_TYPE_KLY);
    // This is a non-owning pointer into the library object. Moving the unique_ptr into libraries_
    // below does not move that object, so the pointer stays usable until Cleanup.
    klyLibrary_ = kly ? kly->As<kv::ILibraryRelay>() : nullptr;
    if (klyLibrary_) {
        // The hub is the user pointer, and the static callbacks cast it back to the hub.
        klyLibrary_->SetMessageCallback(&DeviceMessageCallback, this);
        klyLibrary_->SetDataCallback(&DeviceDataCallback, this);
    }
    if (kly) {
        // The Init result is only logged; the library is kept whatever it returned.
        kv::LogLine("vendor library %d started (%d)", DEVICE_TYPE_KLY, kly->Init());
        libraries_.emplace_back(DEVICE_TYPE_KLY, std::move(kly));
    }
}

COrvikHub::~COrvikHub() {
    // Cleanup runs here only if nobody called it before. The view is cleared afterwards, so a
    // posted call that runs late finds no view.
    if (!cleanedUp_) Cleanup();
    view_->view.store(nullptr);
}

// Order matters here. The platform library must exist before the group file loads, because its
// devices are given platform_.get(). jobs_ must exist before the dispatcher is started with it.
// recorderFactory is filled in before the plans load, so that the plans can make recorders.
void COrvikHub::OnInitialUpdate() {
    if (settings_.vendorLibraries) CreateVendorLibraries();
    if (settings_.loginType == 0) StartPlatformLibrary();
    LoadSysParam();
    LoadGroupFile();
    jobs_ = std::make_unique<CThreadManage>(settings_.jobWorkers);
    if (settings_.recording) recording_ = settings_.recording(*this);
    // When the settings give no recorder factory, one is made that forwards to the recording
    // object. It holds a raw pointer, which stays valid until the end of Cleanup, after the plans
    // are freed.
    if (recording_ && !settings_.recorderFactory) {
        IHubRecording* recording = recording_.get();
        settings_.recorderFactory = [recording](int deviceId, int channel, const std::string& text) {
            return recording->MakeRecorder(deviceId, channel, text);
        };
    }
    plans_.LoadRecordPlans();
    plans_.LoadAlarmRecordPlans();
    plans_.LoadSnapPlans();
    plans_.LoadContactRecords();
    plans_.LoadTimeSnapPlans();
    connection_.Start();
    StartJobDispatchThread();
    StartDeviceEventThread();
    if (settings_.streamWatch) {
        watch_ = std::make_unique<StreamWatch>(
            *this, settings_.surfaces ? *settings_.surfaces : kv::SurfaceRegistry::Instance());
        watch_->Start();
    }
    if (recording_) recording_->Start();
    // Each pass logs only when the trimmer took an after reading. The amount given back is
    // resident-before minus resident-after, clamped to 0 if resident memory grew: for example 300
    // MiB before and 280 MiB after logs 20.0 MiB. The took count is divided by 1000 for the ms
    // figure.
    if (settings_.heapTrim) {
        heapTrim_ = std::make_unique<kv::PeriodicTimer>(*clock_);
        heapTrim_->Start(settings_.timing.heapTrimPeriod, [this] {
            const kv::HeapTrimmer::Look look = trimmer_.Pass();
            if (!look.after) return;
            constexpr double kMiB = 1048576.0;
            const std::uint64_t before = look.before.anonResident, after = look.after->anonResident;
            kv::LogLine("memory: %.1f MiB in use; the allocator gave back %.1f MiB it held free in %.1f ms "
                        "(resident %.1f -> %.1f MiB)",
                        static_cast<double>(look.before.heapInUse) / kMiB,
                        static_cast<double>(before > after ? before - after : 0) / kMiB,
                        static_cast<double>(look.took.count()) / 1000.0, static_cast<double>(before) / kMiB,
                        static_cast<double>(after) / kMiB);
        });
    }
}

void COrvikHub::CreateVendorLibraries() {
    for (int type : kLibraryOrder) {
        std::unique_ptr<CAVLibrary> library = factory_->CreateLibrary(type);
        // The factory may make nothing for a family, and such a family is skipped without a log
        // line.
        if (!library) continue;
        // A library that fails to start stays: its devices then fail to log in.
        kv::LogLine("vendor library %d started (%d)", type, library->Init());
        libraries_.emplace_back(type, std::move(library));
    }
}

// With no tree (before LoadGroupFile, or after FreeDeviceTree), visit gets null. Otherwise the
// tree's recursive mutex is held for the whole visit, so the tree cannot change under it, and code
// inside visit may take the same lock again.
void COrvikHub::GridLookup::VisitTree(const std::function<void(const _stTreeNodeInfo* root)>& visit) {
    CDeviceTree* tree = hub_.tree_.get();
    if (!tree) {
        visit(nullptr);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(tree->Mutex());
    visit(tree->root.get());
}

CAVLibrary* COrvikHub::Library(int typeCode) {
    // Linear search with the first match winning. The result is null for a family never created,
    // or after Cleanup has reset it.
    for (auto& [type, library] : libraries_)
        if (type == typeCode) return library.get();
    return nullptr;
}

void COrvikHub::StartPlatformLibrary() {
    // An empty key-file setting means the box's default key file.
    kv::SecretBox box(settings_.secretKeyFile.empty() ? kv::SecretBox::DefaultKeyFile()
                                                      : settings_.secretKeyFile);
    const kv::PlatformFileResult file = kv::LoadPlatformData(StorePath("Platform.ini"), platformData_, box);
    // The library is built, given its callbacks and attached to the device list even when the
    // stored record is refused. This keeps LoadGroupFile's platform pointer non-null for login
    // type 0.
    platform_ = std::make_unique<CKlyPltLibrary>(*clock_, settings_.platformTiming);
    platform_->SetMessageCallback(&DeviceMessageCallback, this);
    platform_->SetConfig(&platformData_);
    platform_->SetDeviceList(&devices_);
    if (!file.detail.empty()) {
        // A refused record holds no server to log in to: the platform's devices stay offline.
        const std::string text = file.detail;
        PostToView([text](IHubView& v) { v.ReportStoreProblem(text); });
        return;
    }
    // The login waits up to 10 s for the server, and its answer does not change what the
    // program does next: it runs beside the start-up. The client keeps the settings and logs in
    // again by itself after a loss.
    platformLogin_.Start([this](kv::WorkerThread&) {
        const int result = platform_->Login(&platformData_);
        const bool loggedIn = platform_->IsLoggedIn() != 0;
        kv::LogLine("platform login at %s:%d: %d", platformData_.PlatformIp.data(),
                    platformData_.PlatformPort, result);
        PostToView([result, loggedIn](IHubView& v) { v.PlatformLoginResult(result, loggedIn); });
    });
}

// --- Current user and rights ---

void COrvikHub::SetCurrentUser(const CUserData& user) {
    std::lock_guard<std::mutex> l(userMutex_);
    // The user is copied under the lock, and CurrentUser returns a copy, so callers such as the
    // daily log never hold userMutex_ while they use it.
    currentUser_ = user;
}

CUserData COrvikHub::CurrentUser() const {
    std::lock_guard<std::mutex> l(userMutex_);
    return currentUser_;
}

std::string COrvikHub::Translate(const char* text) const {
    // With no translate hook, the text comes back unchanged.
    return settings_.translate ? settings_.translate(text) : std::string(text);
}

bool COrvikHub::CheckPermission(int bit) {
    // Refusal has three outcomes. A right with no refusal text is refused silently. With a view,
    // the translated text is shown directly on the calling thread. Without a view, the
    // untranslated text is logged.
    if (CurrentUser().HasRight(bit)) return true;
    const char* refusal = kv::RightRefusalText(bit);
    if (!refusal) return false;
    constexpr unsigned kOkExclamation = 0x30;
    const std::string text = Translate(refusal);
    const std::string caption = Translate("tips");
    if (IHubView* view = view_->view.load())
        view->ShowMessage(text, caption, kOkExclamation);
    else
        kv::LogLine("refused: %s", refusal);
    return false;
}

void COrvikHub::SetConfigChannel(int deviceId, int channel, bool maskPageShown) {
    // OnDeviceData reads these three values to decide whether the mask page's video must be
    // repainted.
    configDevice_.store(deviceId);
    configChannel_.store(channel);
    maskPageShown_.store(maskPageShown);
}

// --- System parameters ---

void COrvikHub::LoadSysParam() {
    const std::string path = StorePath("sysparam.dat");
    std::string problem;
    // The parameters start zeroed and are stored whatever the load returned, so a failed load
    // leaves sysParam_ with what the loader put into loaded.
    _stSysParam loaded{};
    const kv::SysParamLoad result = kv::LoadSysParamFile(path, settings_.programFolder, loaded, &problem);
    {
        std::lock_guard<std::mutex> l(sysParamMutex_);
        sysParam_ = loaded;
    }
    // The drive index is mirrored in an atomic, which ChangeSysParam writes into the file in place
    // of the field in sysParam_.
    recordDriveIndex_.store(loaded.recordDriveIndex);
    // The alarm sound is loaded only after a good load. Otherwise a problem is reported only when
    // the loader wrote one.
    if (result == kv::SysParamLoad::kLoaded) {
        const std::string wave = kv::FieldToString(loaded.alarmWavePath.data(), loaded.alarmWavePath.size());
        PostToView([wave](IHubView& v) { v.LoadAlarmWave(wave); });
    } else if (!problem.empty()) {
        PostToView([problem](IHubView& v) { v.ReportStoreProblem(problem); });
    }
}

_stSysParam COrvikHub::SysParam() const {
    std::lock_guard<std::mutex> l(sysParamMutex_);
    return sysParam_;
}

bool COrvikHub::ChangeSysParam(const std::function<void(_stSysParam&)>& change, SysParamWrite write) {
    // A null change just writes the parameters as they stand, unless kLater is given.
    if (change) {
        // Two changes at once each see the other's result.
        std::lock_guard<std::mutex> l(sysParamMutex_);
        change(sysParam_);
    }
    if (write == SysParamWrite::kLater) return true;
    // The file is written outside the parameters' lock, so readers on the recording threads never
    // wait on the disk; saves take turns and each writes the parameters as they stand then, so
    // the last one written holds every change.
    std::lock_guard<std::mutex> saving(sysParamSaveMutex_);
    _stSysParam changed = SysParam();
    changed.recordDriveIndex = static_cast<std::uint8_t>(recordDriveIndex_.load());
    // On a failed write, false is returned but the in-memory change stays, and no alarm sound is
    // posted.
    if (!kv::SaveSysParamFile(StorePath("sysparam.dat"), changed)) return false;
    const std::string wave = kv::FieldToString(changed.alarmWavePath.data(), changed.alarmWavePath.size());
    PostToView([wave](IHubView& v) { v.LoadAlarmWave(wave); });
    return true;
}

// --- Group file, device file ---

std::string COrvikHub::GroupFilePath() const {
    // Plain concatenation: programFolder must already end with a separator.
    return settings_.programFolder + CGroupFile::FileName(settings_.loginType, settings_.userId);
}

void COrvikHub::LoadGroupFile() {
    // Each load replaces the whole tree, with a fresh root area named by the translated text.
    tree_ = std::make_unique<CDeviceTree>();
    tree_->root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, Translate("Monitor area"));
    // Aggregate order follows Targets: factory, devices, windows, platform library, message
    // callback, data callback, user.
    const CGroupFile::Targets targets{
        *factory_, devices_, windows_, platform_.get(), &DeviceMessageCallback, &DeviceDataCallback, this};
    const CGroupFile::LoadResult r = CGroupFile::Load(GroupFilePath(), *tree_, targets);
    // The counter is only ever raised. For example, a counter of 5 with a file whose greatest id
    // is 17 becomes 17, while a counter of 20 stays at 20.
    if (r.greatestDeviceId > deviceIdCounter_.load()) deviceIdCounter_.store(r.greatestDeviceId);
    // An unreadable file is marked as kept, so no later save overwrites it. A malformed one has
    // already been renamed by Load, so saving over its name is allowed.
    if (r.outcome == CGroupFile::Outcome::kUnreadable) groupFileKept_.store(true);
    if (r.outcome == CGroupFile::Outcome::kMalformed || r.outcome == CGroupFile::Outcome::kUnreadable) {
        const std::string text = r.detail;
        PostToView([text](IHubView& v) { v.ReportStoreProblem(text); });
    }
    kv::LogLine("group file %s: %d device(s), %d element(s) left out", GroupFilePath().c_str(), r.devices,
                r.skipped);
}

// The caller holds groupFileMutex_. After FreeDeviceTree, tree_ is null and nothing is written.
void COrvikHub::SaveGroupFileLocked() {
    if (!tree_) return;
    if (groupFileKept_.load()) {
        kv::LogLine("group file %s could not be read at start: it is not overwritten",
                    GroupFilePath().c_str());
        return;
    }
    std::string text;
    {
        // The devices' channel state is read as the hub's threads leave it.
        text = deviceState_.WithDeviceState([this] { return CGroupFile::Serialize(*tree_, windows_); });
    }
    // Write replaces the file atomically per its contract, so a failure leaves the previous file
    // whole.
    if (!CGroupFile::Write(GroupFilePath(), text))
        kv::LogLine("group file %s cannot be written; the previous file stays", GroupFilePath().c_str());
}

void COrvikHub::SaveGroupFile() {
    {
        std::lock_guard<std::mutex> l(groupFileMutex_);
        // The flag is cleared before the save, so a request that arrives during the save sets it
        // again. Trace: A saves while holding the lock, B sets the flag and fails the try-lock,
        // then A finishes, sees the flag and saves once more.
        groupDirty_.store(false);
        SaveGroupFileLocked();
    }
    // A worker's save that found this one running asked for one more.
    while (groupDirty_.load()) {
        // The loop only tries the lock: if another thread now holds it, that thread will see the
        // flag itself.
        std::unique_lock<std::mutex> l(groupFileMutex_, std::try_to_lock);
        if (!l.owns_lock()) return;
        groupDirty_.store(false);
        SaveGroupFileLocked();
    }
}

// Never blocks on the lock, so workers can call it while a save is running; the running save picks
// up the request.
void COrvikHub::TrySaveGroupFile() {
    // The save that holds the lock sees the flag and saves once more when it is done.
    groupDirty_.store(true);
    while (groupDirty_.load()) {
        std::unique_lock<std::mutex> l(groupFileMutex_, std::try_to_lock);
        if (!l.owns_lock()) return;
        groupDirty_.store(false);
        SaveGroupFileLocked();
    }
}

void COrvikHub::RequestGroupFileSave() {
    // groupSaver_ runs SaveGroupFile, as the constructor gives it. Cleanup flushes it while the
    // tree still exists.
    groupSaver_.Request();
}

void COrvikHub::SaveDeviceFile() {
    if (!kv::DeviceDatFile::Save(devices_, StorePath("device.dat")))
        kv::LogLine("device file cannot be written; the previous file stays");
}

void COrvikHub::FreeDeviceTree() {
    // Freed under the save lock, so no save runs on a tree being deleted; later saves find tree_
    // null.
    std::lock_guard<std::mutex> l(groupFileMutex_);
    if (tree_) tree_->DeleteAll();
    tree_.reset();
}

void COrvikHub::ClearDeviceList() {
    // The platform library is detached from the list before the grid windows and the devices are
    // emptied.
    if (platform_) platform_->SetDeviceList(nullptr);
    for (int i = 0; i < CVideoWindowSlots::kWindowCount; ++i)
        windows_.Clear(i);
    devices_.RemoveAll();
}

void COrvikHub::AttachCallbacks(CDevice& device) {
    // These are the same callbacks and user that the group-file load gives to the devices it
    // makes.
    device.SetMessageCallback(&DeviceMessageCallback, this);
    device.SetDataCallback(&DeviceDataCallback, this);
}

// --- Device callbacks ---

int COrvikHub::DeviceMessageCallback(std::uint32_t deviceId, std::uint16_t type, const char* text,
                                     std::uint16_t length, void* user) {
    // A null user drops the message, and the return value is always 0.
    if (user) static_cast<COrvikHub*>(user)->QueueDeviceMessage(deviceId, type, text, length);
    return 0;
}

void COrvikHub::DeviceDataCallback(std::uint32_t deviceId, std::uint8_t channel, std::uint32_t, std::uint32_t,
                                   std::uint8_t* packet, std::uint32_t length, void* user) {
    // The two middle 32-bit arguments are not used.
    if (user) static_cast<COrvikHub*>(user)->OnDeviceData(deviceId, channel, packet, length);
}

void COrvikHub::QueueDeviceMessage(std::uint32_t deviceId, std::uint16_t type, const char* text,
                                   std::uint16_t length) {
    // Once closing_ is set, messages are dropped. Cleanup also closes the queue itself.
    if (closing_.load()) return;
    messages_.Push(deviceId, type, text, length);
}

namespace {

// The first started writer of the channel in a device's chain gets the packet.
template <class Store>
void FeedChain(Store& store, std::uint32_t deviceId, std::uint8_t channel, const std::uint8_t* packet,
               std::uint32_t length) {
    // The store's lock is held through the write, so the chain cannot change while a recorder is
    // being fed. Only the first started recorder for the channel gets the packet.
    std::lock_guard<std::mutex> l(store.Mutex());
    auto* chain = store.ChainLocked(deviceId);
    if (!chain) return;
    for (auto& entry : *chain) {
        if (entry.record.channel != channel || !entry.recorder || !entry.recorder->IsStarted()) continue;
        entry.recorder->Write(packet, length, static_cast<int>(deviceId));
        return;
    }
}

}  // namespace

void COrvikHub::OnDeviceData(std::uint32_t deviceId, std::uint8_t channel, const std::uint8_t* packet,
                             std::uint32_t length) {
    if (closing_.load() || !packet) return;
    {
        // The guard keeps the device alive only within this block. The pre-record buffer is
        // stamped with wall-clock milliseconds since the epoch.
        CDevice::CallbackGuard device = devices_.FindDeviceGuarded(static_cast<int>(deviceId));
        if (device)
            device->PutPreRecordPacket(channel, packet, length,
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           GetClock().WallNow().time_since_epoch())
                                           .count());
    }
    CountPacket(static_cast<int>(deviceId));
    FeedChain(plans_.RecordPlans(), deviceId, channel, packet, length);
    FeedChain(plans_.ManualRecords(), deviceId, channel, packet, length);
    FeedChain(plans_.AlarmRecordPlans(), deviceId, channel, packet, length);
    {
        // Unlike the chains fed above, every started contact link that targets this device and
        // channel gets the packet, not just the first one.
        PlanList<_stDeviceContactRecordInfo>& links = plans_.ContactRecords();
        std::lock_guard<std::mutex> l(links.Mutex());
        for (auto& entry : links.EntriesLocked()) {
            const auto& r = entry.record;
            if (r.targetDeviceId == deviceId && r.targetChannel == channel && entry.recorder &&
                entry.recorder->IsStarted())
                entry.recorder->Write(packet, length, static_cast<int>(deviceId));
        }
    }
    // While the mask page shows this exact device and channel, each packet posts one repaint.
    if (maskPageShown_.load() && configDevice_.load() == static_cast<int>(deviceId) &&
        configChannel_.load() == channel)
        PostToView([](IHubView& v) { v.InvalidateMaskVideo(); });
}

void COrvikHub::CountPacket(int deviceId) {
    {
        // Fast path: known devices are counted under the shared lock. The counter is atomic
        // because several threads may increment it at once, and relaxed order is enough because
        // only the total matters.
        std::shared_lock<std::shared_mutex> l(countersMutex_);
        auto it = packetCounts_.find(deviceId);
        if (it != packetCounts_.end()) {
            it->second->fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    // Another thread may have made the entry between the two locks, so it is checked again before
    // creating one.
    std::unique_lock<std::shared_mutex> l(countersMutex_);
    auto& counter = packetCounts_[deviceId];
    if (!counter) counter = std::make_unique<std::atomic<std::uint64_t>>(0);
    counter->fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t COrvikHub::PacketCount(int deviceId) const {
    std::shared_lock<std::shared_mutex> l(countersMutex_);
    auto it = packetCounts_.find(deviceId);
    // A device that never sent a packet counts 0.
    return it == packetCounts_.end() ? 0 : it->second->load();
}

// --- Threads ---

bool COrvikHub::ConnectionControl::Start() {
    // The connector is made once, on the first Start. The other controls do nothing without it,
    // and Stop then reports success.
    if (!hub_.connector_) hub_.connector_ = std::make_unique<DeviceConnector>(hub_);
    return hub_.connector_->Start();
}

bool COrvikHub::ConnectionControl::Stop() {
    return hub_.connector_ ? hub_.connector_->Stop(hub_.settings_.timing.loginThreadStop) : true;
}

void COrvikHub::ConnectionControl::SetPaused(bool paused) {
    if (hub_.connector_) hub_.connector_->SetPaused(paused);
}

void COrvikHub::ConnectionControl::PauseAndWait() {
    if (hub_.connector_) hub_.connector_->PauseAndWaitIdle();
}

void COrvikHub::ConnectionControl::Wake() {
    if (hub_.connector_) hub_.connector_->Wake();
}

bool COrvikHub::ConnectionControl::FirstRoundDone() const {
    return hub_.connector_ && hub_.connector_->RoundComplete();
}

int COrvikHub::ConnectionControl::RoundsDone() const {
    return hub_.connector_ ? hub_.connector_->Rounds() : 0;
}

bool COrvikHub::StartDeviceEventThread() {
    if (!eventThread_) eventThread_ = std::make_unique<DeviceEventThread>(*this);
    return eventThread_->Start();
}

bool COrvikHub::StopDeviceEventThread() {
    // With no event thread, the queued messages are simply dropped.
    if (!eventThread_) {
        messages_.Clear();
        return true;
    }
    return eventThread_->Stop(settings_.timing.eventThreadStop);
}

bool COrvikHub::StartJobDispatchThread() {
    // Needs jobs_, which OnInitialUpdate builds before calling this.
    return dispatcher_.Start(jobs_.get());
}

bool COrvikHub::StopJobDispatchThread() {
    return dispatcher_.Stop(settings_.timing.dispatchThreadStop);
}

bool COrvikHub::JobsSide::PostRecordBufferFull(CJob* job) {
    return hub_.dispatcher_.PostRecordBufferFull(job);
}

bool COrvikHub::JobsSide::Run(CJob* job) {
    // False for a null job, or when the pool is not yet built or already freed.
    return job && hub_.jobs_ && hub_.jobs_->Run(job, 0);
}

void COrvikHub::JobsSide::Drain(CJob* job) {
    if (hub_.jobs_) hub_.jobs_->Drain(job);
}

// --- Alarms and the daily log ---

void COrvikHub::OnDeviceAlarm(int deviceId, const AlarmInfo& alarm) {
    // Called straight on the calling thread, not posted.
    if (IHubView* view = view_->view.load()) view->OnDeviceAlarm(deviceId, alarm);
}

// --- Timer 1002 ---

void COrvikHub::UpdateRecordMarks() {
    // No marks are set until the connector finishes its first round.
    if (!connection_.FirstRoundDone()) return;
    struct Mark {
        int window;
        RecordMarkKind kind;
        bool on;
    };
    std::vector<Mark> marks;
    const int count = devices_.GetCount();
    for (int i = 0; i < count; ++i) {
        CDevice::CallbackGuard d = devices_.GetAtGuarded(i);
        if (!d) continue;
        deviceState_.WithDeviceState([&] {
            // Channels are capped at kMaxChannels. Each of the three mark kinds that is running
            // yields one mark, lit only when the channel is playing and the kind is shown.
            // Channels in no grid window give none.
            const int channels = std::min(d->Stored().GetChannelCount(), CDevice::kMaxChannels);
            for (int c = 0; c < channels; ++c) {
                const auto states = kv::ChannelRecordMarks(*d, c, recording_.get());
                const bool playing = d->Stored().IsChannelPlaying(c) != 0;
                for (int k = 0; k < 3; ++k) {
                    if (!states[k].running) continue;
                    const int w = windows_.FindChannelWindow(d.get(), c);
                    if (w >= 0)
                        marks.push_back({w, static_cast<RecordMarkKind>(k), playing && states[k].shown});
                }
            }
        });
    }
    if (marks.empty()) return;
    // The marks are collected first and posted as one call, so the view is updated in a single
    // pass.
    PostToView([marks](IHubView& v) {
        for (const auto& m : marks)
            v.SetRecordMark(m.window, m.kind, m.on);
    });
}

// --- Shut-down ---

bool COrvikHub::Cleanup() {
    // Repeat calls return true without doing anything.
    if (cleanedUp_) return true;
    cleanedUp_ = true;
    // Set first, so callbacks arriving during shut-down drop their messages and packets.
    closing_.store(true);
    messages_.Close();
    bool ended = commands_.Shutdown(settings_.timing.loginThreadStop);
    // Each step is written as stop() && ended, so every stop still runs after an earlier one
    // failed; ended && stop() would skip the later stops.
    ended = (recording_ ? recording_->StopThreads() : true) && ended;
    ended = connection_.Stop() && ended;
    if (watch_) ended = watch_->Stop(settings_.timing.loginThreadStop) && ended;
    if (heapTrim_) heapTrim_->Stop();
    ended = StopDeviceEventThread() && ended;
    // The relay's callbacks are detached once the threads that handle its messages have stopped.
    if (klyLibrary_) {
        klyLibrary_->SetMessageCallback(nullptr, nullptr);
        klyLibrary_->SetDataCallback(nullptr, nullptr);
    }
    ended = StopJobDispatchThread() && ended;
    ended = platformLogin_.Stop(settings_.timing.loginThreadStop) && ended;
    if (jobs_ && !jobs_->Shutdown(settings_.timing.jobPoolStop)) ended = false;
    // The last save asked for is written while the tree still exists.
    ended = groupSaver_.Flush(settings_.timing.jobPoolStop) && ended;
    if (!ended) {
        // A thread still running may touch the stores, the devices or the libraries: they stay.
        kv::LogLine(
            "hub shut-down: a thread did not end in time; the stores, devices and libraries are left");
        return false;
    }
    // Reached only when every thread ended, so nothing can still use the stores, devices or
    // libraries freed from here on.
    jobs_.reset();
    plans_.FreeRecordPlans();
    plans_.FreeAlarmRecordPlans();
    plans_.FreeSnapPlans();
    plans_.FreeContactRecords();
    plans_.FreeTimeSnapPlans();
    // The writers freed above have queued their last index rows.
    if (recording_) recording_->Close();
    // The tree goes before the devices, and the devices are logged out before any library is
    // cleaned up.
    FreeDeviceTree();
    // Devices are logged out while their libraries still run.
    ClearDeviceList();
    // Every entry of the family is cleaned up and reset. An entry already reset is skipped, and
    // clear then drops the emptied entries.
    const auto cleanUp = [this](std::span<const int> order) {
        for (int type : order)
            for (auto& [t, library] : libraries_) {
                if (t != type || !library) continue;
                library->Cleanup();
                library.reset();
            }
    };
    cleanUp(kCleanupBeforePlatform);
    if (platform_) {
        platform_->Cleanup();
        platform_.reset();
    }
    cleanUp(kCleanupAfterPlatform);
    libraries_.clear();
    klyLibrary_ = nullptr;
    recording_.reset();
    kv::LogLine("hub shut down");
    return true;
}

// --- View and state ---

void COrvikHub::PostToView(std::function<void(IHubView&)> call) {
    // The call runs later on the GUI thread. If the hub is gone the weak link fails, and if the
    // view was cleared the call is skipped.
    std::weak_ptr<ViewLink> link = view_;
    kv::PostToGui([link, call = std::move(call)] {
        auto l = link.lock();
        if (IHubView* view = l ? l->view.load() : nullptr) call(*view);
    });
}

// One "key value" line per fact, for example "device 3 type 1 status 2 login 1 playing 4 keyed 3
// packets 1200 name Gate". Here keyed counts the playing channels whose ring holds a key frame,
// and packets adds the hub's count to those the device kept.
std::string COrvikHub::DescribeState() {
    std::ostringstream out;
    out << "closing " << (closing_.load() ? 1 : 0) << "\n";
    out << "round-done " << (connection_.FirstRoundDone() ? 1 : 0) << "\n";
    out << "device-id-counter " << deviceIdCounter_.load() << "\n";
    out << "queued-messages " << messages_.Size() << "\n";
    out << "video-streams " << kv::VideoStream::Alive() << "\n";
    const int count = devices_.GetCount();
    for (int i = 0; i < count; ++i) {
        CDevice::CallbackGuard d = devices_.GetAtGuarded(i);
        if (!d) continue;
        int playing = 0;
        int keyed = 0;
        deviceState_.WithDeviceState([&] {
            const int channels = std::min(d->Stored().GetChannelCount(), CDevice::kMaxChannels);
            for (int c = 0; c < channels; ++c) {
                if (!d->Stored().IsChannelPlaying(c)) continue;
                ++playing;
                if (d->Ring().HoldsKeyFrame(c)) ++keyed;
            }
        });
        out << "device " << d->GetDeviceId() << " type " << d->GetDeviceType() << " status " << d->GetStatus()
            << " login " << d->IsLoggedIn() << " playing " << playing << " keyed " << keyed << " packets "
            << PacketCount(d->GetDeviceId()) + d->KeptStreamPackets() << " name " << d->Stored().GetName()
            << "\n";
    }
    if (watch_) {
        for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w) {
            // Only windows whose watch status is not empty are listed.
            const kv::CellStatus status = watch_->Status(w);
            if (status != kv::CellStatus::kEmpty)
                out << "window " << w << " status " << kv::CellStatusWord(status) << "\n";
        }
        // Streams moved out of the grid, with what the watch decides for them there and the
        // pictures their surface got so far; the holders that share one show the same stream.
        kv::SurfaceRegistry& surfaces = settings_.surfaces ? *settings_.surfaces : kv::SurfaceRegistry::Instance();
        std::vector<StreamHolder> holders = windows_.Holders();
        const std::vector<StreamHolder> sharers = windows_.Sharers();
        holders.insert(holders.end(), sharers.begin(), sharers.end());
        for (const StreamHolder& h : holders) {
            // A holder whose surface is not registered reports 0 pictures.
            const std::shared_ptr<kv::VideoSurface> surface = surfaces.Find(h.surface);
            out << "holder device " << h.deviceId << " channel " << h.channel << " status "
                << kv::CellStatusWord(watch_->HolderStatus(h.deviceId, h.channel)) << " pictures "
                << (surface ? surface->Arrivals() : 0) << " by " << h.name << "\n";
        }
        out << "stream-losses " << watch_->Losses() << " stream-restarts " << watch_->Restarts() << "\n";
    }
    return out.str();
}
