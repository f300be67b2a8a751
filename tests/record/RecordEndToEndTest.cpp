// Kelvane end to end with a timer plan, headless, against the device simulator at real speed:
// a plan whose every-day segment lasts a few seconds records the maker's DVR's channel 0 onto
// a record drive of its own; the file has its index row, reads back whole, and the AVI that the
// play library converts it to is accepted by ffprobe with the duration of its packets. The
// plan passes run at a tenth of their period (KELVANE_TIME_SCALE); the recording itself is
// real time, shorter than a minute.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>

#include "record/CRecordDatabase.h"
#include "record/RecordFileReader.h"
#include "record/support/RecorderTestKit.h"
#include "shell/hub/HubControlSocket.h"
#include "shell/stores/PlanRecords.h"
#include "shell/stores/PlanStore.h"
#include "support/DevsimProcess.h"
#include "support/ProgramChild.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kSegmentSeconds = 8;

std::string Output(const std::vector<std::string>& args) {
    kvtest::TempDir out;
    kvtest::RunToFile(args, out / "out");
    return kvtest::ReadFile(out / "out");
}

TEST(RecordEndToEnd, ATimerPlanRecordsASimulatorChannelIntoAFileThatConvertsToAnAcceptedAvi) {
    kvtest::ScratchMount drive(3072);  // a limit, not memory: the minimum free space is 2048 MB
    if (!drive.Mounted()) GTEST_SKIP() << drive.Reason();
    // The segment must not cross midnight (such a segment never matches).
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (local.tm_hour == 23 && local.tm_min >= 58) GTEST_SKIP() << "too close to midnight for a plan segment";

    kvtest::TempDir home, runtime, config, sim;
    fs::create_directories(runtime / "run");
    ::chmod((runtime / "run").c_str(), 0700);
    kvtest::DevsimProcess devsim(sim / "devsim.out", {"--speed", "1"});
    std::string address;
    int port = 0, media = 0, family = 0;
    for (const auto& line : devsim.WaitReady()) {
        std::smatch m;
        if (std::regex_match(line, m,
                             std::regex(R"(device kly-dvr family (\d+) ([\d.]+):(\d+) media (\d+))"))) {
            family = std::stoi(m[1]);
            address = m[2];
            port = std::stoi(m[3]);
            media = std::stoi(m[4]);
        }
    }
    ASSERT_GT(port, 0) << "devsim did not start";

    kvtest::WriteFile(home / "Orvik.ini",
                      "[Login]\nbAutoLogin=1\nUserID=ROOT\nLoginType=1\ndatabase=1\nRegUser=1\n"
                      "[RecordDrives]\nD=" +
                          drive.Folder() + "\n");
    kvtest::WriteFile(
        home / "group.dat",
        "<Group name=\"Site\"><Device name=\"Gate\" loginType=\"0\" deviceID=\"1235\" ip=\"" + address +
            "\" controlPort=\"" + std::to_string(port) + "\" mediaPort=\"" + std::to_string(media) +
            "\" userName=\"admin\" password=\"1234\" chanCount=\"4\" loginNetMode=\"0\" devNumID=\"\""
            " devSoftVer=\"\" factory=\"" +
            std::to_string(family) +
            "\"><Chann name=\"c0\" chanNum=\"0\" preWndIndex=\"0\" streamtype=\"0\"/></Device></Group>");
    // Every day from a few seconds from now for kSegmentSeconds.
    const auto at = [](std::time_t t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm;
    };
    const std::tm from = at(now + 6), to = at(now + 6 + kSegmentSeconds);
    _stDeviceRecordInfo plan{};
    plan.deviceId = 1235;
    plan.channel = 0;
    plan.recordOn = 1;
    plan.everyDay = {1,
                     static_cast<std::uint8_t>(from.tm_hour),
                     static_cast<std::uint8_t>(from.tm_min),
                     static_cast<std::uint8_t>(from.tm_sec),
                     static_cast<std::uint8_t>(to.tm_hour),
                     static_cast<std::uint8_t>(to.tm_min),
                     static_cast<std::uint8_t>(to.tm_sec),
                     0};
    const _stDeviceRecordInfo* records[] = {&plan};
    kvtest::WriteFile(home / "record.dat", EncodePlanRecords<_stDeviceRecordInfo>(records));

    kvtest::Child kelvane({(kvtest::BinDir() / "Kelvane").string()},
                          {{"QT_QPA_PLATFORM", "offscreen"},
                           {"KELVANE_HOME", home.str()},
                           {"XDG_RUNTIME_DIR", (runtime / "run").string()},
                           {"XDG_CONFIG_HOME", config.str()},
                           {"KELVANE_MSGBOX", "auto"},
                           {"KELVANE_CONTROL", "1"},
                           {"KELVANE_TIME_SCALE", "0.1"},
                           {"KV_SIM_TIMEOUT_SCALE", "0.2"}});
    ASSERT_GT(kelvane.Pid(), 0);

    // The file is finished once the segment has ended.
    std::vector<RecordIndexRow> rows;
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(250ms);
        CRecordDatabase db;
        if (!fs::exists(home / "Orvik.db") || !db.Open((home / "Orvik.db").string())) continue;
        rows = db.AllRows();
        if (!rows.empty() && rows.back().fileLen != "0") break;
    }
    const std::string state = kv::HubControlSocket::Send(home.str() + "control.sock", "state", 2000);
    EXPECT_EQ(kv::HubControlSocket::Send(home.str() + "control.sock", "quit"), "OK\n");
    const auto status = kelvane.WaitExit(8s);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    std::string log;
    for (const auto& e : fs::directory_iterator(home / "log"))
        log += kvtest::ReadFile(e.path());
    ASSERT_EQ(rows.size(), 1u) << "one file for the one segment\n" << log << state;
    const RecordIndexRow& row = rows[0];
    EXPECT_EQ(row.recordType, "SCH");
    EXPECT_EQ(row.recDrive, "D");
    EXPECT_EQ(row.severName, "Gate");
    EXPECT_EQ(row.chanId, 1);
    EXPECT_NEAR(static_cast<double>(row.endTime - row.time), kSegmentSeconds, 2.5)
        << "it recorded the segment";
    const std::string file =
        drive.Folder() + "/" + std::regex_replace(row.allPatch.substr(3), std::regex(R"(\\)"), "/");
    std::string error;
    auto reader = kv::RecordFileReader::Open(file, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(std::to_string(reader->Header().dataLength), row.fileLen);
    EXPECT_EQ(reader->SkippedBytes(), 0u);
    EXPECT_EQ(reader->IncompleteTail(), 0u);
    ASSERT_GT(reader->VideoPacketCount(), 100u);
    EXPECT_TRUE(reader->Packets().front().key) << "it begins with a key frame (the pre-record data)";
    const double span = reader->Packets().back().time - reader->Packets().front().time;

    const std::string avi = (home / "gate.avi").string();
    const std::string convert = Output({(kvtest::BinDir() / "recinfo").string(), file, "--convert", avi});
    ASSERT_TRUE(fs::exists(avi)) << convert;
    const std::string probe =
        Output({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_name",
                "-of", "default=noprint_wrappers=1", avi});
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(probe, m, std::regex(R"(duration=([\d.]+))"))) << probe;
    EXPECT_NEAR(std::stod(m[1]), span, 1.5) << "the AVI lasts as long as the recorded packets";
    EXPECT_GE(std::stod(m[1]), kSegmentSeconds - 2.5);
}

}  // namespace
