// The plan stores of the hub: loading keeps the records of listed devices (each with a writer
// of its own) or every record, saving writes them back as the file holds them.
#include <gtest/gtest.h>

#include "hub/COrvikHub.h"
#include "support/ShellTestKit.h"
#include "support/TestUtil.h"
#include "wire/LayoutCodec.h"

namespace {

class TypedRecorder : public RecorderJob {
public:
    TypedRecorder(int device, int channel, std::string text)
        : device(device), channel(channel), text(std::move(text)) {}
    void Run(std::uintptr_t) override {}
    void SetRecordType(int t) override { type = t; }
    bool IsStarted() const override { return false; }
    int Write(const std::uint8_t*, std::uint32_t, int) override { return 0; }
    int device, channel, type = 0;
    std::string text;
};

// Builds a plan file by concatenating each record's encoding in the order given, so the save
// checks can compare the stored bytes exactly.
template <class Record>
std::string File(std::initializer_list<Record> records) {
    std::string bytes;
    for (const auto& r : records) {
        const auto a = kv::EncodeToArray(r);
        bytes.append(reinterpret_cast<const char*>(a.data()), a.size());
    }
    return bytes;
}

class PlanStoresTest : public ::testing::Test {
protected:
    PlanStoresTest() : factory(kvtest::ScriptedFactory()) {}

    // Builds a hub over the temporary home folder with vendor libraries off; only with
    // `withRecorders` does it get a factory that hands out a new TypedRecorder per call. Devices 5
    // and 6 are added after the group file loads, so these two are the listed devices, and the
    // plan loads in each test must run after this call.
    std::unique_ptr<COrvikHub> Hub(bool withRecorders) {
        HubSettings s;
        s.programFolder = home.str();
        s.factory = factory.get();
        s.vendorLibraries = false;
        if (withRecorders)
            s.recorderFactory = [](int device, int channel, const std::string& text) {
                return std::make_unique<TypedRecorder>(device, channel, text);
            };
        auto hub = std::make_unique<COrvikHub>(s);
        hub->LoadGroupFile();
        for (int id : {5, 6}) {
            auto d = factory->CreateDevice(DEVICE_TYPE_I8);
            d->SetDeviceId(id);
            d->Stored().SetAddress(("10.0.0." + std::to_string(id)).c_str());
            hub->Wiring().devices.AddDevice(d);
        }
        return hub;
    }

    // Device factory from the test kit; the hub only borrows it through the settings, so it has to
    // outlive every hub built here.
    std::unique_ptr<kv::DeviceFactory> factory;
    kvtest::TempDir home;
};

// A timer plan for one device and channel with recording switched on; every other field keeps its
// default.
_stDeviceRecordInfo Plan(std::uint32_t device, std::uint8_t channel) {
    _stDeviceRecordInfo r;
    r.deviceId = device;
    r.channel = channel;
    r.recordOn = 1;
    return r;
}

TEST_F(PlanStoresTest, TimerPlansOfListedDevicesLoadWithAWriterEachAndSaveBack) {
    // Four plans: (5,0), (5,1), one for device 99, which is not listed, and a second (5,0).
    kvtest::WriteFile(home / "record.dat", File({Plan(5, 0), Plan(5, 1), Plan(99, 0), Plan(5, 0)}));
    auto hub = Hub(true);
    hub->Plans().LoadRecordPlans();
    {
        // The chain is read under the store's own mutex, held by this guard for the whole block.
        std::lock_guard<std::mutex> l(hub->Plans().RecordPlans().Mutex());
        const auto* chain = hub->Plans().RecordPlans().ChainLocked(5);
        ASSERT_NE(chain, nullptr);
        ASSERT_EQ(chain->size(), 3u);
        std::vector<int> channels;
        for (const auto& e : *chain) {
            auto* rec = dynamic_cast<TypedRecorder*>(e.recorder.get());
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->type, 2);
            EXPECT_EQ(rec->text, "10.0.0.5");
            channels.push_back(rec->channel);
        }
        EXPECT_EQ(channels, (std::vector<int>{0, 1, 0})) << "duplicates stay, in file order";
        // Duplicate plans still get separate writers: the first and third entries do not share
        // one.
        EXPECT_NE(chain->at(0).recorder, chain->at(2).recorder);
        // Device 99 is not listed, so its plan is dropped on load and no chain exists for it.
        EXPECT_EQ(hub->Plans().RecordPlans().ChainLocked(99), nullptr);
    }
    hub->Plans().SaveRecordPlans();
    // Only the three kept plans are written back, in file order; 252 bytes for three plans means
    // each encoded plan takes 84 bytes.
    EXPECT_EQ(kvtest::ReadFile(home / "record.dat"), File({Plan(5, 0), Plan(5, 1), Plan(5, 0)}));
    EXPECT_EQ(kvtest::ReadFile(home / "record.dat").size(), 252u);
}

TEST_F(PlanStoresTest, AlarmAndLinkageWritersNameTheirChannels) {
    _stDeviceAlarmRecordInfo alarm;
    alarm.deviceId = 6;
    alarm.channel = 3;
    kvtest::WriteFile(home / "alarmrecord.dat", File({alarm}));
    _stDeviceContactRecordInfo link;
    link.sourceDeviceId = 99;
    link.targetDeviceId = 5;
    link.targetChannel = 0x107;  // the low byte is the channel
    // A copy of the linkage that targets device 42 instead, which is not listed.
    _stDeviceContactRecordInfo gone = link;
    gone.targetDeviceId = 42;
    kvtest::WriteFile(home / "contactrecord.dat", File({link, gone}));
    auto hub = Hub(true);
    hub->Plans().LoadAlarmRecordPlans();
    hub->Plans().LoadContactRecords();
    {
        std::lock_guard<std::mutex> l(hub->Plans().AlarmRecordPlans().Mutex());
        auto* rec =
            dynamic_cast<TypedRecorder*>(hub->Plans().AlarmRecordPlans().ChainLocked(6)->at(0).recorder.get());
        EXPECT_EQ(rec->type, 8);
        EXPECT_EQ(rec->channel, 3);
    }
    {
        std::lock_guard<std::mutex> l(hub->Plans().ContactRecords().Mutex());
        // The linkage with source 99 stays although 99 is not listed: the hub keeps or drops a
        // linkage by its target device, so only the entry for 42 is lost.
        ASSERT_EQ(hub->Plans().ContactRecords().EntriesLocked().size(), 1u);
        auto* rec = dynamic_cast<TypedRecorder*>(hub->Plans().ContactRecords().EntriesLocked()[0].recorder.get());
        EXPECT_EQ(rec->device, 5);
        EXPECT_EQ(rec->channel, 7);
        EXPECT_EQ(rec->type, 0) << "a linkage writer gets no record type";
    }
}

TEST_F(PlanStoresTest, SnapshotPlansKeepTheRecordsOfDevicesNoLongerListed) {
    _stDeviceTimeSnapInfo a;
    a.deviceId = 77;
    a.taken = 12;
    a.lastCapture = 1700000000;
    _stDeviceTimeSnapInfo b = a;
    b.deviceId = 5;
    kvtest::WriteFile(home / "timesnap.dat", File({a, b}));
    _stDeviceSnapInfo s;
    s.deviceId = 88;
    kvtest::WriteFile(home / "snap.dat", File({s}));
    auto hub = Hub(false);
    hub->Plans().LoadTimeSnapPlans();
    hub->Plans().LoadSnapPlans();
    // Snapshot stores keep every record: devices 77 and 88 are not listed but their records still
    // load.
    EXPECT_EQ(hub->Plans().TimeSnapPlans().Count(), 2u);
    EXPECT_EQ(hub->Plans().SnapPlans().Count(), 1u);
    hub->Plans().SaveTimeSnapPlans();
    // Saved by device id: 5 before 77; counters and times as they were.
    EXPECT_EQ(kvtest::ReadFile(home / "timesnap.dat"), File({b, a}));
}

TEST_F(PlanStoresTest, WithoutAWriterFactoryRecordsOfListedDevicesStayAndStoresThatCannotBeReadStayOnDisk) {
    // Both plans belong to listed devices 5 and 6.
    kvtest::WriteFile(home / "record.dat", File({Plan(5, 0), Plan(6, 2)}));
    // A directory in place of the alarm plan file makes that store unreadable.
    std::filesystem::create_directory(home / "alarmrecord.dat");
    auto hub = Hub(false);
    hub->Plans().LoadRecordPlans();
    hub->Plans().LoadAlarmRecordPlans();
    // With no writer factory the record plans of listed devices still load, just without writers.
    EXPECT_EQ(hub->Plans().RecordPlans().Count(), 2u);
    EXPECT_EQ(hub->Plans().AlarmRecordPlans().Count(), 0u);
    // The unreadable store loads nothing and is left on disk as it was.
    EXPECT_TRUE(std::filesystem::is_directory(home / "alarmrecord.dat"));
    hub->Plans().FreeRecordPlans();
    EXPECT_EQ(hub->Plans().RecordPlans().Count(), 0u);
}

}  // namespace
