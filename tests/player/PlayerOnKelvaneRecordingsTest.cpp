// Player on recordings the main program made itself: Kelvane records channels of the
// simulator's DVR through an every-day timer segment onto a drive folder, and quits after some
// seconds of pictures; Player's main window, given that home's index and drives as Player finds
// them, flags the day on the calendar, fills the time line from a day search, play-at-time shows
// the windows moving together on the same recorded second, a click on the time line moves them
// all, and a cut of four channels exports four AVI files of the cut's length.
//
// The suite runs a short form (four channels, four seconds). The environment makes it long:
// KV_PLAYER_E2E_CHANNELS (up to 16: the simulator's 16-channel recorder), KV_PLAYER_E2E_SECONDS
// (seconds recorded) and KV_PLAYER_E2E_DRIVE (the drive's folder, e.g. on a tmpfs);
// tools/player_e2e.sh runs 16 channels for two minutes so.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTest>
#include <algorithm>
#include <numeric>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <sstream>

#include "hub/HubControlSocket.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"
#include "hub/stores/SysParam.h"
#include "record/RecordFileReader.h"
#include "player/CKLYPlayerDlg.h"
#include "player/CSearchTimeLine.h"
#include "player/PlayerCore.h"
#include "playlib/ConvertQueue.h"
#include "playlib/KLYPlayCtrlExt.h"
#include "record/CRecordDatabase.h"
#include "record/RecordDrives.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/ProgramChild.h"
#include "support/TestUtil.h"

namespace {

using namespace std::chrono_literals;

int EnvInt(const char* name, int fallback, int low, int high) {
    const char* v = std::getenv(name);
    return v && *v ? std::clamp(std::atoi(v), low, high) : fallback;
}

const int kRecordedChannels = EnvInt("KV_PLAYER_E2E_CHANNELS", 4, 1, 16);
const int kRecordSeconds = EnvInt("KV_PLAYER_E2E_SECONDS", 4, 4, 3600);
const int kPlanSeconds = kRecordSeconds + 300;  // longer than the test: Kelvane quits while it records
constexpr int kPlayerWaitMs = 20000;  // bound for waits on Player's threads; never reached when all is well

// The length of an AVI file by ffprobe; -1 when ffprobe refuses it.
double ProbeSeconds(const std::filesystem::path& file, std::string* answer) {
    const std::string command = "/usr/bin/ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                file.string() + "' 2>&1";
    answer->clear();
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return -1;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f))
        *answer += buf;
    return ::pclose(f) == 0 ? std::atof(answer->c_str()) : -1;
}

class PlayerOnKelvaneRecordings : public ::testing::Test, protected kvtest::KelvaneHome {
protected:
    // A home whose group file holds the simulator's DVR and whose "record.dat" records its first
    // kRecordedChannels channels (shown in windows 0 to 3: the recorder takes the live streams)
    // every day from `from` for kPlanSeconds.
    void WriteHome(const kvtest::DevsimDevice& dvr, const std::string& password, std::time_t from) {
        std::string drive = RecordDriveIni();
        if (const char* folder = std::getenv("KV_PLAYER_E2E_DRIVE"); folder && *folder) {
            std::filesystem::create_directories(folder);
            drive = "[RecordDrives]\nD=" + std::string(folder) + "\nDFolder=1\n";
        }
        kvtest::WriteFile(home / "Orvik.ini", std::string(kvtest::kAutoLoginIni) + drive);
        std::vector<kvtest::ShownChannel> shown;
        for (int c = 0; c < kRecordedChannels; ++c)
            shown.push_back({c, c});
        kvtest::WriteFile(home / "group.dat",
                          "<Group name=\"Site\">" +
                              kvtest::GroupDevice("Gate", 1235, dvr, "admin", password, kRecordedChannels, shown) +
                              "</Group>");
        const auto at = [](std::time_t t) {
            std::tm tm{};
            localtime_r(&t, &tm);
            return tm;
        };
        const std::tm begin = at(from), end = at(from + kPlanSeconds);
        std::vector<_stDeviceRecordInfo> plans(kRecordedChannels);
        std::vector<const _stDeviceRecordInfo*> records;
        for (int c = 0; c < kRecordedChannels; ++c) {
            _stDeviceRecordInfo& plan = plans[static_cast<std::size_t>(c)];
            plan.deviceId = 1235;
            plan.channel = static_cast<std::uint8_t>(c);
            plan.recordOn = 1;
            plan.everyDay = {1,
                             static_cast<std::uint8_t>(begin.tm_hour),
                             static_cast<std::uint8_t>(begin.tm_min),
                             static_cast<std::uint8_t>(begin.tm_sec),
                             static_cast<std::uint8_t>(end.tm_hour),
                             static_cast<std::uint8_t>(end.tm_min),
                             static_cast<std::uint8_t>(end.tm_sec),
                             0};
            records.push_back(&plan);
        }
        kvtest::WriteFile(home / "record.dat", EncodePlanRecords<_stDeviceRecordInfo>(records));
    }

    std::string Control(const std::string& command) const {
        return kv::HubControlSocket::Send(home.str() + "control.sock", command, kvtest::kControlAnswerMs);
    }

    // The packets the simulator's DVR has sent Kelvane so far; -1 when the answer holds none.
    std::int64_t Packets() const {
        std::smatch m;
        const std::string state = Control("state");
        return std::regex_search(state, m, std::regex(R"(device 1235 .* packets (\d+))")) ? std::stoll(m[1])
                                                                                          : -1;
    }

    std::vector<RecordIndexRow> Rows() const {
        CRecordDatabase db;
        return std::filesystem::exists(home / "Orvik.db") && db.Open((home / "Orvik.db").string())
                   ? db.AllRows()
                   : std::vector<RecordIndexRow>{};
    }
};

TEST_F(PlayerOnKelvaneRecordings, FindsThemOnTheCalendarAndPlaysTheirChannelsOnTheSameSecond) {
    const std::time_t now = std::time(nullptr);
    std::tm a{}, b{};
    const std::time_t later = now + kPlanSeconds + 60;
    localtime_r(&now, &a);
    localtime_r(&later, &b);
    if (a.tm_yday != b.tm_yday) GTEST_SKIP() << "too close to midnight for a plan segment";

    // At the simulator's own pace: the recorded seconds are the pictures' own times.
    kvtest::DevsimProcess devsim(sim / "devsim.out", {"--speed", "1"});
    // Four channels from the DVR, more from the 16-channel recorder.
    const bool sixteen = kRecordedChannels > 4;
    const kvtest::DevsimDevice dvr = kvtest::DevsimDevices(devsim.WaitReady())[sixteen ? "i8-nvr" : "kly-dvr"];
    ASSERT_GT(dvr.controlPort, 0) << "devsim did not start";
    WriteHome(dvr, sixteen ? "888888" : "1234", now);

    // Kelvane records from the moment it has logged in; once the four channels have sent some
    // seconds of pictures into their files it quits, which finishes the files.
    std::vector<RecordIndexRow> rows;
    {
        kvtest::Child kelvane({(kvtest::BinDir() / "Kelvane").string()},
                              KelvaneEnv({{"QT_QPA_PLATFORM", "offscreen"}}));
        ASSERT_GT(kelvane.Pid(), 0);
        std::int64_t startPackets = -1;
        const bool recorded = Eventually(
            [&] {
                if (startPackets < 0) {
                    if (Rows().size() < static_cast<std::size_t>(kRecordedChannels)) return false;
                    startPackets = Packets();
                    return false;
                }
                return Packets() >= startPackets + kRecordedChannels * 25 * kRecordSeconds;
            },
            std::chrono::seconds(30 + 2 * kRecordSeconds));
        const std::string state = Control("state");
        EXPECT_EQ(Control("quit"), "OK\n");
        const auto status = kelvane.WaitExit(kvtest::kProgramEndLimit);
        ASSERT_TRUE(status);
        rows = Rows();
        std::string log;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(home / "log", ec))
            log += kvtest::ReadFile(e.path());
        ASSERT_TRUE(recorded) << rows.size() << " files\n" << state << log;
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRecordedChannels)) << log;
        for (const auto& r : rows)
            ASSERT_NE(r.fileLen, "0") << r.allPatch << " is finished at the end\n" << log;
    }
    // What each file holds against what its header and row say (a figure, not a check).
    for (const auto& r : rows) {
        const auto native = kv::RecordDrives::FromIni((home / "Orvik.ini").string()).ToNative(r.allPatch);
        auto reader = native ? kv::RecordFileReader::Open(*native) : nullptr;
        if (!reader || reader->Packets().empty()) continue;
        const auto& h = reader->Header();
        std::printf("timer recording CH%02d: row %+lld..%+lld s, header %+lld..%+lld s, pictures %+lld..%+lld s, %ux%u\n",
                    static_cast<int>(r.chanId.value_or(0)), 0LL, static_cast<long long>(r.endTime - r.time),
                    static_cast<long long>(h.startTime - r.time), static_cast<long long>(h.endTime - r.time),
                    static_cast<long long>(reader->Packets().front().time - r.time),
                    static_cast<long long>(reader->Packets().back().time - r.time), h.width, h.height);
    }
    // The second all four files hold, a little inside their common span.
    std::int64_t first = 0, last = INT64_MAX;
    for (const auto& r : rows) {
        first = std::max<std::int64_t>(first, r.time);
        last = std::min<std::int64_t>(last, r.endTime);
    }
    ASSERT_GE(last - first, 3) << "the four recordings overlap by seconds";
    const std::int64_t at = first + 1;

    CRecordDatabase index;
    ASSERT_TRUE(index.Open((home / "Orvik.db").string()));
    PlayerSources sources;
    sources.index = &index;
    sources.folder = home.str();
    sources.drives = kv::RecordDrives::FromIni((home / "Orvik.ini").string());
    CKLYPlayerDlg dlg({}, nullptr, std::move(sources));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    // The month search of the start flags the recordings' day.
    const QDate day = QDateTime::fromSecsSinceEpoch(at).date();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.DayMask() != 0; }, kPlayerWaitMs));
    EXPECT_EQ(dlg.DayMask(), 1u << (day.day() - 1));

    bool searched = false;
    QObject::connect(&dlg, &CKLYPlayerDlg::searchDone, [&] { searched = true; });
    dlg.Search(day.year(), day.month(), day.day(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return searched; }, kPlayerWaitMs));
    EXPECT_EQ(dlg.TimeLine()->BarCount(), kRecordedChannels);
    // The rows come in the index's order (the order the recordings were written in), one per
    // channel; each row's window plays its own channel's file.
    std::vector<int> rowChannel(kRecordedChannels, 0);
    for (int w = 0; w < kRecordedChannels; ++w) {
        EXPECT_EQ(dlg.ListSize(w), 1u) << w;
        const QString label = dlg.TimeLine()->RowLabel(w);
        ASSERT_TRUE(label.startsWith(QStringLiteral("Gate CH"))) << label.toStdString();
        rowChannel[static_cast<std::size_t>(w)] = label.mid(7).toInt();
    }
    std::vector<int> channels = rowChannel;
    std::sort(channels.begin(), channels.end());
    std::vector<int> expected(kRecordedChannels);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(channels, expected);

    // Play-at-time: the four windows open their files on the same recorded second, then move on
    // together (sampled while they play, so give or take one second).
    dlg.PlayAtTime(at);
    std::string seen;
    const auto together = [&](std::int64_t from, std::int64_t to) {
        std::int64_t lo = INT64_MAX, hi = INT64_MIN;
        seen.clear();
        for (int w = 0; w < kRecordedChannels; ++w) {
            const auto s = dlg.Window(w);
            if (s.state != 1) return false;
            lo = std::min(lo, s.playTime);
            hi = std::max(hi, s.playTime);
            seen += std::to_string(s.playTime - first) + " ";
        }
        return lo >= from && hi <= to && hi - lo <= 1;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return together(at, at + 1); }, kPlayerWaitMs))
        << "seconds after the common start: " << seen;
    EXPECT_TRUE(QTest::qWaitFor([&] { return together(at + 2, last); }, kPlayerWaitMs))
        << "seconds after the common start: " << seen;
    for (int w = 0; w < kRecordedChannels; ++w)
        EXPECT_NE(dlg.Window(w).path.find(
                      QString::asprintf("][%02d][SCH].H264", rowChannel[static_cast<std::size_t>(w)]).toStdString()),
                  std::string::npos)
            << dlg.Window(w).path;

    // A click on the time line moves every window back to the common start.
    dlg.TimeLine()->SetZoom(kv::player::kZoomTenMinutes);
    dlg.TimeLine()->SetCursorTime(at);
    const int x = dlg.TimeLine()->WidgetXOf(at);
    ASSERT_GT(x, 0);
    QTest::mouseClick(dlg.TimeLine(), Qt::LeftButton, {}, QPoint(x, 60));
    const std::int64_t clicked = dlg.TimeLine()->CursorTime();
    EXPECT_NEAR(static_cast<double>(clicked), static_cast<double>(at), 2.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return together(clicked, clicked + 2); }, kPlayerWaitMs))
        << "seconds after the common start: " << seen;

    // A cut of up to 30 s of four channels: four AVI files of the cut's length.
    const std::int64_t cut = std::min<std::int64_t>(30, last - at - 1);
    const int exported = std::min(4, kRecordedChannels);
    std::vector<int> ticked;
    for (int w = 0; w < exported; ++w)
        ticked.push_back(w);
    const auto out = home.path() / "clips";
    std::optional<CKLYPlayerDlg::ExportResult> result;
    dlg.ExportClip(ticked, at, at + cut, out.string() + "/",
                   [&](const CKLYPlayerDlg::ExportResult& r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kPlayerWaitMs));
    EXPECT_EQ(result->started, exported) << result->failures.join(' ').toStdString();
    ASSERT_TRUE(kv::playctrl::Converter().WaitIdle(std::chrono::seconds(60 + kRecordSeconds)));
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
        if (!e.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(e.path().extension(), ".AVI");
        std::string answer;
        const double length = ProbeSeconds(e.path(), &answer);
        // Cut by the pictures' times: the span, at most one group (1 s) longer; the margin allows
        // for the simulator's picture times falling behind their arrival on a loaded machine.
        EXPECT_NEAR(length, static_cast<double>(cut), 1.5 + (last - first) / 100.0) << e.path() << ": " << answer;
        std::printf("exported %s: %.2f s (cut %lld s)\n", e.path().filename().c_str(), length,
                    static_cast<long long>(cut));
    }
    EXPECT_EQ(files, exported);
}

// An alarm recording as the operator meets it: Kelvane records the DVR's channel 0 on a sensor
// alarm, after some seconds of live pictures. The file begins at most the pre-record span
// before the alarm, its header and row tell its pictures' times and size; the event list's row
// tells the alarm's moment and starts Player there; Player opened so shows that moment, and a
// 30 s cut from it gives an AVI of 30 s, at most one group of pictures (the simulator's 1 s)
// longer. Its real time is the cut's 30 s and a few seconds around them.
TEST_F(PlayerOnKelvaneRecordings, PlaysAnAlarmRecordingFromItsEventRowAtTheAlarmsMomentAndCutsThirtySeconds) {
    constexpr int kCut = 30;
    const std::time_t now = std::time(nullptr);
    std::tm a{}, b{};
    const std::time_t later = now + 300;
    localtime_r(&now, &a);
    localtime_r(&later, &b);
    if (a.tm_yday != b.tm_yday) GTEST_SKIP() << "too close to midnight for a day search";

    kvtest::DevsimProcess devsim(sim / "devsim.out", {"--speed", "1"});
    const kvtest::DevsimDevice dvr = kvtest::DevsimDevices(devsim.WaitReady())["kly-dvr"];
    ASSERT_GT(dvr.controlPort, 0) << "devsim did not start";
    kvtest::WriteFile(home / "Orvik.ini", std::string(kvtest::kAutoLoginIni) + RecordDriveIni());
    kvtest::WriteFile(home / "group.dat", "<Group name=\"Site\">" +
                                              kvtest::GroupDevice("Gate", 1235, dvr, "admin", "1234", 1, {{0, 0}}) +
                                              "</Group>");
    _stSysParam p = kv::DefaultSysParam(home.str());
    p.ignoreAlarms = 0;
    ASSERT_TRUE(kv::SaveSysParamFile(home.str() + "sysparam.dat", p));
    _stDeviceAlarmRecordInfo plan{};
    plan.deviceId = 1235;
    plan.channel = 0;
    plan.sensorMask = 1;
    plan.recordSeconds = 600;  // all through the test: the quit finishes the file
    const std::vector<const _stDeviceAlarmRecordInfo*> plans{&plan};
    kvtest::WriteFile(home / "alarmrecord.dat", EncodePlanRecords<_stDeviceAlarmRecordInfo>(plans));

    std::int64_t moment = 0;
    std::vector<RecordIndexRow> rows;
    std::int64_t before = 0, after = 0;
    {
        kvtest::Child kelvane({(kvtest::BinDir() / "Kelvane").string()},
                              KelvaneEnv({{"QT_QPA_PLATFORM", "offscreen"}}));
        ASSERT_GT(kelvane.Pid(), 0);
        ASSERT_TRUE(Eventually([&] {
            return std::regex_search(Control("state"), std::regex("device 1235 type \\d+ status 4 login 1 playing 1"));
        })) << Control("state");
        ASSERT_EQ(Control("click button1047"), "OK\n");  // the event list under the grid
        // Live pictures for longer than the pre-record span before the alarm.
        const std::int64_t live = Packets();
        ASSERT_TRUE(Eventually([&] { return Packets() >= live + 25 * 7; }, 30s));
        before = std::time(nullptr);
        ASSERT_TRUE(Eventually([&] {
            int status = -1;
            const std::string answer = kvtest::DevsimCtl(devsim.Control(), {"alarm", "kly-dvr", "0", "sensor"}, &status);
            return status == 0 && answer.find("sessions 0") == std::string::npos;
        }));
        after = std::time(nullptr);
        const std::int64_t atAlarm = Packets();

        // The row tells the alarm's moment ("YYYY-MM-DD HH:MM:SS", local time).
        int row = -1;
        std::string text;
        ASSERT_TRUE(Eventually([&] {
            std::istringstream lines(Control("rows eventRows"));
            std::string line;
            for (int i = 0; std::getline(lines, line); ++i)
                if (line.find("alarm record") != std::string::npos) return row = i, text = line, true;
            return false;
        })) << Control("rows eventRows");
        std::tm tm{};
        const auto tab = text.find('\t', text.find('\t') + 1);
        ASSERT_NE(tab, std::string::npos) << text;
        ASSERT_EQ(std::sscanf(text.c_str() + tab + 1, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                              &tm.tm_hour, &tm.tm_min, &tm.tm_sec),
                  6)
            << text;
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        tm.tm_isdst = -1;
        moment = std::mktime(&tm);
        EXPECT_GE(moment, before - 1) << text;
        EXPECT_LE(moment, after + 5) << text;

        // A double click on the row starts Player at that moment.
        ASSERT_EQ(Control("activate eventRows #" + std::to_string(row)), "OK\n");
        std::smatch m;
        const auto playerLog = [&] {
            std::string all;
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(home / "log", ec))
                if (e.path().filename().string().starts_with("log_Player")) all += kvtest::ReadFile(e.path());
            return all;
        };
        const std::string plays = "window 0 plays from " + std::to_string(moment);
        EXPECT_TRUE(Eventually([&] {
            const std::string log = playerLog();
            return log.find(plays) != std::string::npos &&
                   std::regex_search(log, m, std::regex(R"(Player start, pid (\d+),)"));
        })) << playerLog();
        if (!m.empty()) {
            const pid_t player = std::stoi(m[1]);
            EXPECT_EQ(::kill(player, SIGTERM), 0);
            EXPECT_TRUE(Eventually([&] { return playerLog().find("Player exits with code 0") != std::string::npos; }));
        }

        // The cut's seconds after the alarm reach the file, then the quit finishes it.
        ASSERT_TRUE(Eventually([&] { return Packets() >= atAlarm + 25 * (kCut + 2); }, std::chrono::seconds(3 * kCut)));
        EXPECT_EQ(Control("quit"), "OK\n");
        ASSERT_TRUE(kelvane.WaitExit(kvtest::kProgramEndLimit));
        rows = Rows();
    }
    std::erase_if(rows, [](const RecordIndexRow& r) { return r.recordType != "ALM"; });
    ASSERT_EQ(rows.size(), 1u);
    const RecordIndexRow& row = rows[0];
    ASSERT_NE(row.fileLen, "0");
    // The seconds before the alarm, at most the pre-record span; header, row and pictures agree
    // (the simulator stamps its pictures itself: a second either way).
    EXPECT_LE(row.time, moment);
    EXPECT_GE(row.time, moment - 5);
    auto reader = kv::RecordFileReader::Open(*kv::RecordDrives::FromIni((home / "Orvik.ini").string()).ToNative(row.allPatch));
    ASSERT_TRUE(reader);
    ASSERT_FALSE(reader->Packets().empty());
    const auto& h = reader->Header();
    EXPECT_EQ(h.startTime, row.time);
    EXPECT_EQ(h.endTime, row.endTime);
    EXPECT_NEAR(static_cast<double>(reader->Packets().front().time), h.startTime, 1.0);
    EXPECT_NEAR(static_cast<double>(reader->Packets().back().time), h.endTime, 1.0);
    EXPECT_EQ(h.width, 704);
    EXPECT_EQ(h.height, 576);
    std::printf("alarm recording: alarm %+lld s, header %+lld..%+lld s, pictures %+lld..%+lld s, %ux%u\n",
                static_cast<long long>(moment - before), static_cast<long long>(h.startTime - moment),
                static_cast<long long>(h.endTime - moment),
                static_cast<long long>(reader->Packets().front().time - moment),
                static_cast<long long>(reader->Packets().back().time - moment), h.width, h.height);

    // Player opened as the row opens it shows the alarm's moment.
    CRecordDatabase index;
    ASSERT_TRUE(index.Open((home / "Orvik.db").string()));
    PlayerSources sources;
    sources.index = &index;
    sources.folder = home.str();
    sources.drives = kv::RecordDrives::FromIni((home / "Orvik.ini").string());
    const std::string path = *sources.drives.ToNative(row.allPatch);
    CKLYPlayerDlg dlg(path, nullptr, std::move(sources), moment);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto w = dlg.Window(0);
            return w.state == 1 && w.playTime >= moment - 1 && w.playTime <= moment + 2;
        },
        kPlayerWaitMs))
        << dlg.Window(0).playTime - moment;

    // A 30 s cut from the alarm's moment.
    const QDate day = QDateTime::fromSecsSinceEpoch(moment).date();
    bool searched = false;
    QObject::connect(&dlg, &CKLYPlayerDlg::searchDone, [&] { searched = true; });
    dlg.Search(day.year(), day.month(), day.day(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return searched; }, kPlayerWaitMs));
    const auto out = home.path() / "alarm clips";
    std::optional<CKLYPlayerDlg::ExportResult> result;
    dlg.ExportClip({0}, moment, moment + kCut, out.string() + "/",
                   [&](const CKLYPlayerDlg::ExportResult& r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kPlayerWaitMs));
    EXPECT_EQ(result->started, 1) << result->failures.join(' ').toStdString();
    ASSERT_TRUE(kv::playctrl::Converter().WaitIdle(std::chrono::seconds(60)));
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
        if (!e.is_regular_file()) continue;
        ++files;
        std::string answer;
        const double length = ProbeSeconds(e.path(), &answer);
        EXPECT_GE(length, kCut - 0.1) << answer;
        EXPECT_LE(length, kCut + 1.1) << answer;
        std::printf("alarm clip %s: %.2f s (cut %d s)\n", e.path().filename().c_str(), length, kCut);
    }
    EXPECT_EQ(files, 1);
}

}  // namespace
