// The alarm reaction in the main window (offscreen): an alarm from the device event thread
// fills the event list, starts the planned alarm and linkage writers once, takes the planned
// snapshot, appends the log record, plays the sound for its countdown and pops the channel's
// window up for the pop-up time; an alarm storm keeps all of that bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "ScriptedDevice.h"
#include "alarm/CDailyLog.h"
#include "alarm/LogRecord.h"
#include "alarmui/CEventDialog.h"
#include "alarmui/CSystemLog.h"
#include "device/CDeviceList.h"
#include "hub/COrvikHub.h"
#include "liveview/CPreviewDialog.h"
#include "platform/AppPaths.h"
#include "record/RecordType.h"
#include "recorder/CRecordingCore.h"
#include "shell/view/AlarmHost.h"
#include "shell/view/COrvikView.h"
#include "shell/view/LiveViewHost.h"
#include "skinlib/SkinSupport.h"
#include "skinlib/ShellOpen.h"
#include "support/EventLoopWatch.h"
#include "support/KeptStreamFamily.h"
#include "support/MainWindowKit.h"

namespace alarm_view {

using kv::alarm::WaveFileSoundOutput;

// Whether the list draws grid lines around its first row's first cell: its right edge and
// its bottom edge in the line colour.
::testing::AssertionResult FirstCellHasGridLines(QTreeWidget& list) {
    QTreeWidgetItem* item = list.topLevelItem(0);
    if (!item) return ::testing::AssertionFailure() << "no row";
    const QRect cell = list.visualRect(list.model()->index(0, 0));
    const QImage picture = list.viewport()->grab().toImage();
    const QColor right = picture.pixelColor(cell.right(), cell.center().y());
    const QColor bottom = picture.pixelColor(cell.center().x(), cell.bottom());
    // The system's lists draw their grid lines in the face colour.
    const QColor line = brisolt::FromColorRef(brisolt::syscolor::kBtnFace);
    if (right != line || bottom != line)
        return ::testing::AssertionFailure() << "right edge " << right.name().toStdString() << ", bottom edge "
                                             << bottom.name().toStdString() << ", line colour "
                                             << line.name().toStdString();
    return ::testing::AssertionSuccess();
}

// A writer that only counts its starts.
class CountingRecorder : public RecorderJob {
public:
    void Run(std::uintptr_t) override {}
    void SetRecordType(int) override {}
    bool IsStarted() const override { return started_.load(); }
    int Write(const std::uint8_t*, std::uint32_t, int) override { return 0; }
    void Start(int type) override {
        starts_.fetch_add(1);
        type_ = type;
        started_ = true;
    }
    void Stop() override { started_ = false; }
    int Starts() const { return starts_.load(); }
    int Type() const { return type_.load(); }

private:
    std::atomic<int> starts_{0}, type_{0};
    std::atomic<bool> started_{false};
};

// A device whose picture is a small file written where it is asked to go.
class SnappingDevice : public kvtest::ScriptedDevice {
public:
    using ScriptedDevice::ScriptedDevice;
    int CapturePicture(int, const char* path) override {
        std::ofstream(path, std::ios::binary) << "BMpicture";
        return 1;
    }
};

// The process's resident memory (/proc/self/statm), KiB.
long ResidentKiB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return kvtest::Eventually(
        [&] {
            QApplication::processEvents();
            return done();
        },
        limit);
}

AlarmInfo Alarm(std::uint8_t kind, std::uint8_t channel) {
    AlarmInfo a{};
    a.channel = channel;
    a.kind = kind;
    a.year = 2024;
    a.month = 3;
    a.day = 7;
    a.hour = 9;
    a.minute = 5;
    a.second = 1;
    return a;
}

class AlarmView : public ::testing::Test {
protected:
    // Device A (id 1240, four channels) with channel 2 in window 0 and channel 0 in window 1;
    // every alarm switch on, the sound 1 s long, the pop-up 300 ms.
    COrvikView& Open() {
        kit_.AddRecordDrive();
        COrvikView& view = kit_.Open(kit_.Root());
        auto device = std::make_unique<SnappingDevice>("A", 1240, 1, "00001240", 4, journal_);
        a_ = device.get();
        std::unique_ptr<CDevice> owned = std::move(device);
        view.Hub().Wiring().devices.AddDevice(owned);
        view.Hub().Wiring().windows.Assign(0, a_, 2);
        view.Hub().Wiring().windows.Assign(1, a_, 0);
        view.Hub().ChangeSysParam(
            [](_stSysParam& p) {
                p.ignoreAlarms = 0;
                p.sensorAlarmFullWindow = 1;
                p.logAlarms = 1;
                p.playAlarmSound = 1;
                p.alarmSoundSeconds = 1;
            },
            COrvikHub::SysParamWrite::kLater);
        auto sound = std::make_unique<WaveFileSoundOutput>((kit_.Home() + "heard.wav"));
        sound_ = sound.get();
        view.Alarms().SetSoundOutput(std::move(sound));
        const int installed = view.Alarms().WavesInstalled();
        view.Alarms().LoadWave((kvtest::SourceDir() / "tests/fixtures/alarm/mono8.wav").string());
        EXPECT_TRUE(Pump([&] { return view.Alarms().WavesInstalled() > installed; }));
        view.Alarms().SetPopupMs(300);
        return view;
    }
    // Alarm recording of channel 2 on sensor alarms, a linkage of (A, 2) to (A, 0) on any alarm,
    // a snapshot of channel 2 on sensor alarms.
    void Plan(COrvikView& view) {
        _stDeviceAlarmRecordInfo record{};
        record.deviceId = 1240;
        record.channel = 2;
        record.sensorMask = 1;
        record.recordSeconds = 3600;
        auto recorder = std::make_unique<CountingRecorder>();
        alarmRecorder_ = recorder.get();
        view.Hub().Plans().AlarmRecordPlans().Append({record, std::move(recorder)});
        linkRecorder_ = Link(view, 2, 1240, 0);
        _stDeviceSnapInfo snap{};
        snap.deviceId = 1240;
        snap.channel = 2;
        snap.sensorMask = 1;
        view.Hub().Plans().SnapPlans().Append({snap, nullptr});
    }
    // A linkage of (A, sourceChannel) on any alarm to (targetDevice, targetChannel); its writer.
    static CountingRecorder* Link(COrvikView& view, std::uint32_t sourceChannel, std::uint32_t targetDevice,
                                  std::uint32_t targetChannel) {
        _stDeviceContactRecordInfo link{};
        link.sourceDeviceId = 1240;
        link.sourceChannel = sourceChannel;
        link.targetDeviceId = targetDevice;
        link.targetChannel = targetChannel;
        link.linkOn = 1;
        link.recordSeconds = 3600;
        link.alarmType = 4;
        auto linked = std::make_unique<CountingRecorder>();
        CountingRecorder* writer = linked.get();
        view.Hub().Plans().ContactRecords().Append({link, std::move(linked)});
        return writer;
    }
    // The event list's rows whose description is `text`.
    static int RowsWith(CEventDialog& events, const std::string& text) {
        int n = 0;
        for (int i = 0; i < events.RowCount(); ++i)
            n += events.RowText(i, 1) == text;
        return n;
    }
    // Sends the alarms from a thread of their own, as the device event thread does.
    void Send(COrvikView& view, const AlarmInfo& alarm, int count = 1) {
        std::thread([&view, alarm, count] {
            for (int i = 0; i < count; ++i)
                view.OnDeviceAlarm(1240, alarm);
        }).join();
    }
    // Every alarm posted so far has been handled once a call queued after them runs.
    static void Drain(COrvikView& view) {
        bool drained = false;
        QMetaObject::invokeMethod(
            &view, [&] { drained = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(Pump([&] { return drained; }));
    }
    std::vector<LogRecord> DayRecords() {
        std::vector<LogRecord> records;
        CDailyLog::ReadDayFile(kit_.Home() + CDailyLog::DayFileName(std::time(nullptr)), records);
        return records;
    }
    void TearDown() override {
        if (a_) {
            kit_.View().Hub().Wiring().windows.Clear(0);
            kit_.View().Hub().Wiring().windows.Clear(1);
        }
    }

    kvtest::MainWindowKit kit_;
    kvtest::Journal journal_;
    SnappingDevice* a_ = nullptr;
    WaveFileSoundOutput* sound_ = nullptr;
    CountingRecorder* alarmRecorder_ = nullptr;
    CountingRecorder* linkRecorder_ = nullptr;
};

TEST_F(AlarmView, SensorAlarmRunsTheWholeReaction) {
    COrvikView& view = Open();
    Plan(view);
    CEventDialog* events = view.Alarms().EventList();
    ASSERT_TRUE(events);
    Send(view, Alarm(ALARM_KIND_SENSOR, 2));

    ASSERT_TRUE(Pump([&] { return events->RowCount() >= 2; }));  // the alarm row, then the snapshot's
    EXPECT_EQ(events->RowText(1, 0), "2024-03-07 09:05:01");
    EXPECT_EQ(events->RowText(1, 1), "A CH03-sensor alarm");
    EXPECT_EQ(events->RowText(0, 1), "A CH03-alarm capture");
    const EventFileInfo picture = events->RowFile(0);
    EXPECT_EQ(picture.kind, EventFileInfo::Snapshot);
    EXPECT_NE(picture.path.find("[MON]"), std::string::npos) << picture.path;

    EXPECT_EQ(alarmRecorder_->Starts(), 1);
    EXPECT_EQ(alarmRecorder_->Type(), 8);
    EXPECT_EQ(linkRecorder_->Starts(), 1);
    EXPECT_EQ(linkRecorder_->Type(), 8);
    EXPECT_EQ(a_->Stored().IsAlarmRecording(2), 1);
    EXPECT_EQ(a_->Stored().IsAlarmRecording(0), 1);

    // The log record, byte for byte as the day file holds it.
    ASSERT_TRUE(Pump([&] { return DayRecords().size() == 1; }));
    const LogRecord r = DayRecords()[0];
    EXPECT_EQ(r.name, "A");
    EXPECT_EQ(r.channel, 2);
    EXPECT_EQ(r.kind, LOG_KIND_SENSOR_ALARM);

    // The window of the channel fills the grid, and the pop-up ends by itself.
    kv::LiveGrid& grid = view.Live().LiveGridWindow()->Grid();
    EXPECT_TRUE(view.Alarms().AlarmWindowEnlarged());
    EXPECT_TRUE(grid.SingleWindow());
    EXPECT_EQ(view.SelectedWindow(), 0);
    // The sound loops and stops when its countdown ends.
    EXPECT_TRUE(sound_->Playing());
    EXPECT_TRUE(sound_->Looping());
    EXPECT_EQ(sound_->Plays(), 1);
    EXPECT_TRUE(view.Alarms().AlarmSoundPlaying());
    ASSERT_TRUE(Pump([&] { return !grid.SingleWindow() && !view.Alarms().AlarmWindowEnlarged(); }));
    ASSERT_TRUE(Pump([&] { return !sound_->Playing(); }));
    EXPECT_FALSE(view.Alarms().AlarmSoundPlaying());
    EXPECT_EQ(sound_->Stops(), 1);
}

TEST_F(AlarmView, IgnoredAlarmsAndClearAlarm) {
    COrvikView& view = Open();
    Plan(view);
    view.Hub().ChangeSysParam([&](_stSysParam& p) { p.ignoreAlarms = 1; }, COrvikHub::SysParamWrite::kLater);
    Send(view, Alarm(ALARM_KIND_SENSOR, 2));
    Drain(view);
    CEventDialog* events = view.Alarms().EventList();
    EXPECT_EQ(events->RowCount(), 0);
    EXPECT_EQ(alarmRecorder_->Starts(), 0);
    EXPECT_EQ(linkRecorder_->Starts(), 0);
    EXPECT_FALSE(view.Alarms().AlarmWindowEnlarged());
    EXPECT_FALSE(view.Alarms().AlarmSoundPlaying());

    view.Hub().ChangeSysParam([&](_stSysParam& p) { p.ignoreAlarms = 0; }, COrvikHub::SysParamWrite::kLater);
    Send(view, Alarm(ALARM_KIND_MOTION, 3));  // no plan for channel 3
    Drain(view);
    ASSERT_EQ(events->RowCount(), 1);
    EXPECT_EQ(events->RowText(0, 1), "A CH04-motion detection");
    EXPECT_EQ(alarmRecorder_->Starts(), 0);
    ASSERT_TRUE(sound_->Playing());
    view.ClearAlarm();
    EXPECT_FALSE(sound_->Playing());
    EXPECT_FALSE(view.Alarms().AlarmSoundPlaying());
}

// A family whose library keeps its stream hands no packets: a linkage recording of one of its
// channels would show its mark and write nothing. The linkage is refused, said once per channel
// in the event list, and the device is not marked as recording; a linkage onto a channel of a
// family that hands packets still starts.
TEST_F(AlarmView, ALinkageOntoAChannelWhoseFamilyHandsNoPacketsIsRefusedOnce) {
    ASSERT_TRUE(kvtest::RegisterKeptStreamFamily());

    COrvikView& view = Open();
    Plan(view);
    auto hall = std::make_unique<SnappingDevice>("Hall", 1241, DEVICE_TYPE_HIK, "00001241", 4, journal_);
    SnappingDevice* h = hall.get();
    std::unique_ptr<CDevice> owned = std::move(hall);
    view.Hub().Wiring().devices.AddDevice(owned);
    CountingRecorder* refused = Link(view, 2, 1241, 1);
    CEventDialog& events = *view.Alarms().EventList();
    const auto rowsWith = [&](const std::string& text) { return RowsWith(events, text); };
    const std::string refusal = "Hall CH02-Local recording is not supported for this device";
    Send(view, Alarm(ALARM_KIND_SENSOR, 2));
    ASSERT_TRUE(Pump([&] { return rowsWith(refusal) == 1; })) << events.RowCount() << " rows";
    EXPECT_EQ(refused->Starts(), 0);
    EXPECT_EQ(h->Stored().IsAlarmRecording(1), 0);
    EXPECT_EQ(linkRecorder_->Starts(), 1);  // the linkage onto device A's own channel
    EXPECT_EQ(a_->Stored().IsAlarmRecording(0), 1);

    // Another alarm that links to the same channel asks again: refused, not told again.
    CountingRecorder* refusedToo = Link(view, 3, 1241, 1);
    Send(view, Alarm(ALARM_KIND_MOTION, 3));
    ASSERT_TRUE(Pump([&] { return rowsWith("A CH04-motion detection") == 1; }));
    Drain(view);
    EXPECT_EQ(rowsWith(refusal), 1);
    EXPECT_EQ(refused->Starts() + refusedToo->Starts(), 0);
    EXPECT_EQ(h->Stored().IsAlarmRecording(1), 0);
    view.Hub().Wiring().devices.RemoveDeviceById(1241);
}

// The writer of an alarm recording told that its data reaches no file (its record drive is
// full). The next alarm starts it again without its mark, while the linkage that writes shows
// its own; the mark comes once a file takes the writer's data again.
TEST_F(AlarmView, AnAlarmRecordingThatWritesNothingGetsItsMarkOnlyWhenAFileTakesItsData) {
    COrvikView& view = Open();
    Plan(view);
    auto* core = dynamic_cast<kv::CRecordingCore*>(view.Hub().Recording());
    ASSERT_TRUE(core);
    kv::LiveGrid& grid = view.Live().LiveGridWindow()->Grid();
    const RecorderJob* writer = alarmRecorder_;
    core->RecordingLost(1240, 2, RECORD_TYPE_ALARM, writer);
    Send(view, Alarm(ALARM_KIND_SENSOR, 2));
    Drain(view);
    ASSERT_EQ(alarmRecorder_->Starts(), 1);
    EXPECT_EQ(a_->Stored().IsAlarmRecording(2), 1) << "the recording is on";
    EXPECT_FALSE(grid.MarksOf(0).alarm) << "channel 2 writes nothing";
    EXPECT_TRUE(grid.MarksOf(1).alarm) << "the linkage onto channel 0 writes";

    core->RecordingResumed(1240, 2, RECORD_TYPE_ALARM, writer);
    EXPECT_TRUE(Pump([&] { return grid.MarksOf(0).alarm; }));
}

// The repeated-alarm interval: the same alarm again within it is listed and logged, but pops
// nothing up, sounds nothing, takes no picture and starts no recording; another channel's alarm
// is another alarm.
TEST_F(AlarmView, RepeatsWithinTheIntervalAreListedAndLoggedOnly) {
    COrvikView& view = Open();
    Plan(view);
    view.Hub().ChangeSysParam([&](_stSysParam& p) { p.repeatAlarmSeconds = 3600; }, COrvikHub::SysParamWrite::kLater);
    CEventDialog* events = view.Alarms().EventList();
    const auto rowsWith = [&](const std::string& text) { return RowsWith(*events, text); };
    Send(view, Alarm(ALARM_KIND_SENSOR, 2));
    ASSERT_TRUE(Pump([&] { return rowsWith("A CH03-alarm capture") == 1; }));
    ASSERT_TRUE(Pump([&] { return !view.Alarms().AlarmWindowEnlarged(); }));
    view.ClearAlarm();
    alarmRecorder_->Stop();
    linkRecorder_->Stop();

    Send(view, Alarm(ALARM_KIND_SENSOR, 2), 5);
    Drain(view);
    // The log records are written after any picture of the same alarms, on the device's worker.
    ASSERT_TRUE(Pump([&] { return DayRecords().size() == 6; }));
    Drain(view);
    EXPECT_EQ(rowsWith("A CH03-sensor alarm"), 6);
    EXPECT_EQ(rowsWith("A CH03-alarm capture"), 1);
    EXPECT_EQ(alarmRecorder_->Starts(), 1);
    EXPECT_EQ(linkRecorder_->Starts(), 1);
    EXPECT_EQ(sound_->Plays(), 1);
    EXPECT_FALSE(view.Alarms().AlarmSoundPlaying());
    EXPECT_FALSE(view.Alarms().AlarmWindowEnlarged());

    Send(view, Alarm(ALARM_KIND_SENSOR, 0));
    Drain(view);
    EXPECT_EQ(sound_->Plays(), 2);
    EXPECT_TRUE(view.Alarms().AlarmWindowEnlarged());
    EXPECT_EQ(view.SelectedWindow(), 1);
}

// A machine without an audio output: the first alarm that would sound tells the operator why it
// does not, once; the alarms go on without sound.
TEST_F(AlarmView, NoAudioOutputIsToldOnceNotBlamedOnTheFile) {
    COrvikView& view = Open();
    std::vector<std::string> told;
    view.Alarms().SetNotice([&](const std::string& text) { told.push_back(text); });
    view.Alarms().SetSoundOutput(std::make_unique<kv::alarm::NullSoundOutput>(false));
    sound_ = nullptr;
    Send(view, Alarm(ALARM_KIND_MOTION, 3));
    Drain(view);
    view.ClearAlarm();
    Send(view, Alarm(ALARM_KIND_VIDEO_LOSS, 1));
    Drain(view);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "no audio output can be opened: alarms make no sound");
    EXPECT_EQ(view.Alarms().EventList()->RowCount(), 2);
}

// 1,000 alarms as fast as a thread can send them: one alarm and one linkage recording, one sound,
// the list within its bound, and the GUI thread's loop turning all along.
TEST_F(AlarmView, AlarmStormStaysBounded) {
    COrvikView& view = Open();
    Plan(view);
    CEventDialog* events = view.Alarms().EventList();
    kvtest::EventLoopWatch watch;
    std::atomic<bool> sent{false};
    // The device event thread delivers them while the GUI thread runs its loop.
    std::thread sender([&] {
        for (int i = 0; i < 1000; ++i)
            view.OnDeviceAlarm(1240, Alarm(ALARM_KIND_SENSOR, 2));
        sent = true;
    });
    const bool allSent = Pump([&] { return sent.load(); });
    sender.join();
    ASSERT_TRUE(allSent);
    Drain(view);
    std::printf("1000 alarms: longest event-loop gap %lld ms\n",
                static_cast<long long>(watch.LongestGap().count()));
    // A GUI thread that waited on the device or the disk per alarm would stall for seconds.
    EXPECT_LT(watch.LongestGap(), std::chrono::milliseconds(1500));
    // The list is full with the newest rows, never emptied by the storm.
    EXPECT_EQ(events->RowCount(), CEventDialog::kMaxRows);
    EXPECT_EQ(alarmRecorder_->Starts(), 1);
    EXPECT_EQ(linkRecorder_->Starts(), 1);
    EXPECT_EQ(sound_->Plays(), 1);
    // A thousand appends on the log's own thread: on a loaded machine this takes seconds.
    ASSERT_TRUE(Pump([&] { return DayRecords().size() == 1000; }, std::chrono::seconds(60)));

    // Memory stays flat: a second storm leaves the resident memory where the first left it, give
    // or take what the allocator keeps (a leak of 2 KiB per alarm would exceed it).
    const long before = ResidentKiB();
    std::thread([&] {
        for (int i = 0; i < 1000; ++i)
            view.OnDeviceAlarm(1240, Alarm(ALARM_KIND_SENSOR, 2));
    }).join();
    Drain(view);
    // Waited for by its size: reading the growing day file back would itself raise the heap.
    const std::string day = kit_.Home() + CDailyLog::DayFileName(std::time(nullptr));
    ASSERT_TRUE(Pump([&] {
        std::error_code ec;
        return std::filesystem::file_size(day, ec) == 2000 * LogRecord::kSize;
    }, std::chrono::seconds(60)));
    const long after = ResidentKiB();
    std::printf("1000 more alarms: resident memory %ld KiB -> %ld KiB\n", before, after);
    EXPECT_LT(after - before, 2000);
    EXPECT_LE(events->RowCount(), CEventDialog::kMaxRows);
    EXPECT_EQ(alarmRecorder_->Starts(), 1);
}

// A double click on a recording row starts the Player beside the program with the recording's
// path on this machine (its drive mapped by "Orvik.ini"); a picture row shows the picture selected
// in the file manager. The mapping reads the disk and the file manager may be slow to answer, so
// the GUI thread hands both off and turns on; what cannot be shown is told in a tip.
TEST_F(AlarmView, DoubleClickStartsPlayerAtTheRecordingOffTheGuiThread) {
    COrvikView& view = Open();
    struct Calls {
        std::mutex lock;
        std::vector<std::pair<std::string, std::vector<std::string>>> started;  // program, arguments
        std::vector<std::string> revealed;
        std::vector<bool> onGuiThread;
        std::vector<std::string> reports;
        std::vector<bool> reportedOnGui;
    };
    auto calls = std::make_shared<Calls>();
    const auto onGui = [] { return QThread::currentThread() == qApp->thread(); };
    EventFileLaunch launch;
    launch.startProgram = [calls, onGui](const std::string& program, const std::vector<std::string>& arguments) {
        std::lock_guard g(calls->lock);
        calls->started.emplace_back(program, arguments);
        calls->onGuiThread.push_back(onGui());
        return arguments.front().find("[MOT]") == std::string::npos;  // a motion recording's start fails
    };
    launch.report = [calls, onGui](const std::string& text) {
        std::lock_guard g(calls->lock);
        calls->reports.push_back(text);
        calls->reportedOnGui.push_back(onGui());
    };
    // The desktop's file manager stands in: the picture reaches it through the same path as the
    // snapshot prompt's, which first checks that the picture is there.
    brisolt::SetShellHandlersForTest(nullptr, [calls, onGui](const QString& file) {
        std::lock_guard g(calls->lock);
        calls->revealed.push_back(file.toStdString());
        calls->onGuiThread.push_back(onGui());
        return true;
    });
    struct Restore {
        ~Restore() { brisolt::SetShellHandlersForTest(nullptr, nullptr); }
    } restore;
    const std::string drive = kit_.Home() + "record/D/";
    std::filesystem::create_directories(drive + "Picture");
    std::ofstream(drive + "Picture/A 1.bmp") << "BM";
    view.Alarms().SetEventFileLaunch(launch);
    CEventDialog* events = view.Alarms().EventList();
    events->AddEvent("t", "gone", {EventFileInfo::Snapshot, "D:\\Picture\\deleted.bmp"});
    events->AddEvent(
        "t", "recording",
        {EventFileInfo::Recording, "D:\\Record\\A\\03\\20240307\\[A][20240307][090501][03][ALM].H264", 1709802306});
    events->AddEvent("t", "picture", {EventFileInfo::Snapshot, "D:\\Picture\\A 1.bmp"});
    events->AddEvent("t", "elsewhere", {EventFileInfo::Recording, "Q:\\Record\\x.H264"});
    events->AddEvent("t", "motion", {EventFileInfo::Recording, "D:\\Record\\A\\01\\x[MOT].H264"});
    auto* rows = events->findChild<QTreeWidget*>("eventRows");
    ASSERT_TRUE(rows);
    for (int row : {4, 3, 2, 1})
        emit rows->itemDoubleClicked(rows->topLevelItem(row), 0);

    ASSERT_TRUE(Pump([&] {
        std::lock_guard g(calls->lock);
        return calls->started.size() == 1 && calls->revealed.size() == 1 && calls->reports.size() == 2;
    }));
    const auto reportWith = [&](const std::string& part) -> bool {
        std::lock_guard g(calls->lock);
        for (std::size_t i = 0; i < calls->reports.size(); ++i)
            if (calls->reports[i].find(part) != std::string::npos) return calls->reportedOnGui[i];
        ADD_FAILURE() << "no tip tells of " << part;
        return false;
    };
    // The unmapped drive and the deleted picture are told, not dropped; so is a Player that
    // cannot start.
    EXPECT_TRUE(reportWith("Q:\\Record\\x.H264"));
    EXPECT_TRUE(reportWith("the picture is no longer on the disk\n" + drive + "Picture/deleted.bmp"));
    emit rows->itemDoubleClicked(rows->topLevelItem(0), 0);
    ASSERT_TRUE(Pump([&] {
        std::lock_guard g(calls->lock);
        return calls->reports.size() == 3;
    }));
    {
        std::lock_guard g(calls->lock);
        EXPECT_EQ(calls->reports[2],
                  "the local playback program cannot be started\n" + kv::ExecutableFolder() + "Player");
        EXPECT_TRUE(calls->reportedOnGui[2]);
        ASSERT_EQ(calls->started.size(), 2u);
        calls->started.pop_back();
    }
    std::lock_guard g(calls->lock);
    EXPECT_EQ(calls->started[0].first, kv::ExecutableFolder() + "Player");
    // Player plays the alarm recording from the alarm's moment, after the seconds before it.
    EXPECT_EQ(calls->started[0].second,
              (std::vector<std::string>{drive + "Record/A/03/20240307/[A][20240307][090501][03][ALM].H264", "--at",
                                        "1709802306"}));
    EXPECT_EQ(calls->revealed[0], drive + "Picture/A 1.bmp");
    for (bool gui : calls->onGuiThread) EXPECT_FALSE(gui) << "the mapping or the file manager ran on the GUI thread";
}

// The panel's columns, its clear button and their places as the panel gives them.
TEST(EventList, ColumnsAndClearButtonKeepTheirWordsAndPlaces) {
    CEventDialog list;
    list.resize(1000, 100);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    auto* rows = list.findChild<QTreeWidget*>("eventRows");
    auto* clear = list.findChild<QAbstractButton*>("eventClear");
    ASSERT_TRUE(rows && clear);
    const struct {
        int column;
        const char* header;
        int width;
    } columns[] = {{0, "time", 200}, {1, "event", 800}};
    for (const auto& c : columns) {
        EXPECT_EQ(rows->headerItem()->text(c.column), c.header);
        EXPECT_EQ(rows->columnWidth(c.column), c.width) << c.header;
    }
    EXPECT_EQ(rows->geometry(), QRect(0, 0, 960, 100));
    EXPECT_EQ(clear->geometry(), QRect(1000 - 6 - 28, 12, 28, 25));
    EXPECT_EQ(clear->toolTip(), "clear");
    EXPECT_TRUE(clear->text().isEmpty());  // a picture, its word in the tip
    // The tip comes after 150 ms, in black even where the desktop's tips are white on dark.
    EXPECT_EQ(clear->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, clear), 150);
    const QPalette desktopTips = QToolTip::palette();
    QPalette darkTips = desktopTips;
    darkTips.setColor(QPalette::ToolTipText, Qt::white);
    darkTips.setColor(QPalette::ToolTipBase, QColor(40, 40, 40));
    QToolTip::setPalette(darkTips);
    QToolTip::showText(clear->mapToGlobal(QPoint(4, 4)), clear->toolTip(), clear);
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->palette().color(tip->foregroundRole()), QColor(Qt::black));
    QToolTip::hideText();
    QToolTip::setPalette(desktopTips);
    list.AddEvent("2024-03-07 14:05:09", "Gate CH01-sensor alarm");
    EXPECT_TRUE(FirstCellHasGridLines(*rows));

    // The header is shaded down from the list's grey (205, 205, 207), 7 darker a pixel row,
    // under black titles; the rows lie on the same grey in black.
    const QImage header = rows->header()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_GE(header.height(), 20);
    const auto shade = [](int y) {
        return QColor(std::max(0, 205 - 7 * y), std::max(0, 205 - 7 * y), std::max(0, 207 - 7 * y));
    };
    const struct {
        int x, y;
        QColor colour;
    } pixels[] = {{100, 0, shade(0)},   {100, 1, shade(1)},
                  {100, 10, shade(10)}, {600, 5, shade(5)},
                  {900, 14, shade(14)}, {100, header.height() - 1, shade(header.height() - 1)}};
    for (const auto& px : pixels)
        EXPECT_EQ(header.pixelColor(px.x, px.y).name(), px.colour.name())
            << "header pixel " << px.x << "," << px.y;
    // Ink of a title: strokes in black where the shade behind them is still light.
    const auto hasBlackInk = [](const QImage& picture, QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(picture.pixel(x, y)) < 40) return true;
        return false;
    };
    EXPECT_TRUE(hasBlackInk(header, QRect(2, 0, 58, 14))) << "\"time\" is not black";
    EXPECT_TRUE(hasBlackInk(header, QRect(202, 0, 58, 14))) << "\"event\" is not black";
    const QImage body = rows->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect firstRow = rows->visualRect(rows->model()->index(0, 0));
    EXPECT_EQ(body.pixelColor(100, body.height() - 2).name(), "#cdcdcf") << "below the rows";
    EXPECT_EQ(body.pixelColor(firstRow.right() - 5, firstRow.center().y()).name(), "#cdcdcf");
    EXPECT_TRUE(hasBlackInk(body, firstRow.adjusted(0, 0, -1, -1)));
    clear->click();
    EXPECT_EQ(list.RowCount(), 0);
}

// The log viewer's words: columns, buttons, tree, and the export's save dialog.
TEST(LogViewer, ColumnsButtonsAndTreeKeepTheirWords) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "2024-03-07.log", "");
    kvtest::WriteFile(dir / "notes.log", "");
    kvtest::WriteFile(dir / "2024-03-07.txt", "");
    CSystemLog viewer(dir.str());
    // The time and content columns are wider where their texts need more (below).
    const struct {
        int column;
        const char* header;
        int width;
        bool atLeast;
    } columns[] = {{0, "ID", 40, false},      {1, "time", 115, true},        {2, "operator", 115, false},
                   {3, "channel", 80, false}, {4, "log content", 100, true}, {5, "remark", 100, false}};
    for (const auto& c : columns) {
        EXPECT_EQ(viewer.List()->headerItem()->text(c.column), c.header);
        if (c.atLeast)
            EXPECT_GE(viewer.List()->columnWidth(c.column), c.width) << c.header;
        else
            EXPECT_EQ(viewer.List()->columnWidth(c.column), c.width) << c.header;
    }
    QStringList buttons;
    for (const QPushButton* b : viewer.findChildren<QPushButton*>())
        buttons << b->text();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Export log", "OK", "delete all log"}));
    // Every "*.log" is a day, in name order, each with its three views.
    QTreeWidgetItem* root = viewer.Tree()->topLevelItem(0);
    EXPECT_EQ(root->text(0), "log");
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), "2024-03-07");
    EXPECT_EQ(root->child(1)->text(0), "notes");
    QStringList leaves;
    for (int i = 0; i < root->child(0)->childCount(); ++i)
        leaves << root->child(0)->child(i)->text(0);
    EXPECT_EQ(leaves, (QStringList{"login log", "alarm log", "link log"}));
    EXPECT_EQ(CSystemLog::ExportFilters(), (QStringList{"Excel文件(*.xlsx)", "All Files (*)"}));
    EXPECT_STREQ(CSystemLog::kSheetName, "九九乘法口诀表");
    // Grid lines around the records, a click selects the whole row.
    viewer.resize(900, 560);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    auto* record = new QTreeWidgetItem(viewer.List(), {"0", "2024-03-07 14:05:09", "Gate", "channel1", "video loss", ""});
    EXPECT_TRUE(FirstCellHasGridLines(*viewer.List()));
    EXPECT_EQ(viewer.List()->selectionBehavior(), QAbstractItemView::SelectRows);
    delete record;
    // "delete all log" takes every "*.log" and nothing else.
    viewer.SetConfirm([](const std::string&) { return true; });
    viewer.DeleteAll();
    EXPECT_FALSE(std::filesystem::exists(dir / "notes.log"));
    EXPECT_TRUE(std::filesystem::exists(dir / "2024-03-07.txt"));
    EXPECT_EQ(viewer.Tree()->topLevelItem(0)->childCount(), 0);
}

// Every view of a day holding a record of each kind, at the viewer's first column widths: each
// column is as wide as its title and every cell text need, the times and the longest contents
// ("start service error", "device disconnect") included.
TEST(LogViewer, ColumnsShowTheirTitlesAndTextsWhole) {
    kvtest::TempDir dir;
    {
        std::ofstream out(dir / "2024-03-07.log", std::ios::binary);
        std::uint32_t t = 1709820000;  // 2024-03-07 14:00 UTC
        const std::uint8_t kinds[] = {LOG_KIND_VIDEO_LOSS,
                                      LOG_KIND_SENSOR_ALARM,
                                      LOG_KIND_MOTION,
                                      LOG_KIND_OPERATE_ERROR,
                                      LOG_KIND_INIT_ERROR,
                                      LOG_KIND_SERVICE_ERROR,
                                      7,
                                      LOG_KIND_LOGIN,
                                      LOG_KIND_CONNECTED,
                                      LOG_KIND_DISCONNECTED};
        for (const std::uint8_t kind : kinds) {
            const LogRecord r{
                .time = t += 3671, .name = "Gate", .address = "127.0.0.11", .channel = 1, .kind = kind};
            const LogRecord::Bytes bytes = r.Encode();
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
    }
    CSystemLog viewer(dir.str());
    viewer.resize(900, 560);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    QTreeWidget* list = viewer.List();
    const struct {
        kv::alarm::LogView view;
        int rows;
    } views[] = {
        {kv::alarm::LogView::Login, 1}, {kv::alarm::LogView::Alarm, 7}, {kv::alarm::LogView::Link, 2}};
    for (const auto& v : views) {
        SCOPED_TRACE(static_cast<int>(v.view));
        viewer.ShowDay("2024-03-07", v.view);
        ASSERT_TRUE(Pump([&] { return viewer.Busy() == 0 && list->topLevelItemCount() == v.rows; }));
        for (int c = 0; c < list->columnCount(); ++c) {
            const std::string title = list->headerItem()->text(c).toStdString();
            EXPECT_GE(list->columnWidth(c), list->header()->sectionSizeHint(c)) << title;
            // The widest of the shown cells, as the list's delegate lays them out.
            EXPECT_GE(list->columnWidth(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c))
                << title;
        }
    }
}

TEST(EventList, KeepsItsBoundNewestFirstAndOpensRowFiles) {
    CEventDialog list;
    std::vector<EventFileInfo> opened;
    list.SetOpener([&](const EventFileInfo& f) { opened.push_back(f); });
    for (int i = 0; i < CEventDialog::kMaxRows; ++i)
        list.AddEvent("t" + std::to_string(i), "e" + std::to_string(i));
    ASSERT_EQ(list.RowCount(), CEventDialog::kMaxRows);
    EXPECT_EQ(list.RowText(0, 1), "e150");
    EXPECT_EQ(list.RowText(150, 0), "t0");
    // A full list lets its oldest rows go one by one: what the operator saw stays in view.
    list.AddEvent("t151", "recording", {EventFileInfo::Recording, "D:\\Record\\Gate A\\x [ALM].H264"});
    ASSERT_EQ(list.RowCount(), CEventDialog::kMaxRows);
    EXPECT_EQ(list.RowText(0, 0), "t151");
    EXPECT_EQ(list.RowText(1, 0), "t150");
    EXPECT_EQ(list.RowText(150, 0), "t1");

    // Rows from another thread arrive on the list's thread.
    std::thread([&] { list.AddEvent("t152", "picture", {EventFileInfo::Snapshot, "D:\\pic 1.bmp"}); }).join();
    ASSERT_TRUE(Pump([&] { return list.RowText(0, 0) == "t152"; }));
    EXPECT_EQ(list.RowCount(), CEventDialog::kMaxRows);
    EXPECT_EQ(list.RowText(150, 0), "t2");
    list.AddEvent("t153", "plain");

    list.OpenRow(0);  // no file: nothing
    list.OpenRow(7);  // no row
    list.OpenRow(1);  // the picture
    list.OpenRow(2);  // the recording, blanks and all
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].kind, EventFileInfo::Snapshot);
    EXPECT_EQ(opened[0].path, "D:\\pic 1.bmp");
    EXPECT_EQ(opened[1].kind, EventFileInfo::Recording);
    EXPECT_EQ(opened[1].path, "D:\\Record\\Gate A\\x [ALM].H264");
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
}

TEST(LogViewer, ShowsSortsExportsAndDeletesDays) {
    kvtest::TempDir dir;
    kvtest::WriteFile(
        dir / "2024-03-07.log",
        kvtest::FromHex(kvtest::ReadFile(kvtest::SourceDir() / "tests/fixtures/alarm/day_2024-03-07.hex")));
    kvtest::WriteFile(dir / "2024-03-08.log", "");
    CSystemLog viewer(dir.str());
    std::vector<std::string> asked;
    bool answer = false;
    viewer.SetConfirm([&](const std::string& text) {
        asked.push_back(text);
        return answer;
    });
    const std::string target = (dir / "export/log.xlsx").string();
    viewer.SetExportTarget([&](const std::string& name) {
        EXPECT_EQ(name.size(), std::string("20240307140509.xlsx").size());
        return target;
    });
    QTreeWidgetItem* root = viewer.Tree()->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 2);
    ASSERT_EQ(root->child(0)->text(0), "2024-03-07");
    ASSERT_EQ(root->child(0)->childCount(), 3);

    // Choosing the day's link log in the tree loads it off the GUI thread.
    root->child(0)->child(2)->setSelected(true);
    ASSERT_TRUE(Pump([&] { return viewer.Busy() == 0 && viewer.List()->topLevelItemCount() == 2; }));
    EXPECT_EQ(viewer.List()->headerItem()->text(2), "device name");
    EXPECT_EQ(viewer.List()->topLevelItem(0)->text(4), "device disconnect");
    EXPECT_EQ(viewer.List()->topLevelItem(0)->background(1).color(), QColor(0, 255, 0));

    viewer.ShowDay("2024-03-07", kv::alarm::LogView::Alarm);
    ASSERT_TRUE(Pump([&] { return viewer.Busy() == 0 && viewer.List()->topLevelItemCount() == 4; }));
    viewer.SortByColumn(2);
    EXPECT_EQ(viewer.List()->topLevelItem(0)->text(2), "Z'ap");
    EXPECT_EQ(viewer.List()->topLevelItem(3)->text(2), "Gate");
    EXPECT_EQ(viewer.List()->topLevelItem(0)->text(0), "0");

    bool done = false, ok = false;
    QObject::connect(&viewer, &CSystemLog::exported, [&](bool result, const QString&) {
        done = true;
        ok = result;
    });
    viewer.ExportList();
    ASSERT_TRUE(Pump([&] { return done; }));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(std::filesystem::exists(target));

    viewer.DeleteAll();  // answered No
    EXPECT_TRUE(std::filesystem::exists(dir / "2024-03-07.log"));
    EXPECT_EQ(viewer.List()->topLevelItemCount(), 4);
    answer = true;
    viewer.DeleteDay("2024-03-08");
    EXPECT_FALSE(std::filesystem::exists(dir / "2024-03-08.log"));
    EXPECT_EQ(viewer.Tree()->topLevelItem(0)->childCount(), 1);
    viewer.DeleteAll();
    EXPECT_FALSE(std::filesystem::exists(dir / "2024-03-07.log"));
    EXPECT_EQ(viewer.Tree()->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(viewer.List()->topLevelItemCount(), 0);
    EXPECT_EQ(asked, (std::vector<std::string>{"confirm delete all log, can not be restored",
                                               "confirm delete this log, can not be restored",
                                               "confirm delete all log, can not be restored"}));
}

}  // namespace alarm_view
