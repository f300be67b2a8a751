// The alarm reaction end to end: Kelvane, headless, with the maker's DVR of the device
// simulator, alarm switches on and an alarm recording, a linkage and an alarm snapshot planned;
// `devsimctl alarm` raises a motion, a sensor and a video-loss alarm, and the recordings (with
// their rows in the record index), the picture and the log records land on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "alarm/CDailyLog.h"
#include "hub/HubControlSocket.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"
#include "hub/stores/SysParam.h"
#include "record/CRecordDatabase.h"
#include "record/RecordDrives.h"
#include "record/RecordFileReader.h"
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
        const auto lines = devsim.WaitReady();
        world = kvtest::DevsimDevices(lines);
        for (const auto& line : lines) {
            std::smatch m;
            if (std::regex_match(line, m, std::regex(R"(ready control (\S+) .*)"))) control = m[1];
        }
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
        return std::regex_search(kv::HubControlSocket::Send(sock, "state", 2000),
                                 std::regex("device 1235 type \\d+ status 4 login 1 playing 4"));
    })) << kv::HubControlSocket::Send(sock, "state", 2000);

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
    const auto status = kelvane.WaitExit(20s);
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

}  // namespace alarm_e2e
