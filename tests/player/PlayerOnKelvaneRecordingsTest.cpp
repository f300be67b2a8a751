// Player on recordings the main program made itself: Kelvane records four channels of the
// simulator's DVR through an every-day timer segment onto a drive folder of its home, and quits
// after a few seconds; Player's main window, given that home's index and drives as Player finds them,
// flags the day on the calendar, fills the time line from a day search, and play-at-time shows
// the four windows moving together on the same recorded second.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>

#include "hub/HubControlSocket.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"
#include "player/CKLYPlayerDlg.h"
#include "player/CSearchTimeLine.h"
#include "record/CRecordDatabase.h"
#include "record/RecordDrives.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/ProgramChild.h"
#include "support/TestUtil.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRecordedChannels = 4;
constexpr int kPlanSeconds = 300;  // longer than the test: Kelvane quits while it records
constexpr int kRecordSeconds = 4;
constexpr int kPlayerWaitMs = 20000;  // bound for waits on Player's threads; never reached when all is well

class PlayerOnKelvaneRecordings : public ::testing::Test, protected kvtest::KelvaneHome {
protected:
    // A home whose group file holds the simulator's DVR and whose "record.dat" records its first
    // kRecordedChannels channels (shown in windows 0 to 3: the recorder takes the live streams)
    // every day from `from` for kPlanSeconds.
    void WriteHome(const kvtest::DevsimDevice& dvr, std::time_t from) {
        kvtest::WriteFile(home / "Orvik.ini", std::string(kvtest::kAutoLoginIni) + RecordDriveIni());
        kvtest::WriteFile(home / "group.dat",
                          "<Group name=\"Site\">" +
                              kvtest::GroupDevice("Gate", 1235, dvr, "admin", "1234", kRecordedChannels,
                                                  {{0, 0}, {1, 1}, {2, 2}, {3, 3}}) +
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
        return kv::HubControlSocket::Send(home.str() + "control.sock", command, 3000);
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
    const kvtest::DevsimDevice dvr = kvtest::DevsimDevices(devsim.WaitReady())["kly-dvr"];
    ASSERT_GT(dvr.controlPort, 0) << "devsim did not start";
    WriteHome(dvr, now);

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
                    if (Rows().size() < kRecordedChannels) return false;
                    startPackets = Packets();
                    return false;
                }
                return Packets() >= startPackets + kRecordedChannels * 25 * kRecordSeconds;
            },
            30s);
        const std::string state = Control("state");
        EXPECT_EQ(Control("quit"), "OK\n");
        const auto status = kelvane.WaitExit(8s);
        ASSERT_TRUE(status);
        rows = Rows();
        std::string log;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(home / "log", ec))
            log += kvtest::ReadFile(e.path());
        ASSERT_TRUE(recorded) << rows.size() << " files\n" << state << log;
        ASSERT_EQ(rows.size(), kRecordedChannels) << log;
        for (const auto& r : rows)
            ASSERT_NE(r.fileLen, "0") << r.allPatch << " is finished at the end\n" << log;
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
    for (int w = 0; w < kRecordedChannels; ++w) {
        EXPECT_EQ(dlg.ListSize(w), 1u) << w;
        EXPECT_EQ(dlg.TimeLine()->RowLabel(w), QString("Gate CH0%1").arg(w + 1));
    }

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
        EXPECT_NE(dlg.Window(w).path.find("][0" + std::to_string(w + 1) + "][SCH].H264"), std::string::npos)
            << dlg.Window(w).path;
}

}  // namespace
