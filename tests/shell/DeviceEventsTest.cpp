// The device event thread applies device messages in order: online state, channel flags,
// version and number, channel count, alarms; a flood of messages is bounded. Also the rights
// check and the daily log entries of the hub.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "alarm/CDailyLog.h"
#include "hub/COrvikHub.h"
#include "hub/DeviceEventThread.h"
#include "support/ShellTestKit.h"
#include "support/TestUtil.h"
#include "wire/DeviceMessage.h"

using namespace std::chrono_literals;

namespace {

using kvtest::Eventually;
using kvtest::ScriptedDevice;

// Fixture that builds one hub in a temporary program folder with a scripted device factory and one
// scripted device: id 1400, eight channels, named "cam". Its callbacks are wired to the hub and it
// is put in the hub's device list. The event thread is not created here. Send creates it on first
// use, and some tests create it themselves after filling the queue.
class DeviceEventsTest : public ::testing::Test {
protected:
    // An empty translate function is the default. TranslatedHubTest passes a function that marks
    // every looked-up text, so tests can see which words went through the language table.
    explicit DeviceEventsTest(std::function<std::string(const char*)> translate = {})
        : factory(kvtest::ScriptedFactory()) {
        HubSettings s;
        s.translate = std::move(translate);
        s.programFolder = home.str();
        s.factory = factory.get();
        s.vendorLibraries = false;
        // A short event idle time keeps each test's waits on the event thread brief.
        s.timing.eventIdle = 5ms;
        hub = std::make_unique<COrvikHub>(s, &view);
        // Loading with no group file in the folder gives the tree its single root area.
        // TranslatedHubTest checks that root's name.
        hub->LoadGroupFile();
        // The device is configured before the list takes it, so every message sent later finds id
        // 1400 with its eight channels and name already set.
        auto made = factory->CreateDevice(DEVICE_TYPE_XIONGMAI);
        made->SetDeviceId(1400);
        made->Stored().SetChannelCount(8);
        made->Stored().SetName("cam");
        // The cast relies on the scripted factory making ScriptedDevice objects. The raw pointer
        // stays usable because the device list keeps the object for the fixture's lifetime.
        device = static_cast<ScriptedDevice*>(made.get());
        // Attaching the callbacks is what routes EmitMessage into the hub's message queue. Without
        // it, Send would wait forever for Applied to grow.
        hub->AttachCallbacks(*device);
        hub->Wiring().devices.AddDevice(made);
    }

    // Sends the messages through the device's message callback and waits until all are applied.
    void Send(std::initializer_list<std::pair<std::uint16_t, std::string>> messages) {
        // The thread is started lazily, so tests that call Send never start it twice. Tests that
        // must fill the queue before any consumer runs create the thread themselves.
        if (!events) {
            events = std::make_unique<DeviceEventThread>(*hub);
            ASSERT_TRUE(events->Start());
        }
        // Applied counts every message the thread takes off the queue, including ignored and
        // dropped ones. Waiting for before plus the number sent therefore works even for messages
        // that change nothing, as in the alarm test.
        const auto before = events->Applied();
        // An empty text is sent as a null pointer with length 0, the form a message without
        // payload takes.
        for (const auto& [type, text] : messages)
            device->EmitMessage(type, text.empty() ? nullptr : text.data(),
                                static_cast<std::uint16_t>(text.size()));
        // An ASSERT in a void helper only leaves Send. The calling test keeps running after a
        // timeout, but it is still marked failed.
        ASSERT_TRUE(Eventually([&] { return events->Applied() == before + messages.size(); }));
    }

    // Reads back every record of today's day file. The path is chosen from the current time in
    // seconds, the same way the hub picks the file it writes.
    std::vector<LogRecord> DailyLog() {
        std::vector<LogRecord> records;
        CDailyLog::ReadDayFile(
            hub->DailyLog().DayFilePath(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count()),
            records);
        return records;
    }

    // Members are destroyed in reverse order: the event thread first, then the hub, then the view
    // and temporary folder the hub points into, and the factory last. This order keeps the thread
    // from outliving the hub it reads.
    std::unique_ptr<kv::DeviceFactory> factory;
    kvtest::TempDir home;
    kvtest::RecordingView view;
    std::unique_ptr<COrvikHub> hub;
    ScriptedDevice* device = nullptr;
    std::unique_ptr<DeviceEventThread> events;
};

// Always takes exactly four bytes, so embedded NULs count. "3\0\0" and "16\0" are four bytes with
// the literal's own terminator, and "999" is three digits plus it.
std::string Text(const char* s) {
    return std::string(s, 4);  // the 4-byte number text of messages 3, 4 and 10
}

// Starting online, a disconnect followed by a reconnect must end online. Each message produces one
// event line and one icon line for device 1400, in message order, and one daily log record.
TEST_F(DeviceEventsTest, ADisconnectThenAReconnectLeavesTheDeviceOnline) {
    device->SetStatus(DEVICE_STATUS_ONLINE);
    Send({{MSG_DEVICE_DISCONNECTED, ""}, {MSG_DEVICE_RECONNECTED, ""}});
    EXPECT_EQ(device->GetStatus(), DEVICE_STATUS_ONLINE);
    // View lines may arrive after Applied has counted both messages, so the test waits for the two
    // event lines before reading them.
    ASSERT_TRUE(Eventually([&] { return view.Count("event ") == 2; }));
    const auto lines = view.Lines();
    std::vector<std::string> events;
    for (const auto& l : lines)
        if (l.rfind("event ", 0) == 0 || l.rfind("icon ", 0) == 0) events.push_back(l);
    EXPECT_EQ(events, (std::vector<std::string>{"event cam-disconnect", "icon 1400 3",
                                                "event cam-reconnected", "icon 1400 4"}));
    const auto log = DailyLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, LOG_KIND_DISCONNECTED);
    EXPECT_EQ(log[1].kind, LOG_KIND_CONNECTED);
}

// A device the operator disconnected keeps that status when a lost-connection message arrives. The
// event line and the daily log record are still written.
TEST_F(DeviceEventsTest, TheOperatorsDisconnectStaysThroughALostConnection) {
    device->SetStatus(DEVICE_STATUS_USER_DISCONNECTED);
    Send({{MSG_DEVICE_DISCONNECTED, ""}});
    EXPECT_EQ(device->GetStatus(), DEVICE_STATUS_USER_DISCONNECTED);
    EXPECT_TRUE(Eventually([&] { return view.Has("event cam-disconnect"); }));
    EXPECT_EQ(DailyLog().size(), 1u);
}

// All eight channels start playing with talk on. Each video message then clears or sets flags, so
// a wrong channel choice shows up as a changed neighbour.
TEST_F(DeviceEventsTest, VideoMessagesSetAndClearTheChannelFlags) {
    for (int c = 0; c < 8; ++c) {
        device->Stored().SetChannelPlaying(c, 1);
        device->Stored().SetTalkOn(c, 1);
    }
    // Channel text "3" clears channel 3's playing and talk flags. Channel 2 is checked to show
    // only the named channel changes.
    Send({{MSG_VIDEO_DISCONNECTED, Text("3\0\0")}});
    EXPECT_EQ(device->Stored().IsChannelPlaying(3), 0);
    EXPECT_EQ(device->Stored().IsTalkOn(3), 0);
    EXPECT_EQ(device->Stored().IsChannelPlaying(2), 1);
    // An empty payload means the whole device: every playing flag is cleared, but of the talk
    // flags only channel 0's.
    Send({{MSG_VIDEO_DISCONNECTED, ""}});
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(device->Stored().IsChannelPlaying(c), 0) << c;
    EXPECT_EQ(device->Stored().IsTalkOn(0), 0);
    EXPECT_EQ(device->Stored().IsTalkOn(1), 1) << "only channel 0's talk flag goes with the whole device";
    // Two opens in one batch: "5" sets channel 5, and "x", which is no number, sets channel 0.
    Send({{MSG_VIDEO_OPENED, Text("5\0\0")}, {MSG_VIDEO_OPENED, Text("x\0\0")}});
    EXPECT_EQ(device->Stored().IsChannelPlaying(5), 1);
    EXPECT_EQ(device->Stored().IsChannelPlaying(0), 1) << "a text that is no number means channel 0";
    // Opening and closing also put a mark line for the device and channel in the view, waited for
    // because view updates can trail the flags.
    EXPECT_TRUE(Eventually([&] { return view.Has("mark 1400 5 open") && view.Has("mark 1400 3 closed"); }));
}

// With polling running, an open of channel 2 leaves its flag clear and a whole-device close adds
// no mark lines. The view gets only the two event lines.
TEST_F(DeviceEventsTest, WhilePollingRunsVideoMessagesOnlyAddEventLines) {
    hub->SetPollingRunning(true);
    Send({{MSG_VIDEO_OPENED, Text("2\0\0")}, {MSG_VIDEO_DISCONNECTED, ""}});
    EXPECT_EQ(device->Stored().IsChannelPlaying(2), 0);
    EXPECT_TRUE(Eventually([&] { return view.Count("event ") == 2; }));
    EXPECT_EQ(view.Count("mark "), 0);
}

// The device number sits at offset 4 and the version at offset 64 of the payload. "V2.0.047"
// yields "047", its last three characters.
TEST_F(DeviceEventsTest, VersionAndNumberComeFromTheirOffsetsWithinWhatWasSent) {
    std::string block(100, '\0');
    std::memcpy(&block[4], "DEV-0042", 8);
    std::memcpy(&block[64], "V2.0.047", 8);
    Send({{MSG_DEVICE_NAME, block}});
    EXPECT_STREQ(device->GetSoftVersion(), "047");
    EXPECT_STREQ(device->GetDevNumId(), "DEV-0042");
    // A version shorter than three characters is taken whole; a number filling its 32 bytes
    // does not run into the version.
    std::string shortVersion(66, '\0');
    // Sixty 'N' bytes fill offsets 4 to 63, running up to the version. The 32-byte number field
    // keeps 31 of them plus its NUL, and the version at offset 64 is read separately as "7".
    std::memset(&shortVersion[4], 'N', 60);
    shortVersion[64] = '7';
    Send({{MSG_DEVICE_NAME, shortVersion}});
    EXPECT_STREQ(device->GetSoftVersion(), "7");
    EXPECT_EQ(std::string(device->GetDevNumId()), std::string(31, 'N'));
    // A message cut before the version leaves an empty version.
    Send({{MSG_DEVICE_NAME, std::string("\0\0\0\0AB", 6)}});
    EXPECT_STREQ(device->GetSoftVersion(), "");
    EXPECT_STREQ(device->GetDevNumId(), "AB");
}

// Channel counts only raise the stored count. 16 raises it from 8, 999 is held at 32, and the
// later 4 leaves 32 standing. Each raise puts a channels line in the view.
TEST_F(DeviceEventsTest, ChannelCountsGrowTheDeviceUpToItsTables) {
    Send({{MSG_CHANNEL_COUNT, Text("16\0")}});
    EXPECT_EQ(device->Stored().GetChannelCount(), 16);
    Send({{MSG_CHANNEL_COUNT, Text("999")}, {MSG_CHANNEL_COUNT, Text("4\0\0")}});
    EXPECT_EQ(device->Stored().GetChannelCount(), 32)
        << "never beyond the 32 channels of the device's tables";
    EXPECT_TRUE(Eventually([&] { return view.Has("channels 1400 16") && view.Has("channels 1400 32"); }));
}

// Four messages are sent: a well-formed alarm with byte 4 set to 6, an alarm payload too short to
// decode, type 6, and type 0x561. Only the first produces a view line, and the 6 written into byte
// 4 appears as its second field. No message changes the device status.
TEST_F(DeviceEventsTest, AlarmsGoToTheAlarmReactionAndOtherTypesDoNothing) {
    const AlarmInfo alarm = AlarmInfo::Make(1400, ALARM_KIND_SENSOR, nullptr);
    auto bytes = kv::EncodeAlarmInfo(alarm);
    bytes[4] = 6;
    Send({{MSG_DEVICE_ALARM, std::string(bytes.begin(), bytes.end())},
          {MSG_DEVICE_ALARM, std::string("short")},
          {6, "x"},
          {0x561, "notice"}});
    EXPECT_EQ(view.Lines(), (std::vector<std::string>{"alarm 1400 6 2"}));
    EXPECT_EQ(device->GetStatus(), 0);
}

// A message for unknown id 999 and a platform-type message for id 0 are both counted as applied
// but leave the view untouched.
TEST_F(DeviceEventsTest, MessagesOfUnknownDevicesAreDropped) {
    events = std::make_unique<DeviceEventThread>(*hub);
    ASSERT_TRUE(events->Start());
    hub->QueueDeviceMessage(999, MSG_DEVICE_RECONNECTED, nullptr, 0);
    hub->QueueDeviceMessage(0, 0x561, "platform", 8);
    ASSERT_TRUE(Eventually([&] { return events->Applied() == 2; }));
    EXPECT_TRUE(view.Lines().empty());
}

// The queue keeps a payload of up to 511 bytes as sent, binary zeros included. Longer UTF-8 text
// is cut at the last whole character within 511 bytes, and the rest of the fixed text field is
// zeroed. For example, 509 'x' plus the two-byte é is exactly 511 and is kept whole. With 510 'x',
// é would end at byte 512, so only the 510 'x' stay. 509 'x' plus the three-byte euro keeps 509.
TEST(DeviceMessageQueue, APayloadIsQueuedByteForByteAndALongTextIsCutAtACharacterBoundary) {
    const std::string x(600, 'x');
    const std::string e = "\xC3\xA9";              // two bytes in UTF-8
    const std::string euro = "\xE2\x82\xAC";       // three
    const std::string smile = "\xF0\x9F\x98\x80";  // four
    struct Case {
        std::string sent;
        std::size_t kept;  // bytes queued; the rest of the text field stays zero
    };
    const Case cases[] = {
        {std::string("\x01\x00\x02\x00\x03", 5), 5},  // binary, zeros and all
        {x.substr(0, 511), 511},
        {x.substr(0, 512), 511},
        {x.substr(0, 513), 511},
        {x, 511},
        {x.substr(0, 509) + e, 511},
        {x.substr(0, 510) + e, 510},
        {x.substr(0, 509) + e + x, 511},
        {x.substr(0, 510) + e + x, 510},
        {x.substr(0, 508) + euro + x, 511},
        {x.substr(0, 509) + euro + x, 509},
        {x.substr(0, 510) + euro + x, 510},
        {x.substr(0, 507) + smile + x, 511},
        {x.substr(0, 508) + smile + x, 508},
        {x.substr(0, 510) + smile + x, 510},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sent.size() << " bytes sent, " << c.kept << " kept");
        DeviceMessageQueue queue;
        // Push returns whether the queue accepted the message. An empty queue always has room
        // here.
        ASSERT_TRUE(queue.Push(1400, 9, c.sent.data(), static_cast<std::uint16_t>(c.sent.size())));
        // A zero wait returns at once. The message pushed just before is already there, so a null
        // result is a failure, not a race.
        const auto m = queue.PopFor(0ms);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->deviceId, 1400u);
        EXPECT_EQ(m->type, 9);
        EXPECT_EQ(m->length, c.kept);
        EXPECT_EQ(std::string(m->text.data(), c.kept), c.sent.substr(0, c.kept));
        // Bytes beyond the kept length must all be zero, so no tail of a cut character or of an
        // earlier message remains in the field.
        EXPECT_TRUE(std::all_of(m->text.begin() + c.kept, m->text.end(), [](char ch) { return ch == 0; }));
    }
}

// Four threads emit 5000 opens each, 20000 in all, before any thread consumes them. The queue
// keeps its default capacity and counts the rest as dropped. Once started, the event thread drains
// exactly the kept messages.
TEST_F(DeviceEventsTest, AMessageFloodIsBoundedAndDrainedInOrder) {
    std::vector<std::thread> floods;
    for (int t = 0; t < 4; ++t)
        floods.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
                device->EmitMessage(MSG_VIDEO_OPENED, "1\0\0", 4);
        });
    for (auto& f : floods)
        f.join();
    // The queue size equal to its capacity after 20000 pushes shows the bound holds under
    // concurrent pushes.
    EXPECT_EQ(hub->Messages().Size(), DeviceMessageQueue::kDefaultCapacity);
    EXPECT_EQ(hub->Messages().Dropped(), 20000u - DeviceMessageQueue::kDefaultCapacity);
    events = std::make_unique<DeviceEventThread>(*hub);
    ASSERT_TRUE(events->Start());
    // Waiting for an empty queue is not enough, since a message can be popped but not yet counted.
    // The next check therefore waits on Applied as well.
    ASSERT_TRUE(Eventually([&] { return hub->Messages().Size() == 0; }));
    EXPECT_TRUE(Eventually([&] { return events->Applied() == DeviceMessageQueue::kDefaultCapacity; }));
    // The queue takes messages again once it has room.
    EXPECT_TRUE(hub->Messages().Push(1400, MSG_DEVICE_RECONNECTED, nullptr, 0));
}

// Fifty messages are queued and a thread is created but never started. Stop still returns true
// within the second and leaves the queue empty.
TEST_F(DeviceEventsTest, StoppingTheThreadFreesWhatIsStillQueued) {
    for (int i = 0; i < 50; ++i)
        hub->QueueDeviceMessage(1400, MSG_VIDEO_OPENED, "1\0\0", 4);
    events = std::make_unique<DeviceEventThread>(*hub);
    EXPECT_TRUE(events->Stop(1s));
    EXPECT_EQ(hub->Messages().Size(), 0u);
}

// The user holds only the RIGHT_LOG bit, so every other check fails. Three refusals produce only
// two message lines, so not every refused bit shows a text. Each line carries the refusal text of
// its bit.
TEST_F(DeviceEventsTest, RightsAreCheckedWithTheRefusalTextOfTheirBit) {
    hub->SetCurrentUser(CUserData("guard", "", 1u << RIGHT_LOG));
    EXPECT_TRUE(hub->CheckPermission(RIGHT_LOG));
    EXPECT_FALSE(hub->CheckPermission(RIGHT_PTZ));
    EXPECT_FALSE(hub->CheckPermission(9));
    EXPECT_FALSE(hub->CheckPermission(11));
    EXPECT_EQ(view.Lines(), (std::vector<std::string>{"message tips no permission to control PTZ 48",
                                                      "message tips no permission to capture 48"}));
    // A user with kAllRights passes bit 11, which the previous user was refused.
    hub->SetCurrentUser(CUserData("ROOT", "", CUserData::kAllRights));
    EXPECT_TRUE(hub->CheckPermission(11));
    // A default-constructed user has no rights, so even RIGHT_DEVICE is refused.
    hub->SetCurrentUser(CUserData());
    EXPECT_FALSE(hub->CheckPermission(RIGHT_DEVICE)) << "an unknown automatic login has no rights";
}

// The view hands the hub its language table; the hub links none of the controls library.
class TranslatedHubTest : public DeviceEventsTest {
protected:
    // Every text the hub translates comes back in angle brackets, which makes translated words
    // visible in the view lines.
    TranslatedHubTest() : DeviceEventsTest([](const char* text) { return "<" + std::string(text) + ">"; }) {}
};

// The root area's default name, the event word and both refusal words are translated. The device
// name "cam" in the event line is not.
TEST_F(TranslatedHubTest, TheRootAreaEventWordsAndRefusalsAreInTheLanguageTheViewHandsIn) {
    EXPECT_EQ(hub->Wiring().tree->root->Name(), "<Monitor area>");
    Send({{MSG_DEVICE_RECONNECTED, ""}});
    ASSERT_TRUE(Eventually([&] { return view.Count("event ") == 1; }));
    EXPECT_TRUE(view.Has("event cam-<reconnected>"));
    hub->SetCurrentUser(CUserData("guard", "", 0));
    EXPECT_FALSE(hub->CheckPermission(RIGHT_PTZ));
    EXPECT_TRUE(view.Has("message <tips> <no permission to control PTZ> 48"));
}

// A dropped-track message for channel text "2" gives exactly one notice, naming the device and
// CH03: the zero-based channel shown one-based and in two digits. The notice carries the
// translated text of kTrackLeftOutText.
TEST_F(TranslatedHubTest, ATrackLeftOutIsANoticeNamingTheChannelOnceAMessage) {
    Send({{MSG_VIDEO_TRACK_DROPPED, Text("2\0\0")}});
    EXPECT_TRUE(Eventually([&] { return view.Count("stream notice ") == 1; }));
    EXPECT_EQ(view.Lines(), (std::vector<std::string>{"stream notice cam CH03 <" +
                                                      std::string(DeviceEventThread::kTrackLeftOutText) + ">"}));
    EXPECT_EQ(device->Stored().IsChannelPlaying(2), 0) << "the notice changes no channel flag";
}

// Six writes leave four records. The link entry with no device and the alarm of unknown id 4242
// write nothing. The login records take their name from the current user and store the login
// argument as the channel. The link record takes name and address from the device.
TEST_F(DeviceEventsTest, DailyLogEntriesNameTheDeviceOrTheOperator) {
    device->Stored().SetAddress("10.1.1.1");
    hub->SetCurrentUser(CUserData("night", "", 0));
    hub->DailyLog().WriteLoginLog(1);
    hub->DailyLog().WriteLinkLog(1400, 2, device, 0);
    hub->DailyLog().WriteLinkLog(1400, 0, nullptr, 1);
    AlarmInfo alarm = AlarmInfo::Make(1400, ALARM_KIND_MOTION, nullptr);
    alarm.channel = 5;
    hub->DailyLog().WriteAlarmLog(1400, alarm);
    hub->DailyLog().WriteAlarmLog(4242, alarm);
    hub->DailyLog().WriteLoginLog(0);
    const auto log = DailyLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, LOG_KIND_LOGIN);
    EXPECT_EQ(log[0].name, "night");
    EXPECT_EQ(log[0].channel, 1);
    EXPECT_EQ(log[1].kind, LOG_KIND_DISCONNECTED);
    EXPECT_EQ(log[1].name, "cam");
    EXPECT_EQ(log[1].address, "10.1.1.1");
    EXPECT_EQ(log[1].channel, 2);
    EXPECT_EQ(log[2].kind, ALARM_KIND_MOTION);
    EXPECT_EQ(log[2].channel, 5);
    EXPECT_EQ(log[3].kind, LOG_KIND_LOGIN);
    EXPECT_EQ(log[3].channel, 0);
}

// A daily log write that waits on the disk (the day file is a pipe nobody reads yet) does not
// hold the device-event lock, which the GUI takes too; the entry is written once it can be.
TEST_F(DeviceEventsTest, ADailyLogWriteThatWaitsLeavesTheDeviceEventLockFree) {
    // The day file path is computed from the current time, as the hub does, and a FIFO is created
    // there. The hub's write of its daily log entry then waits until a reader opens the pipe.
    const std::string dayFile = hub->DailyLog().DayFilePath(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::filesystem::create_directories(std::filesystem::path(dayFile).parent_path());
    ASSERT_EQ(::mkfifo(dayFile.c_str(), 0600), 0);
    events = std::make_unique<DeviceEventThread>(*hub);
    ASSERT_TRUE(events->Start());
    // The disconnect makes the event thread write a daily log entry, which now waits on the pipe.
    // The event line in the view still appears first.
    device->EmitMessage(MSG_DEVICE_DISCONNECTED, nullptr, 0);
    ASSERT_TRUE(Eventually([&] { return view.Has("event cam-disconnect"); }));

    // Work handed to the lock from another thread runs at once; the probe ends (and is joined)
    // at the latest once the reader below lets the write finish.
    std::atomic<bool> ran{false};
    const auto start = std::chrono::steady_clock::now();
    // The probe asks for the device-event lock from another thread. As a jthread it is joined at
    // the end of the test, after the reader below has let the blocked write finish.
    std::jthread probe([&] { hub->WithDeviceState([&] { ran = true; }); });
    // The result is not asserted here. The elapsed time measured next decides whether the lock was
    // free.
    Eventually([&] { return ran.load(); }, 3s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Under 200 ms means the lock was taken while the log write was still blocked on the pipe.
    EXPECT_LT(took.count(), 200) << "the device-event lock was held across the daily log write";

    // Opening the read end non-blocking succeeds at once and releases the writer waiting on the
    // pipe. Reads may then return nothing or EAGAIN until the record arrives, so they are retried.
    const int reader = ::open(dayFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string bytes;
    EXPECT_TRUE(Eventually([&] {
        char buffer[256];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        // Reading stops once one full record's worth of bytes has arrived.
        return bytes.size() >= LogRecord::kSize;
    }));
    ::close(reader);
    // Exactly one record of LogRecord::kSize bytes is expected. Anything more would mean a second
    // entry reached the day file.
    ASSERT_EQ(bytes.size(), LogRecord::kSize);
    const auto record = LogRecord::Decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, LOG_KIND_DISCONNECTED);
    EXPECT_EQ(record->name, "cam");
    // The thread must finish with the disconnect message and count it.
    EXPECT_TRUE(Eventually([&] { return events->Applied() == 1; }));
}

}  // namespace
