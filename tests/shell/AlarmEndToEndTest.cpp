// The alarm reaction end to end: Kelvane, headless, with the maker's DVR of the device
// simulator, alarm switches on and an alarm recording, a linkage and an alarm snapshot planned;
// `devsimctl alarm` raises a motion, a sensor and a video-loss alarm, and the recordings (with
// their rows in the record index), the picture and the log records land on the disk.
//
// On a screen of its own: a sensor alarm enlarges its window for the pop-up's time, sounds the
// alarm wave (written to a file in place of a sound device) and writes the alarm recording,
// whose row in the event list starts the real Player on it, which shows its pictures.
// tools/alarm_pages/alarm_player_run.py runs the same with the full 30 s pop-up and saves
// screenshots.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "alarm/CDailyLog.h"
#include "hub/HubControlSocket.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"
#include "hub/stores/SysParam.h"
#include "record/CRecordDatabase.h"
#include "record/RecordDrives.h"
#include "record/RecordFileReader.h"
#include "shell/support/XvfbScreen.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/ProgramChild.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace alarm_e2e {

constexpr int kDvr = 1235;

template <class Record>
void WritePlans(const fs::path& path, const std::vector<Record>& records) {
    std::vector<const Record*> pointers;
    for (const Record& r : records)
        pointers.push_back(&r);
    kvtest::WriteFile(path, EncodePlanRecords<Record>(pointers));
}

// A canonical PCM wave: 8 kHz, mono, 16 bits, a quarter second of a 440 Hz tone.
std::string ToneWave() {
    std::string pcm;
    for (int i = 0; i < 2000; ++i) {
        const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * i / 8000.0));
        pcm += static_cast<char>(v & 0xFF);
        pcm += static_cast<char>((v >> 8) & 0xFF);
    }
    const auto u32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    const auto u16 = [](std::uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    return "RIFF" + u32(static_cast<std::uint32_t>(36 + pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
           u32(8000) + u32(16000) + u16(2) + u16(16) + "data" + u32(static_cast<std::uint32_t>(pcm.size())) + pcm;
}

// The largest shown top-level window of a process on the X server, in screen pixels.
std::optional<QRect> WindowOf(const std::string& display, pid_t pid) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::optional<QRect> found;
    if (xcb_connection_has_error(c) == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 11, "_NET_WM_PID"), nullptr);
        const xcb_atom_t pidAtom = atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(atom);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
        const QRect bounds(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        for (int i = 0; tree && pidAtom != XCB_ATOM_NONE && i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t w = xcb_query_tree_children(tree)[i];
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (!shown) continue;
            xcb_get_property_reply_t* p =
                xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours = p && xcb_get_property_value_length(p) == 4 &&
                              *static_cast<const std::uint32_t*>(xcb_get_property_value(p)) ==
                                  static_cast<std::uint32_t>(pid);
            std::free(p);
            if (!ours) continue;
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            if (g) {
                const QRect r = QRect(g->x, g->y, g->width, g->height) & bounds;
                if (!found || r.width() * r.height() > found->width() * found->height()) found = r;
            }
            std::free(g);
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return found;
}

std::vector<fs::path> FilesMatching(const fs::path& folder, const std::string& part) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().filename().string().find(part) != std::string::npos)
            found.push_back(it->path());
    return found;
}

class AlarmEndToEndTest : public ::testing::Test, protected kvtest::KelvaneHome {
protected:
    AlarmEndToEndTest() : devsim(sim / "devsim.out") {
        devsim.WaitReady();
        world = devsim.Devices();
        control = devsim.Control();
        kvtest::WriteFile(home / "Orvik.ini", std::string(kvtest::kAutoLoginIni) + RecordDriveIni());
        kvtest::WriteFile(home / "group.dat",
                          std::string(R"(<Group name="Site">)") +
                              kvtest::GroupDevice("kly-dvr", kDvr, world["kly-dvr"], "admin", "1234", 4,
                                                  {{0, 0}, {1, 1}, {2, 2}, {3, 3}}) +
                              "</Group>");
        _stSysParam p = kv::DefaultSysParam(home.str());
        p.ignoreAlarms = 0;
        p.logAlarms = 1;
        p.sensorAlarmFullWindow = 1;
        p.playAlarmSound = 1;
        p.alarmSoundSeconds = 2;
        kvtest::WriteFile(home / "alarm.wav", ToneWave());
        const std::string wave = (home / "alarm.wav").string();
        std::copy_n(wave.begin(), std::min(wave.size(), p.alarmWavePath.size() - 1), p.alarmWavePath.begin());
        EXPECT_TRUE(kv::SaveSysParamFile(home.str() + "sysparam.dat", p));
        _stDeviceAlarmRecordInfo record{};
        record.deviceId = kDvr;
        record.channel = 0;
        record.sensorMask = 1;
        record.recordSeconds = 600;  // all through the test
        record.onMotion = 1;
        WritePlans<_stDeviceAlarmRecordInfo>(home / "alarmrecord.dat", {record});
        _stDeviceContactRecordInfo link{};
        link.sourceDeviceId = kDvr;
        link.sourceChannel = 0;
        link.targetDeviceId = kDvr;
        link.targetChannel = 1;
        link.linkOn = 1;
        link.recordSeconds = 600;
        link.alarmType = 4;
        _stDeviceContactRecordInfo onLoss = link;
        onLoss.targetChannel = 3;
        onLoss.alarmType = 1;
        WritePlans<_stDeviceContactRecordInfo>(home / "contactrecord.dat", {link, onLoss});
        _stDeviceSnapInfo snap{};
        snap.deviceId = kDvr;
        snap.channel = 0;
        snap.sensorMask = 1;
        WritePlans<_stDeviceSnapInfo>(home / "snap.dat", {snap});
    }

    std::string Devsimctl(const std::vector<std::string>& words) const {
        int status = -1;
        std::string answer = kvtest::DevsimCtl(control, words, &status);
        EXPECT_EQ(status, 0);
        return answer;
    }

    kvtest::DevsimProcess devsim;
    std::map<std::string, kvtest::DevsimDevice> world;
    std::string control;
};

TEST_F(AlarmEndToEndTest, MotionSensorAndVideoLossRecordSnapAndLog) {
    ASSERT_FALSE(control.empty()) << "devsim did not start";
    kvtest::Child kelvane({(kvtest::BinDir() / "Kelvane").string()},
                          KelvaneEnv({{"QT_QPA_PLATFORM", "offscreen"}}));
    ASSERT_GT(kelvane.Pid(), 0);
    const std::string sock = home.str() + "control.sock";
    ASSERT_TRUE(Eventually([&] {
        return std::regex_search(kv::HubControlSocket::Send(sock, "state", kvtest::kControlAnswerMs),
                                 std::regex("device 1235 type \\d+ status 4 login 1 playing 4"));
    })) << kv::HubControlSocket::Send(sock, "state", kvtest::kControlAnswerMs);

    // Alarms of the device reach Kelvane once it holds its alarm session. The maker's device
    // reports every alarm on channel 0. Motion starts channel 0's recording and the linkage of
    // channel 1 as "MOT"; the sensor alarm finds both recording and leaves them, but takes its
    // picture; video loss starts only its own linkage, of channel 3, as "ALM".
    ASSERT_TRUE(Eventually([&] {
        const std::string answer = Devsimctl({"alarm", "kly-dvr", "0", "motion"});
        return answer.find("sessions 0") == std::string::npos;
    }));
    ASSERT_TRUE(Eventually([&] { return FilesMatching(RecordDriveFolder(), "[MOT]").size() >= 2; }));
    Devsimctl({"alarm", "kly-dvr", "0", "sensor"});
    Devsimctl({"alarm", "kly-dvr", "0", "video-loss"});

    // The log record, byte for byte after its time.
    std::vector<LogRecord> records;
    ASSERT_TRUE(Eventually([&] {
        records.clear();
        CDailyLog::ReadDayFile(home.str() + CDailyLog::DayFileName(std::time(nullptr)), records);
        for (const LogRecord& r : records)
            if (r.kind == LOG_KIND_SENSOR_ALARM) return true;
        return false;
    }));
    LogRecord alarm;
    for (const LogRecord& r : records)
        if (r.kind == LOG_KIND_SENSOR_ALARM) alarm = r;
    LogRecord expected = alarm;
    expected.name = "kly-dvr";
    expected.address = world["kly-dvr"].address;
    expected.channel = 0;
    const auto got = alarm.Encode(), want = expected.Encode();
    EXPECT_TRUE(std::equal(got.begin() + 4, got.end(), want.begin() + 4))
        << alarm.name << " " << alarm.address;

    // Motion and video loss are logged with their own kinds.
    ASSERT_TRUE(Eventually([&] {
        records.clear();
        CDailyLog::ReadDayFile(home.str() + CDailyLog::DayFileName(std::time(nullptr)), records);
        bool motion = false, loss = false;
        for (const LogRecord& r : records) {
            motion = motion || r.kind == LOG_KIND_MOTION;
            loss = loss || r.kind == LOG_KIND_VIDEO_LOSS;
        }
        return motion && loss;
    })) <<
        [&] {
            std::string seen;
            for (const LogRecord& r : records)
                seen += std::to_string(r.kind) + "/" + std::to_string(r.channel) + " ";
            return seen;
        }();

    // The video loss's linkage recording and the sensor alarm's picture.
    ASSERT_TRUE(Eventually([&] { return FilesMatching(RecordDriveFolder(), "[ALM]").size() == 1; }))
        << FilesMatching(RecordDriveFolder(), "").size();
    ASSERT_TRUE(Eventually([&] { return !FilesMatching(RecordDriveFolder(), "[MON]").empty(); }));
    EXPECT_EQ(kv::HubControlSocket::Send(sock, "quit"), "OK\n");
    const auto status = kelvane.WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(status) << "Kelvane did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    // The recordings end with the program and read back whole.
    std::vector<fs::path> recordings = FilesMatching(RecordDriveFolder(), "[ALM]");
    for (const fs::path& f : FilesMatching(RecordDriveFolder(), "[MOT]"))
        recordings.push_back(f);
    for (const fs::path& file : recordings) {
        kvtest::TempDir out;
        EXPECT_EQ(kvtest::RunToFile({(kvtest::BinDir() / "recinfo").string(), file.string()}, out / "info"),
                  0)
            << file << kvtest::ReadFile(out / "info");
        EXPECT_NE(kvtest::ReadFile(out / "info").find("key"), std::string::npos)
            << kvtest::ReadFile(out / "info");
    }

    // Each recording has its row in the index, of its kind and channel, with the length its
    // writer ended at.
    CRecordDatabase db;
    ASSERT_TRUE(db.Open((home / "Orvik.db").string()));
    const std::vector<RecordIndexRow> rows = db.AllRows();
    db.Close();
    const kv::RecordDrives drives = kv::RecordDrives::FromIni((home / "Orvik.ini").string());
    std::map<std::string, std::pair<std::string, std::int64_t>> indexed;  // file: kind, channel
    for (const RecordIndexRow& row : rows) {
        const auto native = drives.ToNative(row.allPatch);
        ASSERT_TRUE(native) << row.allPatch;
        std::string error;
        const auto reader = kv::RecordFileReader::Open(*native, &error);
        ASSERT_TRUE(reader) << row.allPatch << ": " << error;
        EXPECT_EQ(row.fileLen, std::to_string(reader->Header().dataLength)) << row.allPatch;
        indexed[fs::path(*native).lexically_normal().string()] = {row.recordType, row.chanId.value_or(0)};
    }
    std::map<std::string, std::pair<std::string, std::int64_t>> written;
    for (const fs::path& f : FilesMatching(RecordDriveFolder(), "[MOT]"))
        written[f.lexically_normal().string()] = {"MOT", 0};
    for (const fs::path& f : FilesMatching(RecordDriveFolder(), "[ALM]"))
        written[f.lexically_normal().string()] = {"ALM", 4};
    ASSERT_EQ(indexed.size(), written.size());
    std::vector<std::int64_t> motionChannels;
    for (const auto& [file, kind] : written) {
        const auto it = indexed.find(file);
        ASSERT_NE(it, indexed.end()) << file << " has no row";
        EXPECT_EQ(it->second.first, kind.first) << file;
        if (kind.first == "ALM") {
            EXPECT_EQ(it->second.second, kind.second) << file;
        } else {
            motionChannels.push_back(it->second.second);
        }
    }
    std::sort(motionChannels.begin(), motionChannels.end());
    EXPECT_EQ(motionChannels, (std::vector<std::int64_t>{1, 2}))
        << "channel 0's alarm and channel 1's linkage";
}

// The channel of an alarm, from the device's message to every consumer, over the families of
// the simulated world that raise alarms: the first, a middle and the last channel of the
// maker's DVR, the I8 NVR (16 channels) and the LangChi DVS, and the one channel of the
// XiongMai, JS and QV cameras. Each log record, each alarm recording's and picture's channel
// folder and each event row names the alarm's own channel; the first sensor alarm (the I8's
// last channel) fills the grid with that channel's window.
class AlarmChannelsEndToEndTest : public ::testing::Test, protected kvtest::KelvaneHome {
protected:
    struct Raised {
        std::string device;
        int id;
        int channel;
    };
    struct Member {
        std::string device, password;
        int id, channels;
    };
    AlarmChannelsEndToEndTest() : devsim(sim / "devsim.out") {
        devsim.WaitReady();
        world = devsim.Devices();
        control = devsim.Control();
        kvtest::WriteFile(home / "Orvik.ini", std::string(kvtest::kAutoLoginIni) + RecordDriveIni());
        // Every raised channel in a window of its own.
        std::string group = R"(<Group name="Site">)";
        int window = 0;
        for (const Member& m : members) {
            std::vector<kvtest::ShownChannel> shown;
            for (const Raised& r : raised)
                if (r.id == m.id) shown.push_back({r.channel, window++});
            group += kvtest::GroupDevice(m.device, m.id, world[m.device], "admin", m.password, m.channels, shown);
        }
        kvtest::WriteFile(home / "group.dat", group + "</Group>");
        _stSysParam p = kv::DefaultSysParam(home.str());
        p.ignoreAlarms = 0;
        p.logAlarms = 1;
        p.sensorAlarmFullWindow = 1;
        EXPECT_TRUE(kv::SaveSysParamFile(home.str() + "sysparam.dat", p));
        std::vector<_stDeviceAlarmRecordInfo> records;
        std::vector<_stDeviceSnapInfo> snaps;
        for (const Raised& r : raised) {
            _stDeviceAlarmRecordInfo record{};
            record.deviceId = static_cast<std::uint32_t>(r.id);
            record.channel = static_cast<std::uint8_t>(r.channel);
            record.sensorMask = 1;
            record.recordSeconds = 600;
            records.push_back(record);
            _stDeviceSnapInfo snap{};
            snap.deviceId = static_cast<std::uint32_t>(r.id);
            snap.channel = static_cast<std::uint8_t>(r.channel);
            snap.sensorMask = 1;
            snaps.push_back(snap);
        }
        WritePlans<_stDeviceAlarmRecordInfo>(home / "alarmrecord.dat", records);
        WritePlans<_stDeviceSnapInfo>(home / "snap.dat", snaps);
    }
    int RaisedOn(int id) const {
        return static_cast<int>(std::count_if(raised.begin(), raised.end(), [&](const Raised& r) { return r.id == id; }));
    }

    const std::vector<Member> members = {{"kly-dvr", "1234", 1235, 4},    {"i8-nvr", "888888", 1236, 16},
                                         {"langchi-dvs", "admin", 1237, 4}, {"qv-cam", "admin", 1238, 1},
                                         {"xm-ipc", "", 1239, 1},         {"js-ipc", "", 1240, 1}};
    const std::vector<Raised> raised = {{"i8-nvr", 1236, 15},     {"i8-nvr", 1236, 7},      {"i8-nvr", 1236, 0},
                                        {"kly-dvr", 1235, 0},     {"kly-dvr", 1235, 2},     {"kly-dvr", 1235, 3},
                                        {"langchi-dvs", 1237, 0}, {"langchi-dvs", 1237, 2}, {"langchi-dvs", 1237, 3},
                                        {"qv-cam", 1238, 0},      {"xm-ipc", 1239, 0},      {"js-ipc", 1240, 0}};
    kvtest::DevsimProcess devsim;
    std::map<std::string, kvtest::DevsimDevice> world;
    std::string control;
};

TEST_F(AlarmChannelsEndToEndTest, EveryConsumerGetsTheAlarmsOwnChannel) {
    ASSERT_FALSE(control.empty()) << "devsim did not start";
    kvtest::Child kelvane({(kvtest::BinDir() / "Kelvane").string()},
                          KelvaneEnv({{"QT_QPA_PLATFORM", "offscreen"}, {"KELVANE_ALARM_POPUP_MS", "600000"}}));
    ASSERT_GT(kelvane.Pid(), 0);
    const std::string sock = home.str() + "control.sock";
    const auto ctl = [&](const std::string& command) { return kv::HubControlSocket::Send(sock, command, kvtest::kControlAnswerMs); };
    ASSERT_TRUE(Eventually([&] {
        const std::string state = ctl("state");
        for (const Member& m : members)
            if (!std::regex_search(state, std::regex("device " + std::to_string(m.id) +
                                                     " type \\d+ status 4 login 1 playing " +
                                                     std::to_string(RaisedOn(m.id)))))
                return false;
        return true;
    })) << ctl("state");
    ASSERT_EQ(ctl("click button1047"), "OK\n");
    ASSERT_TRUE(Eventually([&] { return ctl("rows eventRows").ends_with("OK\n"); }));

    // Each alarm is raised until the device's session hears it.
    for (const Raised& r : raised) {
        ASSERT_TRUE(Eventually([&] {
            int status = -1;
            const std::string answer =
                kvtest::DevsimCtl(control, {"alarm", r.device, std::to_string(r.channel), "sensor"}, &status);
            return status == 0 && answer.find("sessions 0") == std::string::npos;
        })) << r.device;
        // The first sensor alarm fills the grid with its own channel's window.
        if (&r == &raised.front()) {
            ASSERT_TRUE(Eventually([&] {
                const std::string grid = ctl("grid");
                // Window 3 (the maker's DVR has the first three), alone.
                return grid.find("\nwindow 3 device 1236 channel 15 ") != std::string::npos &&
                       grid.find("\nwindow ") == grid.find("\nwindow 3 ") &&
                       grid.find("\nwindow ", grid.find("\nwindow 3 ") + 1) == std::string::npos;
            })) << ctl("grid");
        }
    }

    const auto twoDigits = [](int channel) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d", channel + 1);
        return std::string(text);
    };
    for (const Raised& r : raised) {
        SCOPED_TRACE(r.device + " channel " + std::to_string(r.channel));
        // One log record of the alarm's channel (LangChi's streams each hear it: still one).
        std::vector<LogRecord> records;
        ASSERT_TRUE(Eventually([&] {
            records.clear();
            CDailyLog::ReadDayFile(home.str() + CDailyLog::DayFileName(std::time(nullptr)), records);
            return std::count_if(records.begin(), records.end(), [&](const LogRecord& l) {
                       return l.kind == LOG_KIND_SENSOR_ALARM && l.name == r.device;
                   }) >= RaisedOn(r.id);
        }));
        int ofChannel = 0, ofDevice = 0;
        for (const LogRecord& l : records) {
            if (l.kind != LOG_KIND_SENSOR_ALARM || l.name != r.device) continue;
            ++ofDevice;
            ofChannel += l.channel == r.channel;
        }
        EXPECT_EQ(ofChannel, 1);
        EXPECT_EQ(ofDevice, RaisedOn(r.id));
        // The alarm recording and the picture lie in the channel's folder of the device.
        for (const std::string kind : {"[ALM]", "[MON]"}) {
            EXPECT_TRUE(Eventually([&] {
                for (const fs::path& f : FilesMatching(RecordDriveFolder(), kind))
                    if (f.parent_path().parent_path().filename() == twoDigits(r.channel) &&
                        f.parent_path().parent_path().parent_path().filename() == r.device)
                        return true;
                return false;
            })) << kind;
        }
        // The event row names the channel.
        EXPECT_TRUE(Eventually([&] {
            return ctl("rows eventRows").find(r.device + " CH" + twoDigits(r.channel) + "-sensor alarm") !=
                   std::string::npos;
        })) << ctl("rows eventRows");
    }
    // No recording or picture of a channel that raised nothing.
    for (const std::string kind : {"[ALM]", "[MON]"})
        EXPECT_EQ(FilesMatching(RecordDriveFolder(), kind).size(), raised.size()) << kind;

    EXPECT_EQ(ctl("quit"), "OK\n");
    const auto status = kelvane.WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(status) << "Kelvane did not end";
}

// Text of every log file of a program that Kelvane's home holds.
std::string ProgramLog(const fs::path& home, const std::string& program) {
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home / "log", ec))
        if (e.path().filename().string().starts_with("log_" + program)) all += kvtest::ReadFile(e.path());
    return all;
}

TEST_F(AlarmEndToEndTest, SensorAlarmPopsUpSoundsRecordsAndItsRowPlaysInPlayer) {
    ASSERT_FALSE(control.empty()) << "devsim did not start";
    kvtest::XvfbScreen screen;
    if (!screen.Ready()) GTEST_SKIP() << "no X server";
    const fs::path heard = home / "heard.wav";
    kvtest::Child kelvane({(kvtest::BinDir() / "Kelvane").string()},
                          KelvaneEnv({{"DISPLAY", screen.Name()},
                                      {"QT_QPA_PLATFORM", "xcb"},
                                      {"KV_VIDEO_PATH", "cpu"},
                                      {"KELVANE_ALARM_SOUND_FILE", heard.string()},
                                      {"KELVANE_ALARM_POPUP_MS", "3000"}}));
    ASSERT_GT(kelvane.Pid(), 0);
    const std::string sock = home.str() + "control.sock";
    const auto ctl = [&](const std::string& command) { return kv::HubControlSocket::Send(sock, command, kvtest::kControlAnswerMs); };
    ASSERT_TRUE(Eventually([&] {
        return std::regex_search(ctl("state"), std::regex("device 1235 type \\d+ status 4 login 1 playing 4"));
    })) << ctl("state");
    // The event list under the grid.
    ASSERT_EQ(ctl("click button1047"), "OK\n");
    ASSERT_TRUE(Eventually([&] { return ctl("rows eventRows").ends_with("OK\n"); }));
    const auto windowsShown = [&] {
        const std::string grid = ctl("grid");
        int n = 0;
        for (auto p = grid.find("\nwindow "); p != std::string::npos; p = grid.find("\nwindow ", p + 1))
            ++n;
        return n;
    };
    const int page = windowsShown();
    ASSERT_GE(page, 4) << ctl("grid");

    // The sensor alarm: channel 0's window alone fills the grid, the wave sounds.
    ASSERT_TRUE(Eventually([&] {
        return Devsimctl({"alarm", "kly-dvr", "0", "sensor"}).find("sessions 0") == std::string::npos;
    }));
    ASSERT_TRUE(Eventually([&] { return windowsShown() == 1; }, 10s)) << ctl("grid");
    EXPECT_NE(ctl("grid").find("window 0 device 1235 channel 0 playing 1"), std::string::npos)
        << ctl("grid");
    ASSERT_TRUE(Eventually([&] { return fs::exists(heard); }, 10s));
    // The configured wave is what sounds: its format and its samples (the player may add
    // silence after them).
    const std::string tone = ToneWave(), sound = kvtest::ReadFile(heard);
    EXPECT_EQ(sound.substr(8, 28), tone.substr(8, 28)) << "format";
    EXPECT_EQ(sound.find(tone.substr(44)), 44u) << "samples";

    // The recording and its row; the pop-up ends after its time.
    // Channel 0's own and channel 1's linkage.
    ASSERT_TRUE(Eventually([&] { return FilesMatching(RecordDriveFolder(), "[ALM]").size() == 2; }));
    int row = -1;
    ASSERT_TRUE(Eventually([&] {
        std::istringstream rows(ctl("rows eventRows"));
        std::string line;
        for (int i = 0; std::getline(rows, line); ++i)
            if (line.find("alarm record") != std::string::npos) return row = i, true;
        return false;
    })) << ctl("rows eventRows");
    ASSERT_TRUE(Eventually([&] { return windowsShown() == page; }, 20s)) << ctl("grid");

    // A double click on the row starts Player on the recording, which shows its pictures.
    ASSERT_EQ(ctl("activate eventRows #" + std::to_string(row)), "OK\n");
    std::smatch m;
    ASSERT_TRUE(Eventually([&] {
        const std::string log = ProgramLog(home.path(), "Player");
        const auto opened = log.find("window 0 opened ");
        return opened != std::string::npos && log.find("[ALM].H264", opened) != std::string::npos &&
               std::regex_search(log, m, std::regex(R"(Player start, pid (\d+),)"));
    })) << ProgramLog(home.path(), "Player") << ProgramLog(home.path(), "Kelvane");
    const pid_t player = std::stoi(m[1]);
    kvtest::ScreenReader reader(screen.Name());
    std::optional<QRect> area;
    ASSERT_TRUE(Eventually([&] { return (area = WindowOf(screen.Name(), player)) && area->width() > 200; }));
    QImage before = reader.Read();
    EXPECT_TRUE(Eventually([&] {
        const QImage now = reader.Read();
        if (kvtest::ChangedPixels(before, now, *area) > 2000) return true;
        return false;
    })) << "Player's window shows no moving picture";

    ASSERT_EQ(::kill(player, SIGTERM), 0);
    EXPECT_TRUE(Eventually([&] { return ProgramLog(home.path(), "Player").find("Player exits with code 0") != std::string::npos; }));
    EXPECT_EQ(ctl("quit"), "OK\n");
    const auto status = kelvane.WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(status) << "Kelvane did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace alarm_e2e
