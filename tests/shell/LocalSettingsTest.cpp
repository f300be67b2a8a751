// The local settings window's plan pages (offscreen): the merge of one channel's plan into its
// device's chain, and the timer recording and timer capture pages' save, "apply to all devices"
// and range refusals against the plan files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QTimeEdit>
#include <QTreeWidgetItem>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FakeGrid.h"
#include "device/CDevice.h"
#include "hub/CDeviceTree.h"
#include "hub/COrvikHub.h"
#include "hub/stores/PlanEdits.h"
#include "liveview/CPreviewDialog.h"
#include "platform/Ini.h"
#include "recorder/CRecordFile.h"
#include "recorder/CRecordingCore.h"
#include "record/RecordType.h"
#include "record/DriveChoice.h"
#include "record/RecordType.h"
#include "shell/COrvikApp.h"
#include "shell/localset/CAlarmPlanPage.h"
#include "shell/localset/CBaseDialog.h"
#include "shell/localset/CContactRecordDialog.h"
#include "shell/localset/CDiskSpaceDialog.h"
#include "shell/localset/CTimerPlanPage.h"
#include "shell/localset/SysParamForm.h"
#include "shell/view/CLocalSetDialog.h"
#include "shell/view/COrvikView.h"
#include "shell/view/CommandWindowsHost.h"
#include "shell/view/HubReports.h"
#include "shell/view/LiveViewHost.h"
#include "shell/view/ViewCommandIds.h"
#include "skinlib/CHeaderCtrlCl.h"
#include "skinlib/CListCtrlCl.h"
#include "skinlib/WindowText.h"
#include "support/MainWindowKit.h"
#include "uikit/CTipStatic.h"
#include "uikit/DayScheduleEditor.h"
#include "wire/LayoutCodec.h"

namespace {

// A RecorderJob double that records nothing: it only holds a started flag that Stop clears. The
// tests compare its address to tell whether a store kept an entry's writer or made a new one, and
// read IsStarted to see whether a replacement stopped it. The counting lives in the test's
// factory, not here.
class CountedWriter : public RecorderJob {
public:
    // Not started by default; Link passes true to stand for a recording in progress.
    explicit CountedWriter(bool started = false) : started(started) {}
    void Run(std::uintptr_t) override {}
    void SetRecordType(int) override {}
    bool IsStarted() const override { return started; }
    int Write(const std::uint8_t*, std::uint32_t, int) override { return 0; }
    // Clearing the flag is the only visible effect of a stop, which is how the linkage test sees
    // that ReplaceSourceLinks stopped a running rule.
    void Stop() override { started = false; }
    bool started;
};

// Builds a one-channel record plan in which only the every-day slot is set: on, starting at
// startHour:00:00 and ending 23:59:59 with a zero last byte (the same layout the page test writes
// for Monday). Each step uses a different startHour, so the equality check after the last step can
// only pass if the whole record was overwritten.
_stDeviceRecordInfo Plan(std::uint32_t device, std::uint8_t channel, std::uint8_t on,
                         std::uint8_t startHour) {
    // Value-initialising zeroes every field not set below, so the comparison with a later
    // Plan(...) depends only on these four.
    _stDeviceRecordInfo r{};
    r.deviceId = device;
    r.channel = channel;
    r.recordOn = on;
    r.everyDay = {1, startHour, 0, 0, 23, 59, 59, 0};
    return r;
}

// Feeds StoreChannelPlan one plan per step. After each step it flattens every chain into (device,
// channel) pairs in the order ChainsLocked gives them, and checks how many writers the factory has
// made in total. A step that hits an existing channel must make no writer and keep the old one.
TEST(ChannelPlanMergeTest, OneEntryPerChannelAppendedAtItsDevicesChainEndWithItsWriterKept) {
    struct Step {
        _stDeviceRecordInfo plan;
        // (device, channel) per chain entry after the step, chains by device id
        std::vector<std::pair<std::uint32_t, int>> entries;
        // A running total, so a step that only overwrites leaves it where the previous step left
        // it.
        int writersMade;  // in all so far
    };
    // Worked through: (7,3) starts device 7's chain and makes writer 1. (7,1) goes after it, not
    // in channel order, and makes writer 2. (5,0) opens a second chain that lists before 7 and
    // makes writer 3. (7,3) again, now off and starting at 10, keeps the same three entries and
    // the total of 3.
    const Step steps[] = {
        {Plan(7, 3, 1, 8), {{7, 3}}, 1},                   // no chain: the device's first entry
        {Plan(7, 1, 1, 9), {{7, 3}, {7, 1}}, 2},           // another channel: at the chain's end
        {Plan(5, 0, 1, 1), {{5, 0}, {7, 3}, {7, 1}}, 3},   // another device: a chain of its own
        {Plan(7, 3, 0, 10), {{5, 0}, {7, 3}, {7, 1}}, 3},  // the same channel: overwritten in place
    };
    DevicePlanStore<_stDeviceRecordInfo> store;
    int made = 0;
    std::vector<const RecorderJob*> writers;
    // StoreChannelPlan calls this only when it creates an entry, so `made` counts new entries.
    const PlanWriterFactory factory = [&] {
        ++made;
        return std::make_unique<CountedWriter>();
    };
    // Set in the first step to the writer of entry (7,3). Every later step, including the
    // overwrite of (7,3) itself, must still show that same object at the chain's front.
    const RecorderJob* firstWriter = nullptr;
    for (const Step& s : steps) {
        StoreChannelPlan(store, s.plan, factory);
        std::vector<std::pair<std::uint32_t, int>> entries;
        // The *Locked accessors expect the store's mutex to be held. The guard is scoped to the
        // loop body, so it is released before the next StoreChannelPlan call.
        std::lock_guard<std::mutex> l(store.Mutex());
        for (const auto& [id, chain] : store.ChainsLocked())
            for (const auto& e : chain) {
                entries.emplace_back(id, e.record.channel);
                EXPECT_NE(e.recorder, nullptr);
            }
        EXPECT_EQ(entries, s.entries);
        EXPECT_EQ(made, s.writersMade);
        // Device 7's chain front stays (7,3) in every step because new channels are appended at
        // the end, never in front.
        const auto& first = store.ChainLocked(7)->front();
        if (!firstWriter) firstWriter = first.recorder.get();
        EXPECT_EQ(first.recorder.get(), firstWriter);  // a running recording keeps its file
    }
    // The loop's guard is gone, so the mutex is taken again for the final read.
    std::lock_guard<std::mutex> l(store.Mutex());
    // The whole record, not just the on flag, now equals step 4's plan.
    EXPECT_EQ(store.ChainLocked(7)->front().record, Plan(7, 3, 0, 10));
    // A store that takes pictures gets no writer.
    DevicePlanStore<_stDeviceSnapInfo> pictures;
    // Called without a factory, as for picture plans, the new entry carries a null recorder.
    StoreChannelPlan(pictures, _stDeviceSnapInfo{.deviceId = 1, .channel = 2});
    EXPECT_EQ(pictures.ChainLocked(1)->front().recorder, nullptr);
}

// A block with every field set, including reserved and padding bytes, an out-of-list shutdown day,
// and bytes after the sound path's zero. A round trip that rewrote any byte the form does not own
// would therefore show up in the encoded comparison.
_stSysParam StoredParams() {
    _stSysParam p{};
    p.packageSizeMB = 128;
    p.minFreeSpaceMB = 4096;
    p.diskFullPolicy = 1;
    // The shutdown switch and its copy both start at 1. The edit test clears the switch and
    // expects the copy cleared with it.
    p.autoShutdownCopy = p.autoShutdown = 1;
    p.recordWithSound = 1;
    p.logKeepDays = 30;
    p.logAlarms = 1;
    p.repeatAlarmSeconds = 20;
    p.alarmSoundSeconds = 15;
    p.alarmRecordSeconds = 12;
    p.recordDriveIndex = 2;
    p.displayScale = 2;
    p.reserved34 = {1, 2, 3, 4};
    std::memcpy(p.recordDrives.data(), "CDE", 3);
    // If the form rewrote this day from its combo, the stored 0xFF would not survive the
    // byte-for-byte test.
    p.shutdownDay = 0xFF;  // a day the list cannot show
    p.startupDay = 3;
    p.shutdownTime = 1281000000;
    p.startupTime = 1281003600;
    p.padding74 = {7, 7};
    // Every byte of the path is 'x' first. The 11-byte copy below puts "/snd/a.wav" and its zero
    // at 0..10, leaving 11..255 as 'x'.
    p.alarmWavePath.fill('x');  // what follows the zero stays as read
    std::memcpy(p.alarmWavePath.data(), "/snd/a.wav", 11);
    p.padding340 = {9, 9, 9, 9};
    return p;
}

// Builds a form from the stored block and applies it unedited to a copy. The encoded bytes of copy
// and original must match, so applying writes only values the form read and leaves every other
// byte alone.
TEST(SysParamFormTest, AnUnchangedFormGivesBackTheStoredBlockByteForByte) {
    const _stSysParam stored = StoredParams();
    _stSysParam p = stored;
    EXPECT_EQ(kv::ApplySysParamForm(kv::FormFromSysParam(stored), p).kind, kv::SysParamVerdict::kOk);
    EXPECT_EQ(kv::EncodeToArray(p), kv::EncodeToArray(stored));
}

// Each case edits some numeric texts of an otherwise unchanged form. The verdict must name the
// expected kind and the number's index (-1 when accepted), and a refused form must leave the block
// exactly as read.
TEST(SysParamFormTest, NumbersAreCheckedInOrderAndAFaultWritesNothing) {
    struct Case {
        // Pairs of number index and the text typed into it.
        std::vector<std::pair<int, const char*>> numbers;
        kv::SysParamVerdict::Kind kind;
        int at;
    };
    using V = kv::SysParamVerdict;
    // The cases pin the ranges by their edges. Package size is 10..300 (9 and 301 refused), free
    // space at least 2000, log days 10..99, repeated alarm at most 3600, sound length 1..600 and
    // alarm record length at least 10. When log days is 5 and package size is 1, package size is
    // reported, so it is checked first. Yet "1x" in log days is reported ahead of an out-of-range
    // package size. Empty text and a value too large to read both count as not a number.
    const Case cases[] = {
        {{{kv::kPackageSize, "9"}}, V::kOutOfRange, kv::kPackageSize},
        {{{kv::kPackageSize, "301"}}, V::kOutOfRange, kv::kPackageSize},
        {{{kv::kPackageSize, "10"}, {kv::kMinFreeSpace, "2000"}}, V::kOk, -1},
        {{{kv::kPackageSize, "300"}}, V::kOk, -1},
        {{{kv::kMinFreeSpace, "1999"}}, V::kOutOfRange, kv::kMinFreeSpace},
        {{{kv::kLogDays, "9"}}, V::kOutOfRange, kv::kLogDays},
        {{{kv::kLogDays, "100"}}, V::kOutOfRange, kv::kLogDays},
        {{{kv::kRepeatedAlarm, "3601"}}, V::kOutOfRange, kv::kRepeatedAlarm},
        {{{kv::kAlarmSoundLength, "0"}}, V::kOutOfRange, kv::kAlarmSoundLength},
        {{{kv::kAlarmSoundLength, "601"}}, V::kOutOfRange, kv::kAlarmSoundLength},
        {{{kv::kAlarmRecordLength, "9"}}, V::kOutOfRange, kv::kAlarmRecordLength},
        // the first fault in the check order is the one reported
        {{{kv::kLogDays, "5"}, {kv::kPackageSize, "1"}}, V::kOutOfRange, kv::kPackageSize},
        {{{kv::kLogDays, "1x"}, {kv::kPackageSize, "1"}}, V::kNotANumber, kv::kLogDays},
        {{{kv::kMinFreeSpace, ""}}, V::kNotANumber, kv::kMinFreeSpace},
        {{{kv::kMinFreeSpace, "99999999999"}}, V::kNotANumber, kv::kMinFreeSpace},
    };
    for (const Case& c : cases) {
        // A fresh form and a fresh block for each case, so one case's edits cannot carry into the
        // next.
        kv::SysParamForm f = kv::FormFromSysParam(StoredParams());
        for (const auto& [n, text] : c.numbers)
            f.numbers[n] = text;
        _stSysParam p = StoredParams();
        const kv::SysParamVerdict v = kv::ApplySysParamForm(f, p);
        // The first edited text is streamed so a failing case can be told apart in the output.
        EXPECT_EQ(v.kind, c.kind) << c.numbers.front().second;
        EXPECT_EQ(v.number, c.at) << c.numbers.front().second;
        if (c.kind != V::kOk) {
            // Relies on operator== over the whole block: no field may be written before the
            // refusal is found.
            EXPECT_EQ(p, StoredParams());
        }
    }
    // A sound file that does not fit its 256-byte field with its zero.
    kv::SysParamForm f = kv::FormFromSysParam(StoredParams());
    // 256 characters plus the terminating zero need 257 bytes in a 256-byte field, so this is
    // refused.
    f.alarmSoundFile = std::string(256, 'a');
    _stSysParam p = StoredParams();
    EXPECT_EQ(kv::ApplySysParamForm(f, p).kind, kv::SysParamVerdict::kPathTooLong);
    // 255 characters plus the zero fill the field exactly, with the zero landing in its last byte.
    f.alarmSoundFile.pop_back();
    EXPECT_EQ(kv::ApplySysParamForm(f, p).kind, kv::SysParamVerdict::kOk);
    EXPECT_EQ(p.alarmWavePath[255], '\0');
}

// Edits several kinds of field at once and checks where each one lands in the block.
TEST(SysParamFormTest, EditedValuesLandInTheirFields) {
    kv::SysParamForm f = kv::FormFromSysParam(StoredParams());
    // Surrounding spaces are accepted; the value stored is 250.
    f.numbers[kv::kPackageSize] = " 250 ";
    f.ignoreAlarms = f.sensorAlarmFullWindow = true;  // both on only through stored data
    f.recordWithSound = false;
    f.autoShutdown = false;
    f.startupDay = 6;
    f.alarmSoundFile = "/b.wav";
    // The block starts as StoredParams, where ignoreAlarms and the full-window flag are 0.
    _stSysParam p = StoredParams();
    ASSERT_EQ(kv::ApplySysParamForm(f, p).kind, kv::SysParamVerdict::kOk);
    EXPECT_EQ(p.packageSizeMB, 250u);
    // The form's ignoreAlarms is true, yet the stored 0 is kept. The full-window flag below does
    // take the form's value.
    EXPECT_EQ(p.ignoreAlarms, 0);
    EXPECT_EQ(p.sensorAlarmFullWindow, 1);
    EXPECT_EQ(p.recordWithSound, 0);
    EXPECT_EQ(p.autoShutdown, 0);
    // Turning auto-shutdown off clears its copy in the same apply.
    EXPECT_EQ(p.autoShutdownCopy, 0);
    EXPECT_EQ(p.startupDay, 6);
    // "/b.wav" is six characters, so its zero sits at index 6. Index 12 still holds the 'x' that
    // StoredParams placed there: bytes past the new zero are not cleared.
    EXPECT_STREQ(p.alarmWavePath.data(), "/b.wav");
    EXPECT_EQ(p.alarmWavePath[12], 'x');
}

// DriveSizeText shows whole megabytes below 1024 MiB, truncated, so 1024 MiB less one byte reads
// "1023 MB". From 1024 MiB it shows gigabytes with two decimals: 1536 MiB gives "1.50 GB" and 500
// GiB gives "500.00 GB".
TEST(RecordDiskRowsTest, SizesAsThePageShowsThem) {
    constexpr std::uint64_t MiB = 1ull << 20;
    const std::pair<std::uint64_t, const char*> cases[] = {
        {500 * 1024 * MiB, "500.00 GB"}, {800 * MiB, "800 MB"}, {1023 * MiB + MiB - 1, "1023 MB"},
        {1024 * MiB, "1.00 GB"},         {0, "0 MB"},           {1536 * MiB, "1.50 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(kv::DriveSizeText(bytes), text) << bytes;
    // Every letter slot starts non-zero, so the check below shows StoreDriveLetters zeroing the
    // slots after the letters it writes.
    _stSysParam p{};
    p.recordDrives.fill('Q');
    kv::StoreDriveLetters(p, "CD");
    EXPECT_EQ(kv::StoredDriveLetters(p), "CD");
    EXPECT_TRUE(std::all_of(p.recordDrives.begin() + 2, p.recordDrives.end(), [](char c) { return c == 0; }));
    // An empty letter string clears the whole array.
    kv::StoreDriveLetters(p, "");
    EXPECT_EQ(p.recordDrives, decltype(p.recordDrives){});
}

// Builds the record disk page's rows from a drive table and a mount list given as text in
// /proc/self/mountinfo layout. D and E are mapped, but only /mnt/old exists and the probe gives it
// 1 GiB free of 2. The page's own callbacks report every mount writable except /mnt/locked, with 5
// of 10 bytes free.
TEST(RecordDiskRowsTest, ThePageListsTheTablesLettersThenTheDisksItLacksAndWhyOthersAreLeftOut) {
    kv::RecordDrives drives;
    drives.Map('D', "/mnt/old");
    drives.Map('E', "/gone");
    drives.SetProbe({[](const std::string& f) { return f == "/mnt/old"; },
                     [](const std::string&) { return kv::DriveSpace{1ull << 30, 2ull << 30}; }});
    const auto mounts = kv::ParseMountInfo(
        "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
        "32 22 8:33 / /mnt/old rw - ext4 /dev/sdc1 rw\n"
        "33 22 8:34 / /mnt/new rw - xfs /dev/sdc2 rw\n"
        "34 22 8:35 / /mnt/locked rw - xfs /dev/sdc3 rw\n"
        "35 22 0:21 / /proc rw - proc proc rw\n");
    // The two callbacks answer for mounts the table does not map; mapped letters use the table's
    // probe.
    const kv::DrivePageRows page = kv::ReadDrivePage(
        drives, mounts, [](const std::string& f) { return f != "/mnt/locked"; },
        [](const std::string&) { return kv::DriveSpace{5, 10}; });
    // Expected rows in order: the table's letters first, then unmapped usable disks with letter 0.
    struct Row {
        char letter;
        const char* folder;
        kv::DriveKind kind;
        std::uint64_t free;
    } rows[] = {
        {'D', "/mnt/old", kv::DriveKind::OwnDisk, 1ull << 30},  // mapped: its letter's row only
        {'E', "/gone", kv::DriveKind::None, 0},
        {0, "/mnt/new", kv::DriveKind::OwnDisk, 5},  // a disk the table lacks
    };
    ASSERT_EQ(page.rows.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(page.rows[i].letter, rows[i].letter) << i;
        EXPECT_EQ(page.rows[i].folder, rows[i].folder) << i;
        EXPECT_EQ(page.rows[i].kind, rows[i].kind) << i;
        // A row without a space value, such as E with its missing folder, compares as 0.
        EXPECT_EQ(page.rows[i].space ? page.rows[i].space->freeBytes : 0, rows[i].free) << i;
    }
    // Mounts left out, each with its reason. They come in mount order, and /mnt/old is absent
    // because the table already maps it.
    std::vector<std::pair<std::string, kv::MountVerdict>> refused;
    for (const auto& r : page.refused)
        refused.emplace_back(r.point, r.verdict);
    EXPECT_EQ(refused, (std::vector<std::pair<std::string, kv::MountVerdict>>{
                           {"/", kv::MountVerdict::SystemDisk},
                           {"/mnt/locked", kv::MountVerdict::NotWritable},
                           {"/proc", kv::MountVerdict::KernelFileSystem}}));
}

// Builds one linkage rule with its own writer, started when `running` is true. The store then owns
// both record and writer as one entry.
LinkEntry Link(std::uint32_t srcDev, std::uint32_t srcCh, std::uint32_t dstDev, std::uint32_t dstCh,
               bool running = false) {
    _stDeviceContactRecordInfo r{};
    r.sourceDeviceId = srcDev;
    r.sourceChannel = srcCh;
    r.targetDeviceId = dstDev;
    r.targetChannel = dstCh;
    return {r, std::make_unique<CountedWriter>(running)};
}

// The store holds two rules of source (1,0), one of which is recording, plus rules of sources
// (1,1) and (4,0). Replacing the rules of (1,0) must remove exactly its two entries, stop the
// running one, report that target, keep the others in order and append the new rule.
TEST(LinkageRulesTest, ASaveReplacesEveryRuleOfItsSourceAndStopsTheirRecordings) {
    PlanList<_stDeviceContactRecordInfo> store;
    store.Append(Link(1, 0, 2, 0));
    store.Append(Link(1, 1, 2, 1));
    store.Append(Link(1, 0, 3, 2, true));  // recording now
    store.Append(Link(4, 0, 1, 0, true));  // another source's recording goes on
    // Captured before the replace so the test can show that the removed entry still owns this same
    // writer.
    const RecorderJob* running = store.EntriesLocked()[2].recorder.get();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stopped;
    std::vector<LinkEntry> rules;
    rules.push_back(Link(1, 0, 5, 7));
    // The callback gets the target device and channel of each stopped recording. Entry 0 was not
    // recording, so only (3,2) is reported.
    auto removed = ReplaceSourceLinks(store, 1, 0, std::move(rules),
                                      [&](std::uint32_t d, std::uint32_t c) { stopped.emplace_back(d, c); });
    // Removed entries come back in store order, so the running rule, which was third in the store,
    // is second here.
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[1].recorder.get(), running);
    EXPECT_FALSE(running->IsStarted());
    EXPECT_EQ(stopped, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 2}}));
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> left;
    for (const auto& e : store.EntriesLocked())
        left.emplace_back(e.record.sourceDeviceId, e.record.sourceChannel, e.record.targetDeviceId);
    EXPECT_EQ(left, (std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>{
                        {1, 1, 2}, {4, 0, 1}, {1, 0, 5}}));
    // Index 1 is now source (4,0); its recording goes on.
    EXPECT_TRUE(store.EntriesLocked()[1].recorder->IsStarted());
    // No rules: the source's links are gone.
    EXPECT_EQ(ReplaceSourceLinks(store, 1, 0, {}, [](auto, auto) {}).size(), 1u);
    EXPECT_EQ(store.Count(), 2u);
}

// LinkTriggerOfAlarmType maps combo indices 0..15 to trigger 2, 16 to 3, 17 to 1 and 18 to 4. The
// reverse maps 2 to index 0, not back to the index chosen, and unknown triggers such as 0 or 9 to
// 0. The linkage page test relies on this: index 4 saves trigger 2 and shows index 0 again.
TEST(LinkageRulesTest, AlarmTypesAndTriggers) {
    const std::pair<int, int> cases[] = {{0, 2}, {4, 2}, {15, 2}, {16, 3}, {17, 1}, {18, 4}};
    for (const auto& [index, trigger] : cases)
        EXPECT_EQ(kv::LinkTriggerOfAlarmType(index), trigger) << index;
    const std::pair<std::uint32_t, int> back[] = {{1, 17}, {2, 0}, {3, 16}, {4, 18}, {0, 0}, {9, 0}};
    for (const auto& [trigger, index] : back)
        EXPECT_EQ(kv::AlarmTypeOfLinkTrigger(trigger), index) << trigger;
}

class LocalSettingsPages : public ::testing::Test {
protected:
    // The main window with device A (four channels, id 1240, "10.1.2.3") listed and the local
    // settings window open.
    void SetUp() override {
        COrvikView& view = kit_.Open(kit_.Root());
        // The scripted device logs into journal_. AddDevice takes a std::unique_ptr<CDevice>
        // lvalue, hence the conversion first.
        auto device = std::make_unique<kvtest::ScriptedDevice>("A", 1240, 1, "00001240", 4, journal_);
        device->Stored().SetAddress("10.1.2.3");
        std::unique_ptr<CDevice> owned = std::move(device);
        view.Hub().Wiring().devices.AddDevice(owned);
        // The command creates the local settings window. The host keeps it, and the QPointer field
        // turns null if the window is destroyed.
        ASSERT_TRUE(view.OnCommand(kv::ID_LOCAL_SETTINGS));
        window_ = view.CommandWindows().LocalSettingsWindow();
        ASSERT_TRUE(window_);
    }
    // Cancels only a window still alive, since tests may close it or null the pointer. Pending
    // events then run while the kit still exists.
    void TearDown() override {
        if (window_) window_->OnCancel();
        QApplication::processEvents();
    }
    // Finds a page by object name. qobject_cast yields null when the page is not a PageType, which
    // the tests catch with ASSERT_TRUE.
    template <class PageType = CTimerPlanPage>
    PageType* Page(const char* name) {
        for (int i = 0; i < window_->PageCount(); ++i)
            if (window_->PageAt(i)->objectName() == name) return qobject_cast<PageType*>(window_->PageAt(i));
        return nullptr;
    }
    template <class PageType>
    void Select(PageType& page, int row) {
        Select(*page.ChannelList(), row);
    }
    // Sets the current item and then emits itemClicked as a mouse click would. The pages load the
    // clicked channel's stored plan on that signal, as the reloads after each Select show.
    void Select(CListCtrlCl& list, int row) {
        QTreeWidgetItem* item = list.topLevelItem(row);
        list.setCurrentItem(item);
        emit list.itemClicked(item, 0);
    }
    COrvikHub& Hub() { return kit_.View().Hub(); }
    // Reads a plan or parameter file from the kit's home folder, where the pages write them.
    std::string File(const char* name) { return kvtest::ReadFile(kit_.Home() + name); }

    kvtest::MainWindowKit kit_;
    kvtest::Journal journal_;
    QPointer<CLocalSetDialog> window_;
};

// The window: its caption, its page tree from top to bottom (opening on the first page), keys
// that close nothing, and cancel rebuilding the round-robin tab.
TEST_F(LocalSettingsPages, TheWindowListsItsPagesKeepsEnterAndEscapeAndCancelRefillsTheRoundRobinTab) {
    // Tr is the translated text, so the checks hold in any language the program loads.
    EXPECT_EQ(window_->windowTitle(), Tr("Local settings"));
    // Pages in tree order. A page matches by object name or by class name, since some pages are
    // identified only by their class.
    const struct {
        const char* label;
        const char* page;
    } pages[] = {
        {"Local settings", "CBaseDialog"},       {"Timer recording", "CRecordDialog"},
        {"Alarm record", "CAlarmRecordDialog"},   {"Linkage record", "CContactRecordDialog"},
        {"Record disk", "CDiskSpaceDialog"},      {"Alarm capture", "CLocalSnapDialog"},
        {"Timer capture", "CTimeSnapDialog"},     {"SerialCtrl settings", "CSerialCtrlDemoDlg"},
        {"Roundrobin settings", "CPollDialog"},
    };
    auto* tree = window_->findChild<QTreeWidget*>("ctlPageTree");
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(std::size(pages)));
    ASSERT_EQ(window_->PageCount(), static_cast<int>(std::size(pages)));
    for (int i = 0; i < window_->PageCount(); ++i) {
        EXPECT_EQ(tree->topLevelItem(i)->text(0), Tr(pages[i].label)) << i;
        // Every item shows the page tree's picture, which the program folder holds.
        const QString picture = tree->topLevelItem(i)->data(0, CLocalSetDialog::kImagePathRole).toString();
        EXPECT_TRUE(picture.endsWith("/res/tree_icon_app_mgr.png")) << picture.toStdString();
        const QWidget* page = window_->PageAt(i);
        EXPECT_TRUE(page->objectName() == pages[i].page ||
                    QString(page->metaObject()->className()) == pages[i].page)
            << i << " " << page->objectName().toStdString();
    }
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    // The picture must actually be present in the test program's folder and load as an image.
    EXPECT_FALSE(QImage(QString::fromStdString((kvtest::BinDir() / "res/tree_icon_app_mgr.png").string())).isNull());

    // Shown so key clicks are delivered.
    window_->show();
    const QPointer<QTreeWidget> focused = tree;
    // Return, Enter and Escape go both to the window and to the focused tree. After each key the
    // window must still exist and be visible.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        for (QWidget* target : {static_cast<QWidget*>(window_.data()), static_cast<QWidget*>(focused.data())}) {
            ASSERT_TRUE(window_ && focused && window_->isVisible()) << key;
            QTest::keyClick(target, key);
            QApplication::processEvents();
        }
        ASSERT_TRUE(window_ && window_->isVisible()) << key;
    }
    // Counts fillPollTree emissions: cancelling the window must ask the view to rebuild the
    // round-robin tab exactly once.
    QSignalSpy refills(&kit_.View(), &COrvikView::fillPollTree);
    window_->OnCancel();
    EXPECT_EQ(refills.count(), 1);
}

// The channel lists of every page that has them: each column as wide as its title drawn in the
// header's font (the header centres a wider title and its neighbours paint over both ends) and
// as its cells need.
TEST_F(LocalSettingsPages, ChannelListsShowTheirTitlesAndCellsWhole) {
    // Pages with channel lists and how many lists each has; the linkage page has a source list and
    // a target list.
    const struct {
        const char* page;
        int lists;
    } pages[] = {{"CRecordDialog", 1},
                 {"CAlarmRecordDialog", 1},
                 {"CContactRecordDialog", 2},
                 {"CLocalSnapDialog", 1},
                 {"CTimeSnapDialog", 1}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        QWidget* page = nullptr;
        // Same match as Page, by object name or class name, but without the cast.
        for (int i = 0; i < window_->PageCount(); ++i)
            if (window_->PageAt(i)->objectName() == p.page ||
                QString(window_->PageAt(i)->metaObject()->className()) == p.page)
                page = window_->PageAt(i);
        ASSERT_TRUE(page);
        const QList<CListCtrlCl*> lists = page->findChildren<CListCtrlCl*>();
        ASSERT_EQ(lists.size(), p.lists);
        for (CListCtrlCl* list : lists) {
            const QFontMetrics title(list->Header()->TitleFont());
            for (int c = 0; c < list->columnCount(); ++c) {
                const QString text = list->Header()->titles.value(c);
                // The title's width in the header font plus 4 pixels must fit, or the centred
                // title would be clipped at both ends.
                EXPECT_GE(list->columnWidth(c), title.horizontalAdvance(text) + 4) << text.toStdString();
                // The cast reaches QAbstractItemView's public sizeHintForColumn; QTreeView's
                // override is protected. The column must also be at least as wide as its widest
                // cell.
                EXPECT_GE(list->columnWidth(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c))
                    << text.toStdString();
            }
        }
        // The rows are the listed device's channels.
        ASSERT_EQ(lists.front()->topLevelItemCount(), 4);
        // Column 2 holds the channel name, one-based, so row 3 reads "channel4".
        EXPECT_EQ(lists.front()->topLevelItem(3)->text(2), "channel4");
    }
}

// Covers the whole timer record page: no-op save, a Monday plan written as exact bytes, a stored
// plan in the device's encodings passed back unchanged, and "apply to all devices" filling every
// channel.
TEST_F(LocalSettingsPages, TimerRecordingSavesTheSelectedChannelsPlanAndGivesBackWhatItRead) {
    CTimerPlanPage* page = Page("CRecordDialog");
    ASSERT_TRUE(page);
    CListCtrlCl& list = *page->ChannelList();
    // Columns 0 to 2 are device name, address and channel.
    ASSERT_EQ(list.topLevelItemCount(), 4);
    EXPECT_EQ(list.topLevelItem(3)->text(0), "A");
    EXPECT_EQ(list.topLevelItem(3)->text(1), "10.1.2.3");
    EXPECT_EQ(list.topLevelItem(3)->text(2), "channel4");

    // Without a selected row "save" does nothing, not even a message.
    page->OnSave();
    EXPECT_TRUE(kit_.Texts().empty());
    EXPECT_FALSE(std::filesystem::exists(kit_.Home() + "record.dat"));

    // Row 2 is channel 2, zero-based, as expected.channel below shows.
    Select(*page, 2);
    page->PlanSwitch()->setChecked(true);
    // Schedule row 2 lands in weekdays[1], and row 1 in weekdays[0], as the reload of the odd plan
    // shows.
    page->Schedule()->DayCheck(2)->setChecked(true);  // Monday
    page->Schedule()->StartEdit(2)->setTime(QTime(8, 0, 0));
    page->OnSave();
    EXPECT_EQ(kit_.Texts(), std::vector<std::string>{"save success"});
    _stDeviceRecordInfo expected{};
    expected.deviceId = 1240;
    expected.channel = 2;
    expected.recordOn = 1;
    // Untouched days are written off, from 00:00:00 to 23:59:59, with a zero last byte.
    for (auto& day : expected.weekdays)
        day = {0, 0, 0, 0, 23, 59, 59, 0};
    expected.everyDay = {0, 0, 0, 0, 23, 59, 59, 0};
    expected.weekdays[1] = {1, 8, 0, 0, 23, 59, 59, 0};
    // The file holds exactly one encoded record, since only one channel has a plan.
    const auto bytes = kv::EncodeToArray(expected);
    EXPECT_EQ(File("record.dat"), std::string(bytes.begin(), bytes.end()));

    // A stored plan in the device's own encodings (no time, end of day, a last byte) comes back
    // from the page unchanged when the operator only switches rows.
    _stDeviceRecordInfo odd = expected;
    odd.channel = 1;
    // Start 255:255:255, end 24:00:00 and a last byte of 9 cannot be typed on the page. The page
    // must keep them rather than re-encode them from its time edits.
    odd.weekdays[0] = {1, 255, 255, 255, 24, 0, 0, 9};
    odd.everyDay = {1, 6, 30, 0, 24, 0, 0, 4};
    // Put straight into the hub's store, as if read from disk, without going through the page.
    StoreChannelPlan(Hub().Plans().RecordPlans(), odd);
    Select(*page, 0);
    // Row 0 has no plan, so the page shows defaults: switch off and end 23:59:59.
    EXPECT_FALSE(page->PlanSwitch()->isChecked());  // a channel without a plan shows the defaults
    EXPECT_EQ(page->Schedule()->EndEdit(0)->time(), QTime(23, 59, 59));
    Select(*page, 1);
    EXPECT_TRUE(page->Schedule()->DayCheck(1)->isChecked());
    // Saving on row 1 writes the odd record back byte for byte, after channel 2's record, in store
    // order.
    page->OnSave();
    const auto oddBytes = kv::EncodeToArray(odd);
    EXPECT_EQ(File("record.dat"),
              std::string(bytes.begin(), bytes.end()) + std::string(oddBytes.begin(), oddBytes.end()));
    EXPECT_EQ(Hub().Plans().RecordPlans().Count(), 2u);

    // "apply to all devices" puts the plan into every channel and writes the file.
    Select(*page, 2);
    // From two stored channels to four: the plan on row 2 overwrites the existing ones and fills
    // the rest. The file then holds four records.
    page->OnApplyToAll();
    EXPECT_EQ(kit_.Texts().back(), "apply success");
    EXPECT_EQ(Hub().Plans().RecordPlans().Count(), 4u);
    EXPECT_EQ(File("record.dat").size(), 4 * _stDeviceRecordInfo::kSize);
}

// The capture page's interval must be 2..1200000 and its count 1..20. Non-numbers and empty text
// are refused like out-of-range values. The page opens with 3 and 1.
TEST_F(LocalSettingsPages, TimerCaptureRefusesNumbersOutOfItsRanges) {
    CTimerPlanPage* page = Page("CTimeSnapDialog");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->IntervalEdit()->text(), "3");
    EXPECT_EQ(page->CountEdit()->text(), "1");
    Select(*page, 0);
    struct Case {
        const char *interval, *count;
        bool saved;
    };
    const Case cases[] = {
        {"1", "1", false}, {"1200001", "1", false}, {"x", "1", false}, {"", "1", false},
        {"2", "0", false}, {"2", "21", false},      {"2", "1", true},  {"1200000", "20", true},
    };
    for (const Case& c : cases) {
        // Each save must give exactly one message, so earlier ones are cleared.
        kit_.ClearNotices();
        page->IntervalEdit()->setText(c.interval);
        page->CountEdit()->setText(c.count);
        page->OnSave();
        // ASSERT rather than EXPECT so Texts()[0] below is never read from an empty list.
        ASSERT_EQ(kit_.Texts().size(), 1u) << c.interval << " " << c.count;
        EXPECT_EQ(kit_.Texts()[0] == "save success", c.saved)
            << c.interval << " " << c.count << ": " << kit_.Texts()[0];
        if (!c.saved) {
            EXPECT_NE(kit_.Texts()[0].find("Please enter an integer between"), std::string::npos);
        }
    }
    // Both accepted saves were on channel 0, so one entry.
    EXPECT_EQ(Hub().Plans().TimeSnapPlans().Count(), 1u);
}

// A capture plan that has already taken 4 of 5 pictures is saved again from the page. The save
// must zero the count taken and the last capture time and keep the settings. "apply to all
// devices" changes the store but leaves the file until the next save.
TEST_F(LocalSettingsPages, ACaptureSaveResetsThePictureCountAndApplyToAllWaitsForTheNextSave) {
    CTimerPlanPage* page = Page("CTimeSnapDialog");
    ASSERT_TRUE(page);
    _stDeviceTimeSnapInfo taken{};
    taken.deviceId = 1240;
    taken.channel = 3;
    taken.captureOn = 1;
    taken.intervalSeconds = 60;
    taken.countLimit = 5;
    taken.countLimitOn = 1;
    taken.taken = 4;
    taken.lastCapture = 1700000000;
    StoreChannelPlan(Hub().Plans().TimeSnapPlans(), taken);
    Select(*page, 3);
    EXPECT_EQ(page->IntervalEdit()->text(), "60");
    EXPECT_TRUE(page->LimitSwitch()->isChecked());
    page->OnSave();
    {
        // ChainLocked needs the store's mutex; the block scope releases it before the page is used
        // again.
        std::lock_guard<std::mutex> l(Hub().Plans().TimeSnapPlans().Mutex());
        const _stDeviceTimeSnapInfo& r = Hub().Plans().TimeSnapPlans().ChainLocked(1240)->front().record;
        EXPECT_EQ(r.taken, 0u);
        EXPECT_EQ(r.lastCapture, 0u);
        EXPECT_EQ(r.intervalSeconds, 60u);
        EXPECT_EQ(r.countLimit, 5u);
    }
    // Kept to show the file unchanged after "apply to all devices".
    const std::string saved = File("timesnap.dat");
    EXPECT_EQ(saved.size(), _stDeviceTimeSnapInfo::kSize);
    page->OnApplyToAll();
    EXPECT_EQ(kit_.Texts().back(), "apply success");
    EXPECT_EQ(Hub().Plans().TimeSnapPlans().Count(), 4u);
    EXPECT_EQ(File("timesnap.dat"), saved);  // written with the next "save" only
    page->OnSave();
    EXPECT_EQ(File("timesnap.dat").size(), 4 * _stDeviceTimeSnapInfo::kSize);
}

TEST_F(LocalSettingsPages, TheSystemParameterPageOpensFirstRefusesWhatIsOutOfRangeAndSaves) {
    ASSERT_EQ(window_->PageAt(0)->objectName(), "CBaseDialog");
    auto* page = qobject_cast<CBaseDialog*>(window_->PageAt(0));
    ASSERT_TRUE(page);
    const std::string path = kit_.Home() + "sysparam.dat";
    // The file may not exist yet, so an absent file counts as empty both before and after the
    // refused save.
    const std::string before = std::filesystem::exists(path) ? File("sysparam.dat") : std::string();
    // 100 is outside 10..99. Save returns false, shows "parameter error", selects the offending
    // text and leaves the file as it was.
    page->NumberEdit(kv::kLogDays)->setText("100");
    EXPECT_FALSE(page->Save());
    EXPECT_EQ(kit_.Texts(), std::vector<std::string>{"parameter error"});
    EXPECT_EQ(page->NumberEdit(kv::kLogDays)->selectedText(), "100");
    EXPECT_EQ(std::filesystem::exists(path) ? File("sysparam.dat") : std::string(), before);

    page->NumberEdit(kv::kLogDays)->setText("45");
    // Unchecking this box is what clears recordWithSound in the saved block.
    page->Check(1252)->setChecked(false);  // VoiceRecode
    // Index 5 is stored as startupDay 5, so the combo index is the day value.
    page->DayCombo(true)->setCurrentIndex(5);
    page->ScaleCombo()->setCurrentIndex(1);
    ASSERT_TRUE(page->Save());
    _stSysParam saved{};
    const std::string bytes = File("sysparam.dat");
    ASSERT_EQ(bytes.size(), _stSysParam::kSize);
    // The written file is exactly one block long, so it decodes as a whole.
    kv::DecodeLayout<_stSysParam>(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        saved);
    EXPECT_EQ(saved.logKeepDays, 45);
    EXPECT_EQ(saved.recordWithSound, 0);
    EXPECT_EQ(saved.startupDay, 5);
    EXPECT_EQ(saved.displayScale, 1);
    // A window opened again shows what was stored.
    window_->OnOK();
    QApplication::processEvents();
    ASSERT_TRUE(kit_.View().OnCommand(kv::ID_LOCAL_SETTINGS));
    // The fixture's pointer is reassigned so TearDown cancels the new window.
    window_ = kit_.View().CommandWindows().LocalSettingsWindow();
    page = qobject_cast<CBaseDialog*>(window_->PageAt(0));
    EXPECT_EQ(page->NumberEdit(kv::kLogDays)->text(), "45");
    EXPECT_FALSE(page->Check(1252)->isChecked());
    EXPECT_EQ(page->DayCombo(true)->currentIndex(), 5);
}

// The system page's words: its labels, the sound file dialog's filter names, and the copy of
// the shutdown switch that opening sets.
TEST_F(LocalSettingsPages, TheSystemParameterPageShowsItsWrittenLabelsAndFilters) {
    auto* page = qobject_cast<CBaseDialog*>(window_->PageAt(0));
    ASSERT_TRUE(page);
    QStringList labels;
    for (const QLabel* l : page->findChildren<QLabel*>())
        labels << l->text();
    for (const char* text : {"package length(10 ~ 300 MB)", "Minimum disk space(≥2000MB)",
                             "The number of days to retain log(10~99)", "ignore", "(1-3600s)the repeated alarm",
                             "sound continued(1~600s)", "Display scale", "sound file"})
        EXPECT_TRUE(labels.contains(Tr(text))) << text;
    // Set by opening the window; the stored block of a fresh kit did not have it.
    EXPECT_EQ(Hub().SysParam().autoShutdownCopy, 1);

    // A non-native dialog built from the page's own filter, so its type combo exists as a widget.
    // HideNameFilterDetails drops the patterns, leaving only the names to compare.
    QFileDialog dialog(page, QString(), QString(), kSoundFileFilter);
    dialog.setOptions(QFileDialog::HideNameFilterDetails | QFileDialog::DontUseNativeDialog);
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_TRUE(types);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i)
        shown << types->itemText(i);
    EXPECT_EQ(shown, (QStringList{"Sound(wav)", "All Files(*.*)"}));
}

TEST_F(LocalSettingsPages, AutoLoginWritesAValidAutostartEntryAndTheLoginKeysAndRemovesItAgain) {
    auto* page = qobject_cast<CBaseDialog*>(window_->PageAt(0));
    ASSERT_TRUE(page);
    // The entry is sought under $XDG_CONFIG_HOME/autostart, the place the XDG autostart rules read
    // from.
    const std::filesystem::path entry =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "Kelvane.desktop";
    // The first click turns auto-login on: the entry must exist and carry an Exec= line.
    page->AutoLoginCheck()->click();
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_NE(kvtest::ReadFile(entry).find("Exec="), std::string::npos);
    QProcess validate;
    validate.start("desktop-file-validate", {QString::fromStdString(entry.string())});
    // Validation runs only where desktop-file-validate can start within 5 s. When it does run, it
    // must finish within 20 s and exit 0.
    if (validate.waitForStarted(5000)) {
        ASSERT_TRUE(validate.waitForFinished(20000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    }
    // The app's flag and the Login section of Orvik.ini are set together, with UserID ROOT.
    EXPECT_EQ(kit_.App().GetAutoLogin(), 1);
    CIni ini(kit_.Home() + "Orvik.ini");
    EXPECT_EQ(ini.GetInt("Login", "bAutoLogin", -1), 1);
    EXPECT_EQ(ini.GetString("Login", "UserID", ""), "ROOT");
    // A second click turns it off: the entry is deleted and bAutoLogin written as 0.
    page->AutoLoginCheck()->click();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(CIni(kit_.Home() + "Orvik.ini").GetInt("Login", "bAutoLogin", -1), 0);
}

TEST_F(LocalSettingsPages, TheRecordDiskPageTicksUsableDrivesAndStoresTheirLettersInDriveOrder) {
    const std::filesystem::path home = kit_.Home();
    std::filesystem::create_directories(home / "c");
    std::filesystem::create_directories(home / "d");
    // Appends a drive table: E maps to a folder that does not exist, while D and C map to real
    // folders, each marked as a folder.
    std::ofstream(home / "Orvik.ini", std::ios::app)
        << "\n[RecordDrives]\nE=" << (home / "gone").string() << "\nD=" << (home / "d").string()
        << "\nDFolder=1\nC=" << (home / "c").string() << "\nCFolder=1\n";
    // Z is no longer a drive
    Hub().ChangeSysParam([&](_stSysParam& p) { kv::StoreDriveLetters(p, "DZ"); }, COrvikHub::SysParamWrite::kLater);
    // The window is closed and opened again so the disk page is built after the table and letters
    // changed.
    window_->OnCancel();
    QApplication::processEvents();
    ASSERT_TRUE(kit_.View().OnCommand(kv::ID_LOCAL_SETTINGS));
    window_ = kit_.View().CommandWindows().LocalSettingsWindow();
    auto* page = window_->findChild<CDiskSpaceDialog*>();
    ASSERT_TRUE(page);
    // Until the rows are read the stored letters stay as they are.
    if (!page->Filled()) {
        page->Store();
        EXPECT_EQ(kv::StoredDriveLetters(Hub().SysParam()), "DZ");
    }
    // Polls with event processing until the page reports its rows.
    ASSERT_TRUE(kvtest::Eventually([&] {
        QApplication::processEvents();
        return page->Filled();
    }));
    CListCtrlCl& list = *page->DriveList();
    // The table's letters first; disks of this machine that it lacks may follow.
    ASSERT_GE(list.topLevelItemCount(), 2);
    // C comes first although the ini lists D first, so rows follow letter order. C is unticked
    // because only D was stored; D is ticked.
    EXPECT_EQ(list.topLevelItem(0)->text(1), "C:\\");
    EXPECT_FALSE(list.GetCheck(0));
    EXPECT_TRUE(list.GetCheck(1));
    EXPECT_NE(list.topLevelItem(1)->text(2), "-");  // the folder's file system has a size
    // A missing folder is not offered, and the page says which and why.
    EXPECT_TRUE(page->RefusedDrives()->text().contains("E:\\"));
    EXPECT_TRUE(page->RefusedDrives()->text().contains("Not offered"));

    // With C ticked, the save stores "CD" in letter order and Z is gone.
    list.SetCheck(0, true);
    page->OnSave();
    EXPECT_EQ(kit_.Texts().back(), "save success");
    EXPECT_EQ(kv::StoredDriveLetters(Hub().SysParam()), "CD");
    // With both unticked, OK stores an empty selection and writes the block. The drive-letter
    // bytes of sysparam.dat are then all zero.
    list.SetCheck(0, false);
    list.SetCheck(1, false);
    window_->OnOK();  // the window stores the selection and writes the parameters
    // Already closed; a null pointer keeps TearDown from cancelling it.
    window_ = nullptr;
    const std::string bytes = File("sysparam.dat");
    ASSERT_EQ(bytes.size(), _stSysParam::kSize);
    EXPECT_EQ(bytes.substr(38, 32), std::string(32, '\0'));
}

// With the recording core running: a folder chosen with the picker and a disk of this machine
// ticked on the record disk page become letters E and F of the drive table, written into
// "Orvik.ini" byte for byte, and the running core records onto them without a restart.
TEST(RecordDiskPage, AChosenFolderAndATickedDiskBecomeDrivesOfTheRunningCore) {
    kvtest::MainWindowKit kit;
    kit.WriteIni("[Login]\nLoginType=1\n");
    // The kit gets a record drive, so a recording core exists and the stored letter D stands for a
    // usable drive.
    kit.AddRecordDrive();
    COrvikView& view = kit.Open(kit.Root());
    const std::filesystem::path home = kit.Home();
    // Read before any edit so the end can check exactly which lines were appended.
    const std::string before = kvtest::ReadFile(home / "Orvik.ini");
    std::filesystem::create_directories(home / "chosen");
    std::filesystem::create_directories(home / "usb");
    view.Hub().ChangeSysParam([&](_stSysParam& p) { kv::StoreDriveLetters(p, "D"); }, COrvikHub::SysParamWrite::kLater);
    // The hub's recorder must be the real core; E is not usable before the page adds it.
    auto* core = dynamic_cast<kv::CRecordingCore*>(view.Hub().Recording());
    ASSERT_TRUE(core);
    EXPECT_FALSE(core->Drives().IsUsable('E'));

    ASSERT_TRUE(view.OnCommand(kv::ID_LOCAL_SETTINGS));
    QPointer<CLocalSetDialog> window = view.CommandWindows().LocalSettingsWindow();
    ASSERT_TRUE(window);
    auto* page = window->findChild<CDiskSpaceDialog*>();
    ASSERT_TRUE(page);
    // A failure adds 100 and a success 1, so one number tells a single success, a failure, or more
    // than one report.
    int fills = 0, written = 0, chosen = 0;
    QObject::connect(page, &CDiskSpaceDialog::filled, [&] { ++fills; });
    QObject::connect(page, &CDiskSpaceDialog::tableWritten, [&](bool ok) { written += ok ? 1 : 100; });
    QObject::connect(page, &CDiskSpaceDialog::folderChosen, [&](bool ok) { chosen += ok ? 1 : 100; });
    const auto wait = [](const std::function<bool()>& done) {
        return kvtest::Eventually([&] {
            QApplication::processEvents();
            return done();
        });
    };
    // The first fill reads this machine's real mounts; the fixed mount source below replaces them.
    ASSERT_TRUE(wait([&] { return page->Filled(); }));
    // This machine's mounts as the page sees them: the root and one disk of its own.
    const std::string usb = (home / "usb").string();
    // Two mounts: the root and the usb folder as an exfat disk. Refresh refills the rows, and the
    // wait is for a fill after the first one.
    page->SetMountSource([usb] {
        return kv::ParseMountInfo("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                  "33 22 8:34 / " + usb + " rw - exfat /dev/sdb1 rw\n");
    });
    const int firstFills = fills;
    page->Refresh();
    ASSERT_TRUE(wait([&] { return fills > firstFills; }));
    CListCtrlCl& list = *page->DriveList();
    // D from the table, ticked, then the usb disk, which has no letter yet.
    ASSERT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(list.topLevelItem(0)->text(1), "D:\\");
    EXPECT_TRUE(list.GetCheck(0));
    // GetCheck is the stored state; GetItemChecked is the mark painted in the row, and both must
    // agree.
    EXPECT_TRUE(list.GetItemChecked(0)) << "the mark the list paints";
    EXPECT_EQ(list.topLevelItem(1)->text(1), "") << "no letter until it is ticked";
    EXPECT_TRUE(list.topLevelItem(1)->text(5).startsWith(QString::fromStdString(usb)));
    EXPECT_FALSE(list.GetCheck(1));
    // The root is refused and listed by mount point and file system.
    EXPECT_TRUE(page->RefusedDrives()->text().contains("/ (ext4)")) << page->RefusedDrives()->text().toStdString();

    // A folder that cannot be written is refused with a message.
    page->SetFolderPicker([](QWidget*) { return QString("/proc/no such folder"); });
    page->ChooseFolderButton()->click();
    ASSERT_TRUE(wait([&] { return chosen != 0; }));
    EXPECT_EQ(chosen, 100);
    EXPECT_EQ(kit.Texts().back(), "the folder cannot be written");
    chosen = 0;
    // The trailing slash must be dropped: the ini line written later has none.
    std::string picked = (home / "chosen").string() + "/";  // cleaned: no trailing slash
    page->SetFolderPicker([&](QWidget* parent) {
        // The picker is handed the page as its parent.
        EXPECT_EQ(parent, page);
        return QString::fromStdString(picked);
    });
    page->ChooseFolderButton()->click();
    ASSERT_TRUE(wait([&] { return chosen != 0; }));
    EXPECT_EQ(chosen, 1);
    // The chosen folder becomes a new row with the next free letter, E, ticked.
    ASSERT_EQ(list.topLevelItemCount(), 3);
    EXPECT_EQ(list.topLevelItem(2)->text(1), "E:\\");
    EXPECT_TRUE(list.GetCheck(2));
    EXPECT_TRUE(list.GetItemChecked(2));
    EXPECT_NE(list.topLevelItem(2)->text(2), "-") << "its file system's size";
    // Choosing it again only ticks its row.
    list.SetCheck(2, false);
    chosen = 0;
    page->ChooseFolderButton()->click();
    ASSERT_TRUE(wait([&] { return chosen != 0; }));
    EXPECT_EQ(list.topLevelItemCount(), 3);
    EXPECT_TRUE(list.GetCheck(2));
    // Ticking the usb disk and saving gives it the next free letter, F. The stored letters become
    // "DEF".
    list.SetCheck(1, true);
    page->OnSave();
    EXPECT_EQ(kit.Texts().back(), "save success");
    EXPECT_EQ(list.topLevelItem(1)->text(1), "F:\\");
    EXPECT_EQ(kv::StoredDriveLetters(view.Hub().SysParam()), "DEF");
    // The table is written once and succeeds. The ini gains E with its folder mark and F for the
    // disk, which has no folder mark.
    ASSERT_TRUE(wait([&] { return written != 0; }));
    EXPECT_EQ(written, 1);
    EXPECT_EQ(kvtest::ReadFile(home / "Orvik.ini"),
              before + "E=" + (home / "chosen").string() + "\nEFolder=1\nF=" + usb + "\n");
    // The running core took the new table: E is a chosen folder, F (not a real mount here) is
    // mapped but not usable; D is as it was.
    const kv::RecordDrives& drives = core->Drives();
    EXPECT_EQ(drives.Kind('E'), kv::DriveKind::SharedDisk);
    EXPECT_EQ(drives.Folder('F').value_or(""), usb);
    EXPECT_EQ(drives.Kind('D'), kv::DriveKind::SharedDisk);
    // A second save maps nothing again.
    page->OnSave();
    QApplication::processEvents();
    EXPECT_EQ(written, 1);
    window->OnCancel();
    QApplication::processEvents();
}

// "apply to all devices" on the timer and alarm record pages gives every channel a writer; a
// writer that does not record holds no buffer memory (a 2 MiB buffer comes with the first packet
// and goes back at the stop), so a site of many channels costs nothing until it records.
TEST(RecordPlanWriters, ApplyingAPlanToEveryChannelHoldsNoBufferUntilAChannelRecords) {
    // Sixteen channels, so "apply to all devices" makes sixteen writers in each of the two record
    // stores.
    kvtest::MainWindowKit kit;
    kit.WriteIni("[Login]\nLoginType=1\n");
    kit.AddRecordDrive();
    COrvikView& view = kit.Open(kit.Root());
    kvtest::Journal journal;
    std::unique_ptr<CDevice> owned =
        std::make_unique<kvtest::ScriptedDevice>("A", 1240, 1, "00001240", 16, journal);
    view.Hub().Wiring().devices.AddDevice(owned);
    ASSERT_TRUE(view.OnCommand(kv::ID_LOCAL_SETTINGS));
    QPointer<CLocalSetDialog> window = view.CommandWindows().LocalSettingsWindow();
    ASSERT_TRUE(window);
    std::size_t writers = 0, buffers = 0;
    // Counts the CRecordFile writers of a store and the buffers they hold. The generic lambda
    // serves both record stores.
    const auto count = [&](auto& store) {
        writers = buffers = 0;
        std::lock_guard<std::mutex> l(store.Mutex());
        for (auto& [id, chain] : store.ChainsLocked())
            for (auto& entry : chain)
                if (auto* w = dynamic_cast<CRecordFile*>(entry.recorder.get())) {
                    ++writers;
                    buffers += w->GetStats().buffersHeld;
                }
    };
    for (const char* name : {"CRecordDialog", "CAlarmRecordDialog"}) {
        QWidget* page = window->findChild<QWidget*>(name);
        ASSERT_TRUE(page) << name;
        auto* list = page->findChild<CListCtrlCl*>();
        ASSERT_TRUE(list && list->topLevelItemCount() == 16) << name;
        // The apply acts on the current row, so setting the current item is enough and no click is
        // sent.
        list->setCurrentItem(list->topLevelItem(0));
        // Each name matches one page type; the cast that fails yields null and is skipped.
        if (auto* timer = qobject_cast<CTimerPlanPage*>(page)) timer->OnApplyToAll();
        if (auto* alarm = qobject_cast<CAlarmPlanPage*>(page)) alarm->OnApplyToAll();
        EXPECT_EQ(kit.Texts().back(), "apply success") << name;
    }
    count(view.Hub().Plans().RecordPlans());
    // Sixteen writers and no buffers: none of them has recorded yet.
    EXPECT_EQ(writers, 16u);
    EXPECT_EQ(buffers, 0u);
    count(view.Hub().Plans().AlarmRecordPlans());
    EXPECT_EQ(writers, 16u);
    EXPECT_EQ(buffers, 0u);
    // A writer that records holds its buffer only while it records.
    {
        auto& store = view.Hub().Plans().RecordPlans();
        std::lock_guard<std::mutex> l(store.Mutex());
        // The first writer of device 1240's timer chain, used under the store's lock.
        auto* w = dynamic_cast<CRecordFile*>(store.ChainLocked(1240)->front().recorder.get());
        ASSERT_TRUE(w);
        // A started writer takes at least one buffer with its first packet of 3000 bytes and holds
        // none after Stop.
        w->Start(RECORD_TYPE_SCHEDULE);
        const std::vector<std::uint8_t> p(3000, 0);
        w->Write(p.data(), static_cast<std::uint32_t>(p.size()), 1240);
        EXPECT_GE(w->GetStats().buffersHeld, 1u);
        w->Stop();
        EXPECT_EQ(w->GetStats().buffersHeld, 0u);
    }
    window->OnCancel();
    QApplication::processEvents();
}

// Alarm record and alarm capture share one page class. The capture page has no seconds edit and no
// "apply to all devices" button, and the record page's seconds start at 30.
TEST_F(LocalSettingsPages, AlarmRecordAndCapturePagesStoreTheTriggersOfAChannel) {
    auto* record = Page<CAlarmPlanPage>("CAlarmRecordDialog");
    auto* capture = Page<CAlarmPlanPage>("CLocalSnapDialog");
    ASSERT_TRUE(record && capture);
    EXPECT_EQ(capture->SecondsEdit(), nullptr);
    EXPECT_EQ(capture->findChild<QWidget*>("ctl1181"), nullptr);  // no "apply to all devices"
    EXPECT_EQ(record->SecondsEdit()->text(), "30");

    Select(*record, 1);
    // Sensor n sets bit n-1: sensors 3 and 16 give 0x0004 | 0x8000 = 0x8004.
    record->SensorCheck(3)->setChecked(true);
    record->SensorCheck(16)->setChecked(true);
    record->MotionCheck()->setChecked(true);
    // A non-number is refused with a message and nothing is stored.
    record->SecondsEdit()->setText("x");
    record->OnSave();
    EXPECT_EQ(kit_.Texts().back(), "Please enter an integer.");
    EXPECT_EQ(Hub().Plans().AlarmRecordPlans().Count(), 0u);
    record->SecondsEdit()->setText("45");
    record->OnSave();
    // A second save of the same channel overwrites its entry, so the file still holds one record.
    record->OnSave();  // the same channel again: still one entry
    EXPECT_EQ(kit_.Texts().back(), "save success");
    _stDeviceAlarmRecordInfo expected{};
    expected.deviceId = 1240;
    expected.channel = 1;
    expected.onMotion = 1;
    expected.sensorMask = 0x8004;
    expected.recordSeconds = 45;
    const auto bytes = kv::EncodeToArray(expected);
    EXPECT_EQ(File("alarmrecord.dat"), std::string(bytes.begin(), bytes.end()));
    // A channel without an entry shows defaults: motion off, mask 0, 30 seconds.
    Select(*record, 0);  // a channel without an entry
    EXPECT_FALSE(record->MotionCheck()->isChecked());
    EXPECT_EQ(record->SensorMask(), 0u);
    EXPECT_EQ(record->SecondsEdit()->text(), "30");
    Select(*record, 1);
    EXPECT_EQ(record->SensorMask(), 0x8004u);
    EXPECT_EQ(record->SecondsEdit()->text(), "45");
    // Channel 1's triggers go to all four channels, and the file then holds four records.
    record->OnApplyToAll();
    EXPECT_EQ(kit_.Texts().back(), "apply success");
    EXPECT_EQ(File("alarmrecord.dat").size(), 4 * _stDeviceAlarmRecordInfo::kSize);

    // Sensor 1 alone gives mask 1. The capture record has no seconds field to set.
    Select(*capture, 3);
    capture->SensorCheck(1)->setChecked(true);
    capture->OnSave();
    _stDeviceSnapInfo snap{};
    snap.deviceId = 1240;
    snap.channel = 3;
    snap.sensorMask = 1;
    const auto snapBytes = kv::EncodeToArray(snap);
    EXPECT_EQ(File("snap.dat"), std::string(snapBytes.begin(), snapBytes.end()));
}

TEST_F(LocalSettingsPages, AlarmPagesOfferOnlyTheChannelsOwnSensorAndWriteAStoredMaskBackAsRead) {
    // An alarm names only its own channel, so only sensor 1 can ever fire; the other checks are
    // greyed with the reason, yet a mask stored with them survives showing and saving.
    const std::string reason = "a device's alarm names only its own channel: sensor 1 is that channel's input";
    // Mask 0x8005 holds sensors 1, 3 and 16. It is stored in both alarm stores before the pages
    // show channel 2.
    const _stDeviceAlarmRecordInfo record{
        .deviceId = 1240, .channel = 2, .onMotion = 1, .sensorMask = 0x8005, .recordSeconds = 45};
    StoreChannelPlan(Hub().Plans().AlarmRecordPlans(), record);
    const _stDeviceSnapInfo snap{.deviceId = 1240, .channel = 2, .sensorMask = 0x8005};
    StoreChannelPlan(Hub().Plans().SnapPlans(), snap);
    const auto recordBytes = kv::EncodeToArray(record);
    const auto snapBytes = kv::EncodeToArray(snap);
    const struct {
        const char* name;
        const char* file;
        std::string stored;
    } pages[] = {
        {"CAlarmRecordDialog", "alarmrecord.dat", std::string(recordBytes.begin(), recordBytes.end())},
        {"CLocalSnapDialog", "snap.dat", std::string(snapBytes.begin(), snapBytes.end())},
    };
    for (const auto& [name, file, stored] : pages) {
        SCOPED_TRACE(name);
        auto* page = Page<CAlarmPlanPage>(name);
        ASSERT_TRUE(page);
        // Only sensor 1 is usable and it has no tooltip. Every other sensor up to kSensors is
        // disabled and carries the reason as its tooltip.
        EXPECT_TRUE(page->SensorCheck(1)->isEnabled());
        EXPECT_TRUE(page->SensorCheck(1)->toolTip().isEmpty());
        // Greyed shows: the disabled text is not the usable check's text colour.
        EXPECT_NE(page->SensorCheck(2)->palette().color(QPalette::Disabled, QPalette::WindowText),
                  page->SensorCheck(1)->palette().color(QPalette::Active, QPalette::WindowText));
        for (int sensor = 2; sensor <= CAlarmPlanPage::kSensors; ++sensor) {
            EXPECT_FALSE(page->SensorCheck(sensor)->isEnabled()) << "sensor " << sensor;
            EXPECT_EQ(page->SensorCheck(sensor)->toolTip().toStdString(), reason) << "sensor " << sensor;
        }
        // The same reason is shown once on the page in the label named sensorReason.
        const auto* label = page->findChild<QLabel*>("sensorReason");
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text().toStdString(), reason);

        Select(*page, 2);
        // Sensor 16 stays checked though disabled, the mask reads 0x8005 unchanged, and saving
        // writes the stored bytes exactly.
        EXPECT_TRUE(page->SensorCheck(16)->isChecked());  // greyed, still shown as stored
        EXPECT_EQ(page->SensorMask(), 0x8005u);
        page->OnSave();
        EXPECT_EQ(kit_.Texts().back(), "save success");
        EXPECT_EQ(File(file), stored);
    }
}

TEST_F(LocalSettingsPages, TheLinkagePageListsTargetsOnceAndSavesThemForItsSource) {
    auto* page = window_->findChild<CContactRecordDialog*>();
    ASSERT_TRUE(page);
    // Without a selected source the save only asks for an alarm channel.
    page->OnSave();
    EXPECT_EQ(kit_.Texts().back(), "please select alarm channel");
    // The choice dialog is the device tree: the area, its device and the device's channels,
    // each with the picture of its state; an area's box ticks everything below it.
    {
        CDevice* a = Hub().Wiring().devices.FindDevice(1240);
        ASSERT_TRUE(a);
        {
            // The device tree is built under its recursive mutex: one device node named A with
            // four channel nodes, channels 0 to 3.
            std::lock_guard<std::recursive_mutex> l(Hub().Wiring().tree->Mutex());
            auto node = std::make_unique<_stTreeNodeInfo>(TREE_NODE_DEVICE, "A");
            node->device = a;
            _stTreeNodeInfo* device = Hub().Wiring().tree->root->AppendChild(std::move(node));
            for (int ch = 0; ch < 4; ++ch)
                device->AppendChild(std::make_unique<_stTreeNodeInfo>(TREE_NODE_CHANNEL, "CH" + std::to_string(ch + 1)))
                    ->channel = ch;
        }
        // Status 4 shows the online picture. Channel 2 marked playing shows the playing picture,
        // and the others show the closed one.
        a->SetStatus(4);
        a->Stored().SetChannelPlaying(2, 1);
        // The dialog reads the tree and states when it is built, so a second dialog is needed to
        // see the changed state.
        CContactChanSelDialog choice(Hub());
        ASSERT_EQ(choice.Tree()->topLevelItemCount(), 1);
        QTreeWidgetItem* area = choice.Tree()->topLevelItem(0);
        const std::string rootName = Hub().Wiring().tree->root->Name();
        ASSERT_EQ(area->childCount(), 1);
        QTreeWidgetItem* device = area->child(0);
        ASSERT_EQ(device->childCount(), 4);
        const struct {
            QTreeWidgetItem* item;
            const char* label;
            int image;
        } items[] = {{area, rootName.c_str(), CContactChanSelDialog::kAreaImage},
                     {device, "A", CContactChanSelDialog::kOnlineImage},
                     {device->child(0), "CH1", CContactChanSelDialog::kClosedImage},
                     {device->child(2), "CH3", CContactChanSelDialog::kPlayingImage}};
        for (const auto& i : items) {
            EXPECT_EQ(i.item->text(0), QString::fromUtf8(i.label));
            EXPECT_EQ(i.item->data(0, CContactChanSelDialog::kImageRole).toInt(), i.image) << i.label;
        }
        // Ticking the area ticks every channel below. Checked gives (device, channel) pairs, and
        // unticking channel 1 leaves 0, 2 and 3.
        area->setCheckState(0, Qt::Checked);
        EXPECT_EQ(choice.Checked(),
                  (std::vector<std::pair<int, int>>{{1240, 0}, {1240, 1}, {1240, 2}, {1240, 3}}));
        device->child(1)->setCheckState(0, Qt::Unchecked);
        EXPECT_EQ(choice.Checked(), (std::vector<std::pair<int, int>>{{1240, 0}, {1240, 2}, {1240, 3}}));
        a->SetStatus(3);
        a->Stored().SetChannelPlaying(2, 0);
        // After status 3 and the end of playing, the device shows offline and channel 2 closed.
        CContactChanSelDialog offline(Hub());
        QTreeWidgetItem* d = offline.Tree()->topLevelItem(0)->child(0);
        EXPECT_EQ(d->data(0, CContactChanSelDialog::kImageRole).toInt(), CContactChanSelDialog::kOfflineImage);
        EXPECT_EQ(d->child(2)->data(0, CContactChanSelDialog::kImageRole).toInt(), CContactChanSelDialog::kClosedImage);
    }
    Select(*page->SourceList(), 0);
    // Targets already listed are skipped: the first call adds channels 1, 2 and 3, the second only
    // channel 0, giving rows 1, 2, 3, 0. Deleting rows 0 and 3 removes channels 1 and 0, leaving
    // "channel3" and "channel4".
    page->AddTargets({{1240, 1}, {1240, 2}, {1240, 3}});
    page->AddTargets({{1240, 2}, {1240, 0}});  // channel 3 is listed already
    CListCtrlCl& targets = *page->TargetList();
    ASSERT_EQ(targets.topLevelItemCount(), 4);
    targets.topLevelItem(0)->setSelected(true);
    targets.topLevelItem(3)->setSelected(true);
    page->OnDelete();
    ASSERT_EQ(targets.topLevelItemCount(), 2);
    EXPECT_EQ(targets.topLevelItem(0)->text(2), "channel3");
    EXPECT_EQ(targets.topLevelItem(1)->text(2), "channel4");

    page->LinkCheck()->setChecked(true);
    page->SecondsEdit()->setText("20");
    // Index 4 maps to trigger 2, the value written into alarmType.
    page->AlarmTypeCombo()->setCurrentIndex(4);  // sensor alarm5
    page->OnSave();
    EXPECT_EQ(kit_.Texts().back(), "save success");
    std::string expected;
    // Two records, one per remaining target in list order. The source channel stays 0 from
    // value-initialisation.
    for (std::uint32_t target : {2u, 3u}) {
        _stDeviceContactRecordInfo r{};
        r.sourceDeviceId = 1240;
        r.targetDeviceId = 1240;
        r.targetChannel = target;
        r.linkOn = 1;
        r.recordSeconds = 20;
        r.alarmType = 2;
        const auto bytes = kv::EncodeToArray(r);
        expected.append(bytes.begin(), bytes.end());
    }
    EXPECT_EQ(File("contactrecord.dat"), expected);

    // A source without links shows an empty target list and the default 30 seconds.
    Select(*page->SourceList(), 1);  // a source without links
    EXPECT_EQ(page->TargetList()->topLevelItemCount(), 0);
    EXPECT_EQ(page->SecondsEdit()->text(), "30");
    Select(*page->SourceList(), 0);
    EXPECT_EQ(page->TargetList()->topLevelItemCount(), 2);
    // Trigger 2 maps back to index 0, not to the 4 that was chosen.
    EXPECT_EQ(page->AlarmTypeCombo()->currentIndex(), 0);
    EXPECT_EQ(page->SecondsEdit()->text(), "20");
    // A linked recording of the source runs on channel 4, which grid window 0 shows.
    CDevice* device = Hub().Wiring().devices.FindDevice(1240);
    ASSERT_TRUE(device);
    // Grid window 0 shows channel index 3, and its alarm-record mark is set so its clearing can be
    // seen.
    Hub().Wiring().windows.Assign(0, device, 3);
    kit_.View().Reports().SetRecordMark(0, RECORD_MARK_ALARM, true);
    CTipStatic* strip = kit_.View().Live().LiveGridWindow()->Strip(0);
    ASSERT_EQ(strip->GetAlarmRecordMark(), 1);
    device->Stored().SetAlarmRecording(3, 1);
    // A running rule of source (1240,0) to channel 3, as a linked recording in progress.
    Hub().Plans().ContactRecords().Append(Link(1240, 0, 1240, 3, true));
    page->OnDeleteAll();
    // With no targets, the save removes the source's rules and stops the running recording. That
    // clears the device's alarm recording on channel 3, and within 10 s the grid window's mark.
    page->OnSave();  // no targets: the source's links are removed, its recording stopped
    EXPECT_EQ(File("contactrecord.dat"), "");
    EXPECT_EQ(device->Stored().IsAlarmRecording(3), 0);
    ASSERT_TRUE(QTest::qWaitFor([strip] { return strip->GetAlarmRecordMark() == 0; }, 10000))
        << "the grid window's alarm-record mark is cleared";
}

}  // namespace
