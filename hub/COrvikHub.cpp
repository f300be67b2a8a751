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
    std::atomic<IHubView*> view{nullptr};
};

namespace {

// The families whose libraries the initial update starts, in its order (the maker's own is
// started when the hub is built).
constexpr int kLibraryOrder[] = {DEVICE_TYPE_I8, DEVICE_TYPE_XIONGMAI, DEVICE_TYPE_LANGCHI, DEVICE_TYPE_QV,
                                 DEVICE_TYPE_JS};
// The order the libraries are shut down in: these, the platform library, then the rest.
constexpr int kCleanupBeforePlatform[] = {DEVICE_TYPE_KLY, DEVICE_TYPE_QV, DEVICE_TYPE_JS};
constexpr int kCleanupAfterPlatform[] = {DEVICE_TYPE_I8, DEVICE_TYPE_XIONGMAI, DEVICE_TYPE_LANGCHI};
// Devices whose commands run at once; a stalled device holds one of them.
constexpr int kCommandWorkers = 8;

}  // namespace

COrvikHub::COrvikHub(HubSettings settings, IHubView* view)
    : settings_(std::move(settings)),
      clock_(settings_.clock ? settings_.clock : &kv::Clock::System()),
      factory_(settings_.factory ? settings_.factory : &kv::DeviceFactory::Instance()),
      view_(std::make_shared<ViewLink>()),
      dailyLog_(settings_.programFolder, *clock_),
      commands_([this](int id) { return devices_.FindDeviceGuarded(id); }, kCommandWorkers),
      groupSaver_([this] { SaveGroupFile(); }) {
    view_->view.store(view);
    if (!settings_.vendorLibraries) return;
    std::unique_ptr<CAVLibrary> kly = factory_->CreateLibrary(DEVICE_TYPE_KLY);
    klyLibrary_ = kly ? kly->As<kv::ILibraryRelay>() : nullptr;
    if (klyLibrary_) {
        klyLibrary_->SetMessageCallback(&DeviceMessageCallback, this);
        klyLibrary_->SetDataCallback(&DeviceDataCallback, this);
    }
    if (kly) {
        kv::LogLine("vendor library %d started (%d)", DEVICE_TYPE_KLY, kly->Init());
        libraries_.emplace_back(DEVICE_TYPE_KLY, std::move(kly));
    }
}

COrvikHub::~COrvikHub() {
    if (!cleanedUp_) Cleanup();
    view_->view.store(nullptr);
}

void COrvikHub::OnInitialUpdate() {
    if (settings_.vendorLibraries) CreateVendorLibraries();
    if (settings_.loginType == 0) StartPlatformLibrary();
    LoadSysParam();
    LoadGroupFile();
    jobs_ = std::make_unique<CThreadManage>(settings_.jobWorkers);
    if (settings_.recording) recording_ = settings_.recording(*this);
    if (recording_ && !settings_.recorderFactory) {
        IHubRecording* recording = recording_.get();
        settings_.recorderFactory = [recording](int deviceId, int channel, const std::string& text) {
            return recording->MakeRecorder(deviceId, channel, text);
        };
    }
    LoadRecordPlans();
    LoadAlarmRecordPlans();
    LoadSnapPlans();
    LoadContactRecords();
    LoadTimeSnapPlans();
    StartAutoLoginThread();
    StartJobDispatchThread();
    StartDeviceEventThread();
    if (settings_.streamWatch) {
        watch_ = std::make_unique<StreamWatch>(
            *this, settings_.surfaces ? *settings_.surfaces : kv::SurfaceRegistry::Instance());
        watch_->Start();
    }
    if (recording_) recording_->Start();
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
        if (!library) continue;
        // A library that fails to start stays: its devices then fail to log in.
        kv::LogLine("vendor library %d started (%d)", type, library->Init());
        libraries_.emplace_back(type, std::move(library));
    }
}

CAVLibrary* COrvikHub::Library(int typeCode) {
    for (auto& [type, library] : libraries_)
        if (type == typeCode) return library.get();
    return nullptr;
}

void COrvikHub::StartPlatformLibrary() {
    kv::SecretBox box(settings_.secretKeyFile.empty() ? kv::SecretBox::DefaultKeyFile()
                                                      : settings_.secretKeyFile);
    const kv::PlatformFileResult file = kv::LoadPlatformData(StorePath("Platform.ini"), platformData_, box);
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
    currentUser_ = user;
}

CUserData COrvikHub::CurrentUser() const {
    std::lock_guard<std::mutex> l(userMutex_);
    return currentUser_;
}

std::string COrvikHub::Translate(const char* text) const {
    return settings_.translate ? settings_.translate(text) : std::string(text);
}

bool COrvikHub::CheckPermission(int bit) {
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

void COrvikHub::EnableReopenAfterReconnect(int) {
    reopen_.store(true);
}

void COrvikHub::SetConfigChannel(int deviceId, int channel, bool maskPageShown) {
    configDevice_.store(deviceId);
    configChannel_.store(channel);
    maskPageShown_.store(maskPageShown);
}

// --- System parameters ---

void COrvikHub::LoadSysParam() {
    const std::string path = StorePath("sysparam.dat");
    std::string problem;
    const kv::SysParamLoad result = kv::LoadSysParamFile(path, settings_.programFolder, sysParam_, &problem);
    recordDriveIndex_.store(sysParam_.recordDriveIndex);
    if (result == kv::SysParamLoad::kLoaded) {
        const std::string wave =
            kv::FieldToString(sysParam_.alarmWavePath.data(), sysParam_.alarmWavePath.size());
        PostToView([wave](IHubView& v) { v.LoadAlarmWave(wave); });
    } else if (!problem.empty()) {
        PostToView([problem](IHubView& v) { v.ReportStoreProblem(problem); });
    }
}

bool COrvikHub::SaveSysParam() {
    _stSysParam saved = sysParam_;
    saved.recordDriveIndex = static_cast<std::uint8_t>(recordDriveIndex_.load());
    if (!kv::SaveSysParamFile(StorePath("sysparam.dat"), saved)) return false;
    const std::string wave =
        kv::FieldToString(sysParam_.alarmWavePath.data(), sysParam_.alarmWavePath.size());
    PostToView([wave](IHubView& v) { v.LoadAlarmWave(wave); });
    return true;
}

// --- Group file, device file ---

std::string COrvikHub::GroupFilePath() const {
    return settings_.programFolder + CGroupFile::FileName(settings_.loginType, settings_.userId);
}

void COrvikHub::LoadGroupFile() {
    tree_ = std::make_unique<CDeviceTree>();
    tree_->root = std::make_unique<_stTreeNodeInfo>(TREE_NODE_AREA, Translate("Monitor area"));
    const CGroupFile::Targets targets{
        *factory_, devices_, windows_, platform_.get(), &DeviceMessageCallback, &DeviceDataCallback, this};
    const CGroupFile::LoadResult r = CGroupFile::Load(GroupFilePath(), *tree_, targets);
    if (r.greatestDeviceId > deviceIdCounter_.load()) deviceIdCounter_.store(r.greatestDeviceId);
    if (r.outcome == CGroupFile::Outcome::kUnreadable) groupFileKept_.store(true);
    if (r.outcome == CGroupFile::Outcome::kMalformed || r.outcome == CGroupFile::Outcome::kUnreadable) {
        const std::string text = r.detail;
        PostToView([text](IHubView& v) { v.ReportStoreProblem(text); });
    }
    kv::LogLine("group file %s: %d device(s), %d element(s) left out", GroupFilePath().c_str(), r.devices,
                r.skipped);
}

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
        std::lock_guard<std::mutex> l(deviceEventLock_);
        text = CGroupFile::Serialize(*tree_, windows_);
    }
    if (!CGroupFile::Write(GroupFilePath(), text))
        kv::LogLine("group file %s cannot be written; the previous file stays", GroupFilePath().c_str());
}

void COrvikHub::SaveGroupFile() {
    {
        std::lock_guard<std::mutex> l(groupFileMutex_);
        groupDirty_.store(false);
        SaveGroupFileLocked();
    }
    // A worker's save that found this one running asked for one more.
    while (groupDirty_.load()) {
        std::unique_lock<std::mutex> l(groupFileMutex_, std::try_to_lock);
        if (!l.owns_lock()) return;
        groupDirty_.store(false);
        SaveGroupFileLocked();
    }
}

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
    groupSaver_.Request();
}

void COrvikHub::SaveDeviceFile() {
    if (!kv::DeviceDatFile::Save(devices_, StorePath("device.dat")))
        kv::LogLine("device file cannot be written; the previous file stays");
}

void COrvikHub::FreeDeviceTree() {
    std::lock_guard<std::mutex> l(groupFileMutex_);
    if (tree_) tree_->DeleteAll();
    tree_.reset();
}

void COrvikHub::ClearDeviceList() {
    if (platform_) platform_->SetDeviceList(nullptr);
    for (int i = 0; i < CVideoWindowSlots::kWindowCount; ++i)
        windows_.Clear(i);
    devices_.RemoveAll();
}

void COrvikHub::AttachCallbacks(CDevice& device) {
    device.SetMessageCallback(&DeviceMessageCallback, this);
    device.SetDataCallback(&DeviceDataCallback, this);
}

// --- Device callbacks ---

int COrvikHub::DeviceMessageCallback(std::uint32_t deviceId, std::uint16_t type, const char* text,
                                     std::uint16_t length, void* user) {
    if (user) static_cast<COrvikHub*>(user)->QueueDeviceMessage(deviceId, type, text, length);
    return 0;
}

void COrvikHub::DeviceDataCallback(std::uint32_t deviceId, std::uint8_t channel, std::uint32_t, std::uint32_t,
                                   std::uint8_t* packet, std::uint32_t length, void* user) {
    if (user) static_cast<COrvikHub*>(user)->OnDeviceData(deviceId, channel, packet, length);
}

void COrvikHub::QueueDeviceMessage(std::uint32_t deviceId, std::uint16_t type, const char* text,
                                   std::uint16_t length) {
    if (closing_.load()) return;
    messages_.Push(deviceId, type, text, length);
}

namespace {

// The first started writer of the channel in a device's chain gets the packet.
template <class Store>
void FeedChain(Store& store, std::uint32_t deviceId, std::uint8_t channel, const std::uint8_t* packet,
               std::uint32_t length) {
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
        CDevice::CallbackGuard device = devices_.FindDeviceGuarded(static_cast<int>(deviceId));
        if (device)
            device->PutPreRecordPacket(channel, packet, length,
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           GetClock().WallNow().time_since_epoch())
                                           .count());
    }
    CountPacket(static_cast<int>(deviceId));
    FeedChain(recordPlans_, deviceId, channel, packet, length);
    FeedChain(manualRecords_, deviceId, channel, packet, length);
    FeedChain(alarmRecordPlans_, deviceId, channel, packet, length);
    {
        std::lock_guard<std::mutex> l(contactRecords_.Mutex());
        for (auto& entry : contactRecords_.EntriesLocked()) {
            const auto& r = entry.record;
            if (r.targetDeviceId == deviceId && r.targetChannel == channel && entry.recorder &&
                entry.recorder->IsStarted())
                entry.recorder->Write(packet, length, static_cast<int>(deviceId));
        }
    }
    if (maskPageShown_.load() && configDevice_.load() == static_cast<int>(deviceId) &&
        configChannel_.load() == channel)
        PostToView([](IHubView& v) { v.InvalidateMaskVideo(); });
}

void COrvikHub::CountPacket(int deviceId) {
    {
        std::shared_lock<std::shared_mutex> l(countersMutex_);
        auto it = packetCounts_.find(deviceId);
        if (it != packetCounts_.end()) {
            it->second->fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    std::unique_lock<std::shared_mutex> l(countersMutex_);
    auto& counter = packetCounts_[deviceId];
    if (!counter) counter = std::make_unique<std::atomic<std::uint64_t>>(0);
    counter->fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t COrvikHub::PacketCount(int deviceId) const {
    std::shared_lock<std::shared_mutex> l(countersMutex_);
    auto it = packetCounts_.find(deviceId);
    return it == packetCounts_.end() ? 0 : it->second->load();
}

// --- Threads ---

bool COrvikHub::StartAutoLoginThread() {
    if (!connector_) connector_ = std::make_unique<DeviceConnector>(*this);
    return connector_->Start();
}

bool COrvikHub::StopAutoLoginThread() {
    return connector_ ? connector_->Stop(settings_.timing.loginThreadStop) : true;
}

void COrvikHub::SetConnectionPaused(bool paused) {
    if (connector_) connector_->SetPaused(paused);
}

void COrvikHub::PauseConnectionAndWait() {
    if (connector_) connector_->PauseAndWaitIdle();
}

void COrvikHub::WakeConnectionThread() {
    if (connector_) connector_->Wake();
}

bool COrvikHub::FirstLoginRoundDone() const {
    return connector_ && connector_->RoundComplete();
}

int COrvikHub::LoginRoundsDone() const {
    return connector_ ? connector_->Rounds() : 0;
}

bool COrvikHub::StartDeviceEventThread() {
    if (!eventThread_) eventThread_ = std::make_unique<DeviceEventThread>(*this);
    return eventThread_->Start();
}

bool COrvikHub::StopDeviceEventThread() {
    if (!eventThread_) {
        messages_.Clear();
        return true;
    }
    return eventThread_->Stop(settings_.timing.eventThreadStop);
}

bool COrvikHub::StartJobDispatchThread() {
    return dispatcher_.Start(jobs_.get());
}

bool COrvikHub::StopJobDispatchThread() {
    return dispatcher_.Stop(settings_.timing.dispatchThreadStop);
}

bool COrvikHub::PostRecordBufferFull(CJob* job) {
    return dispatcher_.PostRecordBufferFull(job);
}

bool COrvikHub::RunJob(CJob* job) {
    return job && jobs_ && jobs_->Run(job, 0);
}

// --- Plan stores ---

namespace {

// The records of a plan file, or none when it is missing or cannot be read (logged; the file
// is kept as it is).
template <class Record>
std::vector<Record> ReadPlanRecords(const std::string& path) {
    auto f = PlanFile<Record>::Read(path);
    if (f.read.result != kv::StoreRead::kOk) {
        if (f.read.result != kv::StoreRead::kMissing)
            kv::LogLine("%s is %s; the store starts empty and the file is kept", path.c_str(),
                        kv::DescribeStoreRead(f.read).c_str());
        return {};
    }
    if (f.partialLast)
        kv::LogLine("%s ends in a partial record; its missing bytes read as zero", path.c_str());
    return std::move(f.records);
}

template <class Record, class Store>
void LoadKeptPlans(const std::string& path, Store& store) {
    for (const Record& r : ReadPlanRecords<Record>(path))
        store.Append(PlanEntry<Record>{r, nullptr});
}

}  // namespace

template <class Record, class Store, class Target>
void COrvikHub::LoadRecorderPlans(const char* file, Store& store, int recordType, Target target) {
    const std::string path = StorePath(file);
    int dropped = 0;
    for (const Record& r : ReadPlanRecords<Record>(path)) {
        const auto [deviceId, channel] = target(r);
        CDevice* device = devices_.FindDevice(deviceId);
        PlanEntry<Record> entry{r, nullptr};
        if (device && settings_.recorderFactory) {
            entry.recorder = settings_.recorderFactory(deviceId, channel, device->GetAddress());
            if (entry.recorder && recordType != 0) entry.recorder->SetRecordType(recordType);
        }
        // Records of devices no longer listed are dropped, and with them the next save.
        if (!device || (settings_.recorderFactory && !entry.recorder)) {
            ++dropped;
            continue;
        }
        store.Append(std::move(entry));
    }
    if (dropped > 0) kv::LogLine("%s: %d record(s) of unknown devices dropped", path.c_str(), dropped);
}

void COrvikHub::LoadRecordPlans() {
    constexpr int kTimerRecord = 2;
    LoadRecorderPlans<_stDeviceRecordInfo>("record.dat", recordPlans_, kTimerRecord, [](const auto& r) {
        return std::pair{static_cast<int>(r.deviceId), static_cast<int>(r.channel)};
    });
}

void COrvikHub::LoadAlarmRecordPlans() {
    constexpr int kAlarmRecord = 8;
    LoadRecorderPlans<_stDeviceAlarmRecordInfo>(
        "alarmrecord.dat", alarmRecordPlans_, kAlarmRecord, [](const auto& r) {
            return std::pair{static_cast<int>(r.deviceId), static_cast<int>(r.channel)};
        });
}

void COrvikHub::LoadContactRecords() {
    // A linkage rule records its target channel; its writer gets no record type.
    LoadRecorderPlans<_stDeviceContactRecordInfo>("contactrecord.dat", contactRecords_, 0, [](const auto& r) {
        return std::pair{static_cast<int>(r.targetDeviceId), static_cast<int>(r.targetChannel & 0xFF)};
    });
}

void COrvikHub::LoadSnapPlans() {
    LoadKeptPlans<_stDeviceSnapInfo>(StorePath("snap.dat"), snapPlans_);
}

void COrvikHub::LoadTimeSnapPlans() {
    LoadKeptPlans<_stDeviceTimeSnapInfo>(StorePath("timesnap.dat"), timeSnapPlans_);
}

template <class Store>
bool COrvikHub::SavePlanStore(const char* file, const Store& store) {
    const std::string path = StorePath(file);
    if (kv::WriteFileAtomic(path, store.Encode())) return true;
    kv::LogLine("%s cannot be written; the previous file stays", path.c_str());
    return false;
}

bool COrvikHub::SaveRecordPlans() {
    return SavePlanStore("record.dat", recordPlans_);
}
bool COrvikHub::SaveAlarmRecordPlans() {
    return SavePlanStore("alarmrecord.dat", alarmRecordPlans_);
}
bool COrvikHub::SaveSnapPlans() {
    return SavePlanStore("snap.dat", snapPlans_);
}
bool COrvikHub::SaveContactRecords() {
    return SavePlanStore("contactrecord.dat", contactRecords_);
}
bool COrvikHub::SaveTimeSnapPlans() {
    return SavePlanStore("timesnap.dat", timeSnapPlans_);
}

template <class Entries>
void COrvikHub::FreeEntries(Entries entries) {
    // A writer may still have a buffer queued in the job pool; it goes once that is written.
    for (auto& e : entries)
        if (e.recorder && jobs_) jobs_->Drain(e.recorder.get());
}

void COrvikHub::FreeRecordPlans() {
    FreeEntries(recordPlans_.TakeAll());
    FreeEntries(manualRecords_.TakeAll());
}
void COrvikHub::FreeAlarmRecordPlans() {
    FreeEntries(alarmRecordPlans_.TakeAll());
}
void COrvikHub::FreeSnapPlans() {
    FreeEntries(snapPlans_.TakeAll());
}
void COrvikHub::FreeContactRecords() {
    FreeEntries(contactRecords_.TakeAll());
}
void COrvikHub::FreeLinkEntries(std::vector<PlanEntry<_stDeviceContactRecordInfo>> entries) {
    FreeEntries(std::move(entries));
}
void COrvikHub::FreeTimeSnapPlans() {
    FreeEntries(timeSnapPlans_.TakeAll());
}

// --- Alarms and the daily log ---

void COrvikHub::OnDeviceAlarm(int deviceId, const AlarmInfo& alarm) {
    if (IHubView* view = view_->view.load()) view->OnDeviceAlarm(deviceId, alarm);
}

void COrvikHub::WriteAlarmLog(int deviceId, const AlarmInfo& alarm) {
    CDevice::CallbackGuard device = devices_.FindDeviceGuarded(deviceId);
    if (!device) return;
    dailyLog_.WriteAlarm(device->GetName(), device->GetAddress(), alarm.channel, alarm.kind);
}

void COrvikHub::WriteLoginLog(int loginFlag, int kind) {
    dailyLog_.WriteLogin(CurrentUser().Name(), static_cast<std::uint8_t>(loginFlag),
                         static_cast<std::uint8_t>(kind));
}

void COrvikHub::WriteLinkLog(int, int channel, CDevice* device, int connected) {
    if (!device) return;
    dailyLog_.WriteLink(device->GetName(), device->GetAddress(), static_cast<std::uint8_t>(channel),
                        connected);
}

// --- Timer 1002 ---

void COrvikHub::UpdateRecordMarks() {
    if (!FirstLoginRoundDone()) return;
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
        std::lock_guard<std::mutex> l(deviceEventLock_);
        const int channels = std::min(d->GetChannelCount(), CDevice::kMaxChannels);
        for (int c = 0; c < channels; ++c) {
            const bool running[] = {d->IsManualRecording(c) != 0, d->IsPlanRecording(c) != 0,
                                    d->IsAlarmRecording(c) != 0};
            const bool playing = d->IsChannelPlaying(c) != 0;
            for (int k = 0; k < 3; ++k) {
                if (!running[k]) continue;
                const int w = windows_.FindChannelWindow(d.get(), c);
                if (w >= 0) marks.push_back({w, static_cast<RecordMarkKind>(k), playing});
            }
        }
    }
    if (marks.empty()) return;
    PostToView([marks](IHubView& v) {
        for (const auto& m : marks)
            v.SetRecordMark(m.window, m.kind, m.on);
    });
}

// --- Shut-down ---

bool COrvikHub::Cleanup() {
    if (cleanedUp_) return true;
    cleanedUp_ = true;
    closing_.store(true);
    messages_.Close();
    bool ended = commands_.Shutdown(settings_.timing.loginThreadStop);
    ended = (recording_ ? recording_->StopThreads() : true) && ended;
    ended = StopAutoLoginThread() && ended;
    if (watch_) ended = watch_->Stop(settings_.timing.loginThreadStop) && ended;
    if (heapTrim_) heapTrim_->Stop();
    ended = StopDeviceEventThread() && ended;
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
    jobs_.reset();
    FreeRecordPlans();
    FreeAlarmRecordPlans();
    FreeSnapPlans();
    FreeContactRecords();
    FreeTimeSnapPlans();
    // The writers freed above have queued their last index rows.
    if (recording_) recording_->Close();
    FreeDeviceTree();
    // Devices are logged out while their libraries still run.
    ClearDeviceList();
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
    std::weak_ptr<ViewLink> link = view_;
    kv::PostToGui([link, call = std::move(call)] {
        auto l = link.lock();
        if (IHubView* view = l ? l->view.load() : nullptr) call(*view);
    });
}

std::string COrvikHub::DescribeState() {
    std::ostringstream out;
    out << "closing " << (closing_.load() ? 1 : 0) << "\n";
    out << "round-done " << (FirstLoginRoundDone() ? 1 : 0) << "\n";
    out << "device-id-counter " << deviceIdCounter_.load() << "\n";
    out << "queued-messages " << messages_.Size() << "\n";
    out << "video-streams " << kv::VideoStream::Alive() << "\n";
    const int count = devices_.GetCount();
    for (int i = 0; i < count; ++i) {
        CDevice::CallbackGuard d = devices_.GetAtGuarded(i);
        if (!d) continue;
        int playing = 0;
        int keyed = 0;
        {
            std::lock_guard<std::mutex> l(deviceEventLock_);
            const int channels = std::min(d->GetChannelCount(), CDevice::kMaxChannels);
            for (int c = 0; c < channels; ++c) {
                if (!d->IsChannelPlaying(c)) continue;
                ++playing;
                if (d->Ring().HoldsKeyFrame(c)) ++keyed;
            }
        }
        out << "device " << d->GetDeviceId() << " type " << d->GetDeviceType() << " status " << d->GetStatus()
            << " login " << d->IsLoggedIn() << " playing " << playing << " keyed " << keyed << " packets "
            << PacketCount(d->GetDeviceId()) + d->KeptStreamPackets() << " name " << d->GetName() << "\n";
    }
    if (watch_) {
        for (int w = 0; w < CVideoWindowSlots::kWindowCount; ++w) {
            const kv::CellStatus status = watch_->Status(w);
            if (status != kv::CellStatus::kEmpty)
                out << "window " << w << " status " << kv::CellStatusWord(status) << "\n";
        }
        // Streams moved out of the grid, with what the watch decides for them there and the
        // pictures their surface got so far.
        kv::SurfaceRegistry& surfaces = settings_.surfaces ? *settings_.surfaces : kv::SurfaceRegistry::Instance();
        for (const StreamHolder& h : windows_.Holders()) {
            const std::shared_ptr<kv::VideoSurface> surface = surfaces.Find(h.surface);
            out << "holder device " << h.deviceId << " channel " << h.channel << " status "
                << kv::CellStatusWord(watch_->HolderStatus(h.deviceId, h.channel)) << " pictures "
                << (surface ? surface->Arrivals() : 0) << " by " << h.name << "\n";
        }
        out << "stream-losses " << watch_->Losses() << " stream-restarts " << watch_->Restarts() << "\n";
    }
    return out.str();
}
