// Kelvane end to end with a timer plan, headless, against the device simulator at real speed:
// a plan whose every-day segment lasts a few seconds records the maker's DVR's channel 0 onto
// a record drive of its own; the file has its index row, reads back whole, and the AVI that the
// play library converts it to is accepted by ffprobe with the duration of its packets. The
// plan passes run at a tenth of their period (KELVANE_TIME_SCALE); the recording itself is
// real time, shorter than a minute. Also: Kelvane killed with SIGKILL while it records, and
// started again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "device/PreRecordRing.h"
#include "hub/HubControlSocket.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"
#include "record/CRecordDatabase.h"
#include "record/RecordFileReader.h"
#include "record/support/RecorderTestKit.h"
#include "shell/support/XvfbScreen.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/ProgramChild.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kSegmentSeconds = 8;

// When the first log line holding `message` was written (seconds since 1970, from its local
// time stamp "YYYY/MM/DD HH:MM:SS:mmm"); nullopt without such a line.
std::optional<double> LoggedAt(const std::string& log, const std::string& message) {
    const auto at = log.find(message);
    if (at == std::string::npos) return std::nullopt;
    const auto newline = log.rfind('\n', at);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    std::tm tm{};
    int ms = 0;
    if (std::sscanf(log.c_str() + begin, "%d/%d/%d %d:%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm)) + ms / 1000.0;
}

// The program's log files in `folder`, one after the other.
std::string LogOf(const fs::path& folder) {
    std::string log;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        log += kvtest::ReadFile(e.path());
    return log;
}

std::string Output(const std::vector<std::string>& args) {
    kvtest::TempDir out;
    kvtest::RunToFile(args, out / "out");
    return kvtest::ReadFile(out / "out");
}

// Kelvane headless with a home whose group file holds the simulator's DVR (channel 0 in window
// 0), "record.dat" one every-day timer segment, and a tmpfs of its own as drive D.
class RecordEndToEnd : public ::testing::Test, protected kvtest::KelvaneHome {
protected:
    // Starts devsim at `speed` and writes the home; the segment runs from `from` for `seconds`
    // (no "record.dat" without `seconds`), on `planChannel` (window 0 shows channel 0 only).
    // False (with a failure) when devsim did not start.
    bool MakeWorld(const char* speed, std::time_t from, int seconds, int planChannel = 0) {
        devsim = std::make_unique<kvtest::DevsimProcess>(sim / "devsim.out",
                                                         std::vector<std::string>{"--speed", speed});
        const kvtest::DevsimDevice dvr = kvtest::DevsimDevices(devsim->WaitReady())["kly-dvr"];
        EXPECT_GT(dvr.controlPort, 0) << "devsim did not start";
        if (dvr.controlPort <= 0) return false;

        kvtest::WriteFile(home / "Orvik.ini",
                          std::string(kvtest::kAutoLoginIni) + "[RecordDrives]\nD=" + drive.Folder() + "\n");
        kvtest::WriteFile(home / "group.dat",
                          "<Group name=\"Site\">" +
                              kvtest::GroupDevice("Gate", 1235, dvr, "admin", "1234", 4, {{0, 0}}) +
                              "</Group>");
        if (seconds == 0) return true;
        const auto at = [](std::time_t t) {
            std::tm tm{};
            localtime_r(&t, &tm);
            return tm;
        };
        const std::tm begin = at(from), to = at(from + seconds);
        _stDeviceRecordInfo plan{};
        plan.deviceId = 1235;
        plan.channel = static_cast<std::uint8_t>(planChannel);
        plan.recordOn = 1;
        plan.everyDay = {1,
                         static_cast<std::uint8_t>(begin.tm_hour),
                         static_cast<std::uint8_t>(begin.tm_min),
                         static_cast<std::uint8_t>(begin.tm_sec),
                         static_cast<std::uint8_t>(to.tm_hour),
                         static_cast<std::uint8_t>(to.tm_min),
                         static_cast<std::uint8_t>(to.tm_sec),
                         0};
        const _stDeviceRecordInfo* records[] = {&plan};
        kvtest::WriteFile(home / "record.dat", EncodePlanRecords<_stDeviceRecordInfo>(records));
        return true;
    }

    std::unique_ptr<kvtest::Child> StartKelvane() {
        return std::make_unique<kvtest::Child>(
            std::vector<std::string>{(kvtest::BinDir() / "Kelvane").string()},
            KelvaneEnv({{"QT_QPA_PLATFORM", "offscreen"}}));
    }

    // A segment that crosses midnight never matches: the segment, and a minute after it for the
    // checks, must lie within today.
    static bool CrossesMidnight(std::time_t from, int seconds) {
        std::tm a{}, b{};
        const std::time_t to = from + seconds + 60;
        localtime_r(&from, &a);
        localtime_r(&to, &b);
        return a.tm_yday != b.tm_yday;
    }

    // The index's rows once its last row is finished and `ready` holds, or after `limit`.
    std::vector<RecordIndexRow> RowsOnceFinished(std::chrono::seconds limit,
                                                 const std::function<bool()>& ready = {}) const {
        std::vector<RecordIndexRow> rows;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(250ms);
            if (ready && !ready()) continue;
            CRecordDatabase db;
            if (!fs::exists(home / "Orvik.db") || !db.Open((home / "Orvik.db").string())) continue;
            rows = db.AllRows();
            if (!rows.empty() && rows.back().fileLen != "0") break;
        }
        return rows;
    }
    std::string Log() const { return LogOf(home / "log"); }
    // Where a row's file lies on drive D.
    std::string NativeOf(const RecordIndexRow& row) const {
        return drive.Folder() + "/" + std::regex_replace(row.allPatch.substr(3), std::regex(R"(\\)"), "/");
    }

    kvtest::ScratchMount drive{3072};  // a limit, not memory: the minimum free space is 2048 MB
    std::unique_ptr<kvtest::DevsimProcess> devsim;
};

// The plan is set by hand on the settings window's timer recording page.
TEST_F(RecordEndToEnd, ATimerPlanRecordsASimulatorChannelIntoAFileThatConvertsToAnAcceptedAvi) {
    if (!drive.Mounted()) GTEST_SKIP() << drive.Reason();
    if (CrossesMidnight(std::time(nullptr), 60)) GTEST_SKIP() << "too close to midnight for a plan segment";
    ASSERT_TRUE(MakeWorld("1", 0, 0));
    const auto child = StartKelvane();
    kvtest::Child& kelvane = *child;
    ASSERT_GT(kelvane.Pid(), 0);
    const auto control = [&](const std::string& command) {
        return kv::HubControlSocket::Send(home.str() + "control.sock", command, kvtest::kControlAnswerMs);
    };
    ASSERT_TRUE(Eventually([&] { return control("grid").ends_with("OK\n"); }));
    ASSERT_EQ(control("cmd 32778"), "OK\n");
    ASSERT_TRUE(Eventually([&] { return control("select ctlPageTree #1") == "OK\n"; }, 10s))
        << control("windows");
    ASSERT_TRUE(
        Eventually([&] { return control("rows ctlChannelList").find("Gate") != std::string::npos; }, 10s))
        << control("windows");
    // Every day from a few seconds from now for kSegmentSeconds, on the first channel's row.
    const std::time_t from = std::time(nullptr) + 6, to = from + kSegmentSeconds;
    const auto clock = [](std::time_t t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char text[16];
        std::strftime(text, sizeof text, "%H:%M:%S", &tm);
        return std::string(text);
    };
    for (const std::string& command :
         {std::string("select ctlChannelList #0"), std::string("set ctlPlanOn 1"),
          std::string("set ctlDayOn0 1"), "set ctlDayStart0 " + clock(from), "set ctlDayEnd0 " + clock(to),
          std::string("click ctl1062")})
        ASSERT_EQ(control(command), "OK\n") << command;

    // The file is finished once the segment has ended.
    const std::vector<RecordIndexRow> rows = RowsOnceFinished(40s);
    const std::string state = kv::HubControlSocket::Send(home.str() + "control.sock", "state", kvtest::kControlAnswerMs);
    EXPECT_EQ(kv::HubControlSocket::Send(home.str() + "control.sock", "quit"), "OK\n");
    const auto status = kelvane.WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    const std::string log = Log();
    ASSERT_EQ(rows.size(), 1u) << "one file for the one segment\n" << log << state;
    // A loaded machine logs the device in late and so starts late: what the file must hold
    // follows from when the program says the recording started and ended.
    const auto started = LoggedAt(log, "timer recording of device 1235 channel 1 starts");
    const auto ended = LoggedAt(log, "timer recording of device 1235 channel 1 ends");
    ASSERT_TRUE(started && ended) << log;
    EXPECT_GE(*started, from - 1.0) << "the plan waits for its segment\n" << log;
    EXPECT_GE(*ended, to - 1.0) << "the plan records to the end of its segment\n" << log;
    const double recorded = *ended - *started;
    const RecordIndexRow& row = rows[0];
    EXPECT_EQ(row.recordType, "SCH");
    EXPECT_EQ(row.recDrive, "D");
    EXPECT_EQ(row.severName, "Gate");
    EXPECT_EQ(row.chanId, 1);
    // The row spans the file's pictures: the recording and the seconds before it (at most the
    // pre-record span).
    const double pre = std::chrono::duration<double>(kv::PreRecordRing::kSpan).count();
    EXPECT_GE(static_cast<double>(row.endTime - row.time), recorded - 2.5)
        << "the file's row spans the recording\n"
        << log;
    EXPECT_LE(static_cast<double>(row.endTime - row.time), recorded + pre + 2.5)
        << "the file's row spans the recording and the seconds before it\n"
        << log;
    const std::string file = NativeOf(row);
    std::string error;
    auto reader = kv::RecordFileReader::Open(file, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(std::to_string(reader->Header().dataLength), row.fileLen);
    EXPECT_EQ(reader->SkippedBytes(), 0u);
    EXPECT_EQ(reader->IncompleteTail(), 0u);
    ASSERT_FALSE(reader->Packets().empty());
    EXPECT_TRUE(reader->Packets().front().key) << "it begins with a key frame (the pre-record data)";
    const double span = reader->Packets().back().time - reader->Packets().front().time;
    EXPECT_GE(span, recorded - 2.5) << "pictures to the end of the recording";
    // The simulator's channel sends 25 pictures a second; a starved one sends fewer, not none.
    EXPECT_GT(reader->VideoPacketCount(), static_cast<std::size_t>(5 * span)) << "pictures all through";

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
}

// A plan on a channel that no grid window shows: the recording opens the channel's stream itself,
// the file has its index row and reads back whole with recinfo, and the stream is closed once the
// segment has ended.
TEST_F(RecordEndToEnd, APlanOnAChannelNoWindowShowsRecordsThroughAStreamOfItsOwn) {
    if (!drive.Mounted()) GTEST_SKIP() << drive.Reason();
    constexpr int kSeconds = 12;  // long enough for a late login on a loaded machine
    const std::time_t from = std::time(nullptr);
    if (CrossesMidnight(from, kSeconds)) GTEST_SKIP() << "too close to midnight for a plan segment";
    ASSERT_TRUE(MakeWorld("1", from, kSeconds, 1));
    const auto kelvane = StartKelvane();
    ASSERT_GT(kelvane->Pid(), 0);
    // The file is finished and the stream closed once the segment has ended.
    const std::vector<RecordIndexRow> rows = RowsOnceFinished(60s, [&] {
        return Log().find("device 1235 channel 2: its recording ended, stream closed") != std::string::npos;
    });
    const std::string grid = kv::HubControlSocket::Send(home.str() + "control.sock", "grid", kvtest::kControlAnswerMs);
    EXPECT_EQ(kv::HubControlSocket::Send(home.str() + "control.sock", "quit"), "OK\n");
    const auto status = kelvane->WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("device 1235 channel 2: stream opened for its recording (no window shows it)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("device 1235 channel 2: its recording ended, stream closed"), std::string::npos) << log;
    EXPECT_EQ(grid.find("channel 1 "), std::string::npos) << "no window shows the channel\n" << grid;
    ASSERT_EQ(rows.size(), 1u) << log;
    const RecordIndexRow& row = rows[0];
    EXPECT_EQ(row.recordType, "SCH");
    EXPECT_EQ(row.chanId, 2);
    EXPECT_EQ(row.severName, "Gate");
    const std::string file = NativeOf(row);
    std::string error;
    auto reader = kv::RecordFileReader::Open(file, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(std::to_string(reader->Header().dataLength), row.fileLen);
    ASSERT_GT(reader->VideoPacketCount(), 25u) << "pictures of the hidden channel";
    const std::string info = Output({(kvtest::BinDir() / "recinfo").string(), file});
    EXPECT_NE(info.find("packets: " + std::to_string(reader->Packets().size()) + " (video " +
                        std::to_string(reader->VideoPacketCount()) + ","),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("damaged regions: 0 (0 bytes skipped)"), std::string::npos) << info;
}

// kill -9 of Kelvane while it records, then a restart: every file reads back up to its last whole
// packet, no row claims data its file does not hold, the index opens and passes SQLite's check,
// and the restarted program records on into it and ends in order.
TEST_F(RecordEndToEnd, AKilledKelvaneLeavesTrueFilesAndIndexAndRecordsOnAfterARestart) {
    if (!drive.Mounted()) GTEST_SKIP() << drive.Reason();
    const std::time_t now = std::time(nullptr);
    if (CrossesMidnight(now, 300)) GTEST_SKIP() << "too close to midnight for a plan segment";
    ASSERT_TRUE(MakeWorld("40", now, 300));
    const auto rows = [&] {
        CRecordDatabase db;
        return fs::exists(home / "Orvik.db") && db.Open((home / "Orvik.db").string())
                   ? db.AllRows()
                   : std::vector<RecordIndexRow>{};
    };
    const auto native = [&](const RecordIndexRow& r) { return NativeOf(r); };
    {
        const auto kelvane = StartKelvane();
        ASSERT_GT(kelvane->Pid(), 0);
        // Killed once a file holds more than one buffer of data.
        bool recording = false;
        const auto deadline = std::chrono::steady_clock::now() + 40s;
        while (!recording && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            const auto current = rows();
            std::error_code ec;
            recording = !current.empty() && fs::file_size(native(current.back()), ec) > (3u << 20) && !ec;
        }
        if (!recording) {
            std::string files;
            for (const auto& f : kvtest::RecordingFilesUnder(drive.Folder()))
                files += f + " " + std::to_string(fs::file_size(f)) + "\n";
            FAIL() << "no recording grew: " << rows().size() << " rows\n"
                   << files << kv::HubControlSocket::Send(home.str() + "control.sock", "state", kvtest::kControlAnswerMs);
        }
        ASSERT_EQ(::kill(kelvane->Pid(), SIGKILL), 0);
        const auto status = kelvane->WaitExit(5s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status));
    }
    const auto check = [&](const char* when) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((home / "Orvik.db").c_str(), &db), SQLITE_OK) << when;
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok") << when;
        sqlite3_finalize(s);
        sqlite3_close(db);
        for (const auto& r : rows()) {
            std::string error;
            auto reader = kv::RecordFileReader::Open(native(r), &error);
            ASSERT_TRUE(reader) << when << ": " << r.allPatch << ": " << error;
            EXPECT_EQ(reader->SkippedBytes(), 0u) << when << ": " << r.allPatch;
            EXPECT_EQ(reader->DamagedRegions(), 0u) << when << ": " << r.allPatch;
            EXPECT_GT(reader->VideoPacketCount(), 0u) << when << ": " << r.allPatch;
            // An unfinished file's row claims nothing; a finished one exactly its header's data.
            EXPECT_TRUE(r.fileLen == "0" || r.fileLen == std::to_string(reader->Header().dataLength))
                << when << ": " << r.allPatch << " " << r.fileLen;
            EXPECT_LE(512u + reader->Header().dataLength, fs::file_size(native(r)))
                << when << ": " << r.allPatch;
        }
    };
    check("after the kill");
    const auto before = rows();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back().fileLen, "0") << "the file in hand when killed was never finished";

    const auto again = StartKelvane();
    ASSERT_GT(again->Pid(), 0);
    // Packets flow again for a while (the plan restarts the recording at its next pass, every
    // 0.2 s here), then an orderly end.
    std::smatch m;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string state;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        state = kv::HubControlSocket::Send(home.str() + "control.sock", "state", kvtest::kControlAnswerMs);
        if (std::regex_search(state, m, std::regex(R"(device 1235 .* packets (\d+))")) &&
            std::stoi(m[1]) > 2000)
            break;
    }
    EXPECT_EQ(kv::HubControlSocket::Send(home.str() + "control.sock", "quit"), "OK\n") << state;
    const auto status = again->WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    check("after the restart");
    const auto after = rows();
    ASSERT_GT(after.size(), before.size()) << "the restarted program recorded\n" << state;
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i].allPatch, before[i].allPatch) << "rows of the killed run stay";
    EXPECT_NE(after.back().fileLen, "0") << "the new file was finished at the end";
}

}  // namespace

// Manual recording by hand with the tool bar, headless, on the record drive the run
// command's home has: a folder chosen on the system disk. The file reads back whole with the
// recording reader and recinfo, has its index row and converts to an AVI that ffprobe accepts; a
// snapshot lands beside the recordings under the same safe device name and shows its prompt; a
// drive that goes away mid-recording ends the recording with a notice and takes its mark; a
// recording begun without a drive is refused with a message and shows no mark.
class ManualRecordEndToEnd : public ::testing::Test, protected kvtest::KelvaneHome {
protected:
    std::string Control(const std::string& command) const {
        return kv::HubControlSocket::Send(home.str() + "control.sock", command, kvtest::kControlAnswerMs);
    }
    // Window 0's line of the grid: playing and manual mark.
    bool Window0(const char* field, int value) const {
        return std::regex_search(Control("grid"),
                                 std::regex(std::string(R"((^|\n)window 0 [^\n]* )") + field + " " +
                                            std::to_string(value) + R"(( |\n|$))"));
    }
    std::int64_t Packets() const {
        std::smatch m;
        const std::string state = Control("state");
        return std::regex_search(state, m, std::regex(R"(device 1235 .* packets (\d+))")) ? std::stoll(m[1])
                                                                                          : -1;
    }
    std::string Log() const { return LogOf(home / "log"); }
    std::vector<std::string> Files(const std::string& extension) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(RecordDriveFolder(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == extension) out.push_back(it->path().string());
        return out;
    }

    // Starts devsim at its own pace and writes a home whose record drive D is a chosen folder and
    // whose window 0 shows channel 0 of the simulator's DVR, named `deviceName`.
    void MakeHome(const std::string& deviceName) {
        devsim = std::make_unique<kvtest::DevsimProcess>(sim / "devsim.out",
                                                         std::vector<std::string>{"--speed", "1"});
        const kvtest::DevsimDevice dvr = kvtest::DevsimDevices(devsim->WaitReady())["kly-dvr"];
        ASSERT_GT(dvr.controlPort, 0) << "devsim did not start";
        kvtest::WriteFile(home / "Orvik.ini", std::string(kvtest::kAutoLoginIni) + RecordDriveIni());
        kvtest::WriteFile(home / "group.dat",
                          "<Group name=\"Site\">" +
                              kvtest::GroupDevice(deviceName, 1235, dvr, "admin", "1234", 4, {{0, 0}}) +
                              "</Group>");
    }
    // Selects window 0 once it plays, records it with the tool bar's record button for `packets`
    // packets and stops it with the same button; `files` holds the one recording file and
    // `reader` has read it once its data and index are on the disk.
    void RecordWindow0ByToolBar(std::int64_t packets, std::vector<std::string>& files,
                                std::unique_ptr<kv::RecordFileReader>& reader) {
        ASSERT_TRUE(Eventually([&] { return Window0("playing", 1); })) << Control("grid") << Log();
        ASSERT_EQ(Control("click cell0"), "OK\n");
        ASSERT_TRUE(
            Eventually([&] { return Control("grid").find("selected 0 ") != std::string::npos; }, 5s));
        ASSERT_EQ(Control("click button1105"), "OK\n");
        ASSERT_TRUE(Eventually([&] { return Window0("manual", 1); }, 5s)) << Control("grid") << Log();
        const std::int64_t first = Packets();
        ASSERT_TRUE(Eventually([&] { return Packets() > first + packets; })) << Control("state");
        ASSERT_EQ(Control("click button1105"), "OK\n");
        ASSERT_TRUE(Eventually([&] { return Window0("manual", 0); }, 5s)) << Control("grid");
        std::string error;
        ASSERT_TRUE(Eventually([&] {
            files = Files(".H264");
            if (files.size() != 1) return false;
            reader = kv::RecordFileReader::Open(files[0], &error);
            // Data is written a few seconds at a time; the index once a key frame has been.
            return reader && reader->Header().dataLength > 0 && !reader->StoredIndex().empty();
        })) << files.size()
            << " files\n"
            << Log();
    }

    std::unique_ptr<kvtest::DevsimProcess> devsim;
};

TEST_F(ManualRecordEndToEnd, RecordsIntoTheHomesChosenFolderAndTellsWhenItsDriveIsGone) {
    // At the simulator's own pace: a faster pace runs the device's clock ahead of the recorder's,
    // and the file's index is checked against the packets' times.
    // A name whose brackets recordings must not keep: snapshots are named the same way.
    ASSERT_NO_FATAL_FAILURE(MakeHome("[Gate] 1"));
    kvtest::Child kelvane({(kvtest::BinDir() / "Kelvane").string()},
                          KelvaneEnv({{"QT_QPA_PLATFORM", "offscreen"}}));
    ASSERT_GT(kelvane.Pid(), 0);
    // Recorded by hand with the tool bar's record button for a few hundred packets, then stopped
    // with it: one finished file, read whole.
    std::vector<std::string> files;
    std::unique_ptr<kv::RecordFileReader> reader;
    ASSERT_NO_FATAL_FAILURE(RecordWindow0ByToolBar(300, files, reader));
    EXPECT_EQ(files[0].rfind((RecordDriveFolder() / "Record/_Gate_ 1/01/").string(), 0), 0u) << files[0];
    EXPECT_NE(files[0].find("[_Gate_ 1]["), std::string::npos) << files[0];
    EXPECT_NE(files[0].find("][01][MAN].H264"), std::string::npos) << files[0];
    EXPECT_EQ(reader->SkippedBytes(), 0u);
    EXPECT_EQ(reader->DamagedRegions(), 0u);
    EXPECT_EQ(reader->IncompleteTail(), 0u);
    EXPECT_TRUE(reader->StoredIndexAgrees());
    EXPECT_EQ(512u + reader->Header().dataLength + 16u * reader->StoredIndex().size(), reader->FileSize());
    EXPECT_GT(reader->VideoPacketCount(), 100u);

    // The file's index row, finished when the recording ended: a manual recording of channel 1
    // on drive D whose length and times are the file's.
    const std::string logical =
        "D:\\" +
        std::regex_replace(fs::relative(files[0], RecordDriveFolder()).string(), std::regex("/"), "\\");
    std::optional<RecordIndexRow> row;
    ASSERT_TRUE(Eventually(
        [&] {
            CRecordDatabase db;
            if (!db.Open((home / "Orvik.db").string())) return false;
            for (const RecordIndexRow& r : db.AllRows())
                if (r.allPatch == logical && r.fileLen != "0") row = r;
            return row.has_value();
        },
        10s))
        << logical;
    EXPECT_EQ(row->recordType, "MAN");
    EXPECT_EQ(row->recDrive, "D");
    EXPECT_EQ(row->severName, "[Gate] 1");
    EXPECT_EQ(row->chanId, 1);
    EXPECT_EQ(row->fileLen, std::to_string(reader->Header().dataLength));
    EXPECT_EQ(row->time, reader->Header().startTime);
    EXPECT_EQ(row->endTime, reader->Header().endTime);

    // recinfo reads every packet of it, and the AVI it converts the file to lasts as long.
    const std::string recinfo = (kvtest::BinDir() / "recinfo").string();
    const std::string info = Output({recinfo, files[0]});
    EXPECT_NE(info.find("packets: " + std::to_string(reader->Packets().size()) + " (video " +
                        std::to_string(reader->VideoPacketCount()) + ","),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("damaged regions: 0 (0 bytes skipped)"), std::string::npos) << info;
    const double span = reader->Packets().back().time - reader->Packets().front().time;
    const std::string avi = (home / "manual.avi").string();
    const std::string convert = Output({recinfo, files[0], "--convert", avi});
    ASSERT_TRUE(fs::exists(avi)) << convert;
    const std::string probe = Output({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration",
                                      "-of", "default=noprint_wrappers=1", avi});
    std::smatch duration;
    ASSERT_TRUE(std::regex_search(probe, duration, std::regex(R"(duration=([\d.]+))"))) << probe;
    EXPECT_NEAR(std::stod(duration[1]), span, 1.5) << "the AVI lasts as long as the recorded packets";

    // A snapshot goes to the drive's "Snap" folder under the name the recordings use, and its
    // modal prompt closes with OK.
    ASSERT_EQ(Control("click button1106"), "OK\n");
    std::vector<std::string> pictures;
    ASSERT_TRUE(Eventually([&] { return !(pictures = Files(".BMP")).empty(); }, 10s)) << Log();
    EXPECT_EQ(pictures[0].rfind((RecordDriveFolder() / "Snap/_Gate_ 1/01/").string(), 0), 0u) << pictures[0];
    ASSERT_TRUE(Eventually([&] { return Control("enabled CBrowseSnapFileDlg").ends_with("OK\n"); }, 10s));
    ASSERT_EQ(Control("click ctl1"), "OK\n");
    ASSERT_TRUE(Eventually([&] { return Control("enabled CBrowseSnapFileDlg").starts_with("ERR"); }, 10s));

    // The drive's folder goes while a recording runs: the recording ends, its mark goes and the
    // operator is told.
    ASSERT_EQ(Control("cmd 32811"), "OK\n");
    ASSERT_TRUE(Eventually([&] { return Window0("manual", 1); }, 5s)) << Control("grid") << Log();
    fs::remove_all(RecordDriveFolder());
    ASSERT_TRUE(Eventually([&] { return Window0("manual", 0); })) << Control("grid") << Log();
    EXPECT_TRUE(Eventually(
        [&] {
            return Log().find("TIP\t[Gate] 1 CH01\trecording stopped: its record drive is lost\n") !=
                   std::string::npos;
        },
        5s))
        << Log();

    // Without a drive a recording is refused with a message that says why, and no mark shows.
    ASSERT_EQ(Control("cmd 32811"), "OK\n");
    EXPECT_TRUE(Eventually(
        [&] {
            return Log().find("MSGBOX\ttips\tno record drive can take the recording\n"
                              "the record drive's folder is not there\nD: " +
                              RecordDriveFolder().string()) != std::string::npos;
        },
        5s))
        << Log();
    EXPECT_TRUE(Window0("manual", 0)) << Control("grid");
    EXPECT_FALSE(fs::exists(RecordDriveFolder())) << "nothing was made on the system disk";

    EXPECT_EQ(Control("quit"), "OK\n");
    const auto status = kelvane.WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// The same commands with Kelvane on a real X server (the xcb platform, as an operator runs it):
// the tool bar's record button records the selected window's channel into a file that reads back
// whole, and its snapshot button saves a picture and shows the prompt, which closes with OK. A
// picture of the screen with the prompt is kept in KV_SCREENSHOT_DIR when that is set.
TEST_F(ManualRecordEndToEnd, OnARealXServerTheToolBarRecordsAndSnaps) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    kvtest::XvfbScreen xvfb;
    ASSERT_TRUE(xvfb.Ready()) << "Xvfb did not start";
    ASSERT_NO_FATAL_FAILURE(MakeHome("Gate"));
    kvtest::KelvaneOnScreen kelvane(*this, xvfb);
    ASSERT_GT(kelvane.Pid(), 0);
    std::vector<std::string> files;
    std::unique_ptr<kv::RecordFileReader> reader;
    ASSERT_NO_FATAL_FAILURE(RecordWindow0ByToolBar(100, files, reader));
    EXPECT_EQ(reader->DamagedRegions(), 0u);
    EXPECT_TRUE(reader->StoredIndexAgrees());
    EXPECT_GT(reader->VideoPacketCount(), 50u);

    ASSERT_EQ(Control("click button1106"), "OK\n");
    std::vector<std::string> pictures;
    ASSERT_TRUE(Eventually([&] { return !(pictures = Files(".BMP")).empty(); }, 10s)) << Log();
    EXPECT_EQ(pictures[0].rfind((RecordDriveFolder() / "Snap/Gate/01/").string(), 0), 0u) << pictures[0];
    EXPECT_EQ(kvtest::ReadFile(pictures[0]).substr(0, 2), "BM");
    ASSERT_TRUE(Eventually([&] { return Control("enabled CBrowseSnapFileDlg").ends_with("OK\n"); }, 10s));
    if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) {
        EXPECT_EQ(Control(std::string("screenshot ") + dir + "/manual_snapshot_x11.png"), "OK\n");
    }
    ASSERT_EQ(Control("click ctl1"), "OK\n");
    ASSERT_TRUE(Eventually([&] { return Control("enabled CBrowseSnapFileDlg").starts_with("ERR"); }, 10s));

    EXPECT_EQ(Control("quit"), "OK\n");
    const auto status = kelvane.Process().WaitExit(kvtest::kProgramEndLimit);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}
