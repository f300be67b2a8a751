// Player's main window against real recordings of 16 channels: a day search fills the lists
// and the time line, play-at-time puts all 16 windows on the same recorded second, a click on
// the time line moves all 16, and a cut of four channels exports AVI files of the cut's length.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QStyle>
#include <QTableView>
#include <QDate>
#include <QDateTime>
#include <QFontInfo>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QLineEdit>
#include <QSlider>
#include <QTreeWidget>
#include <QTest>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>

#include "PlayerRecordings.h"
#include "player/CAboutDlg.h"
#include "player/CKLYPlayerDlg.h"
#include "player/CSearchTimeLine.h"
#include "player/CSkinScrollBar.h"
#include "player/PlayerCore.h"
#include "playlib/ConvertQueue.h"
#include "playlib/KLYPlayCtrlExt.h"
#include "record/CRecordDatabase.h"
#include "record/RecordFileName.h"
#include "record/support/RecordingFixture.h"
#include "skinlib/WindowText.h"
#include "support/TestUtil.h"
#include "uikit/CBrowseSnapFileDlg.h"
#include "uikit/CDialog_Ex.h"
#include "uikit/CVideoStatic.h"

namespace {

using namespace std::chrono_literals;
using kv::player::kWindowCount;

constexpr int kSeconds = 60;
constexpr int kWaitMs = 20000;  // bound for waits on the play threads; never reached when all is well

class PlayerWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Ten o'clock this morning, local time: the recordings' start.
        const QDate today = QDate::currentDate();
        start_ = kv::player::LocalDayStart(today.year(), today.month(), today.day()) + 10 * 3600;
    }

    void SetUp() override {
        drive_ = home_.path() / "D";
        std::filesystem::create_directories(drive_);
        ASSERT_TRUE(sources_.drives.Map('D', drive_.string(), true));
        ASSERT_TRUE(index_.Open((home_.path() / "Orvik.db").string()));
        index_.CreateTable();
        paths_ = kvtest::WriteSixteenChannels(sources_.drives, index_, start_, kSeconds);
        ASSERT_TRUE(index_.WaitIdle(5s));
        sources_.index = &index_;
        sources_.folder = home_.str();
    }

    // Waits until every window of the 16 shows a recorded second in [from, to], all the same
    // second give or take one (the windows play on while they are sampled).
    ::testing::AssertionResult AllAt(CKLYPlayerDlg& dlg, std::int64_t from, std::int64_t to) {
        std::string last;
        const bool ok = QTest::qWaitFor(
            [&] {
                std::int64_t lo = INT64_MAX, hi = INT64_MIN;
                last.clear();
                for (int w = 0; w < kWindowCount; ++w) {
                    const auto s = dlg.Window(w);
                    lo = std::min(lo, s.playTime);
                    hi = std::max(hi, s.playTime);
                    last += std::to_string(s.playTime - start_) + " ";
                }
                return lo >= from && hi <= to && hi - lo <= 1;
            },
            kWaitMs);
        if (ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "seconds after the start: " << last;
    }

    // Writes `frames` pictures (10 a second) of channel `channel` of "Gate" from t0 as a
    // recording on drive D; with `listedSeconds` above 0 an index row lists it that long. Its
    // logical path and layout.
    std::pair<std::string, kvtest::RecordingLayout> WriteGate(std::int64_t t0, int channel, int frames,
                                                              int listedSeconds) {
        kvtest::ClipSpec clip;
        clip.width = 176;
        clip.height = 144;
        clip.frames = frames;
        clip.fps = 10;
        clip.gop = 10;
        const std::string logical = kv::RecordFileName::FilePath('D', "Gate", channel - 1, channel,
                                                                 kv::RecordLocalTime::FromUnixMs(t0 * 1000));
        kvtest::RecordingSpec rec;
        rec.startTime = static_cast<std::uint32_t>(t0);
        rec.fps = 10;
        const auto layout = kvtest::WriteRecording(*sources_.drives.ToNative(logical), kvtest::CachedClip(clip), rec);
        if (listedSeconds > 0) {
            RecordIndexRow row;
            row.allPatch = logical;
            row.severName = "Gate";
            row.recDrive = "D";
            row.time = t0;
            row.endTime = t0 + listedSeconds;
            row.fileLen = "1";
            row.recordType = "MAN";
            index_.PushInsert(row);
        }
        return {logical, layout};
    }

    // Waits until the first four windows play.
    static bool AllAt4(CKLYPlayerDlg& dlg) {
        return QTest::qWaitFor(
            [&] {
                for (int w = 0; w < 4; ++w)
                    if (dlg.Window(w).port <= 0) return false;
                return true;
            },
            kWaitMs);
    }

    // Shows the window, waits for its month search, then runs a day search of today.
    static ::testing::AssertionResult ShowAndSearchToday(CKLYPlayerDlg& dlg) {
        dlg.show();
        const QDate today = QDate::currentDate();
        if (!QTest::qWaitFor([&] { return dlg.DayMask() != 0; }, kWaitMs))
            return ::testing::AssertionFailure() << "no month search";
        bool searched = false;
        QObject::connect(&dlg, &CKLYPlayerDlg::searchDone, [&] { searched = true; });
        dlg.Search(today.year(), today.month(), today.day(), false);
        if (!QTest::qWaitFor([&] { return searched; }, kWaitMs))
            return ::testing::AssertionFailure() << "no day search";
        QObject::disconnect(&dlg, &CKLYPlayerDlg::searchDone, nullptr, nullptr);
        return ::testing::AssertionSuccess();
    }

    static inline std::int64_t start_ = 0;
    kvtest::TempDir home_;
    std::filesystem::path drive_;
    CRecordDatabase index_;
    PlayerSources sources_;
    std::vector<std::string> paths_;
};

// A search asked at once, before the start has filled the device tree from the index (as when
// Player opens on a busy disk), finds the channels all the same, and the start's month search
// that follows leaves its lists alone.
TEST_F(PlayerWindowTest, ADaySearchAskedBeforeTheDeviceTreeIsFilledFindsEveryChannel) {
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    int searches = 0;
    QObject::connect(&dlg, &CKLYPlayerDlg::searchDone, [&] { ++searches; });
    const QDate today = QDate::currentDate();
    dlg.Search(today.year(), today.month(), today.day(), false);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches == 2; }, kWaitMs)) << searches;
    EXPECT_EQ(dlg.DayMask(), 1u << (today.day() - 1));
    for (int w = 0; w < kWindowCount; ++w)
        EXPECT_EQ(dlg.ListSize(w), 1u) << w;
    EXPECT_EQ(dlg.TimeLine()->RowLabel(15), "Gate CH16");
}

TEST_F(PlayerWindowTest, SixteenChannelsPlayInStepSeekTogetherAndExportACut) {
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // The month search of the start flags today.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.DayMask() != 0; }, kWaitMs));
    const QDate today = QDate::currentDate();
    EXPECT_EQ(dlg.DayMask(), 1u << (today.day() - 1));

    bool searched = false;
    QObject::connect(&dlg, &CKLYPlayerDlg::searchDone, [&] { searched = true; });
    dlg.Search(today.year(), today.month(), today.day(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return searched; }, kWaitMs));
    for (int w = 0; w < kWindowCount; ++w)
        EXPECT_EQ(dlg.ListSize(w), 1u) << w;
    EXPECT_EQ(dlg.TimeLine()->BarCount(), kWindowCount);
    EXPECT_EQ(dlg.TimeLine()->RowLabel(0), "Gate CH01");
    EXPECT_EQ(dlg.TimeLine()->RowLabel(15), "Gate CH16");

    // Play-at-time: every window opens its file at the same recorded second.
    dlg.PlayAtTime(start_ + 20);
    EXPECT_TRUE(AllAt(dlg, start_ + 20, start_ + 25));
    for (int w = 0; w < kWindowCount; ++w)
        EXPECT_EQ(dlg.Window(w).path, paths_[static_cast<std::size_t>(w)]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Cell(15)->PaintedFrames() > 0; }, kWaitMs));

    // The cursor follows the selected window's playing, then a click on the time line (ten
    // minutes around the cursor) moves all 16 windows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return dlg.TimeLine()->CursorTime() >= start_ + 20 && dlg.TimeLine()->CursorTime() <= start_ + 30;
        },
        kWaitMs));
    dlg.TimeLine()->SetZoom(kv::player::kZoomTenMinutes);
    const int x = dlg.TimeLine()->WidgetXOf(start_ + 45);
    ASSERT_GT(x, 0);
    QTest::mouseClick(dlg.TimeLine(), Qt::LeftButton, {}, QPoint(x, 60));
    const std::int64_t clicked = dlg.TimeLine()->CursorTime();
    EXPECT_NEAR(static_cast<double>(clicked), static_cast<double>(start_ + 45), 2.0);
    EXPECT_TRUE(AllAt(dlg, clicked, clicked + 5));

    // A 30 s cut of four channels: four AVI files of 30 s.
    const auto out = home_.path() / "clips";
    std::optional<CKLYPlayerDlg::ExportResult> result;
    dlg.ExportClip({0, 1, 2, 3}, start_ + 15, start_ + 45, out.string() + "/",
                   [&](const CKLYPlayerDlg::ExportResult& r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs));
    EXPECT_EQ(result->started, 4);
    EXPECT_TRUE(result->failures.isEmpty()) << result->failures.join(' ').toStdString();
    ASSERT_TRUE(kv::playctrl::Converter().WaitIdle(60s));
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
        if (!e.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(e.path().extension(), ".AVI");
        const std::string command = "/usr/bin/ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                    e.path().string() + "' 2>&1";
        std::string answer;
        if (FILE* f = ::popen(command.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, f))
                answer += buf;
            ASSERT_EQ(::pclose(f), 0) << answer;
        }
        EXPECT_NEAR(std::atof(answer.c_str()), 30.0, 1.5) << e.path() << ": " << answer;
    }
    EXPECT_EQ(files, 4);
}

// The pause button names what a press will do: after a pause it offers "Play"; a play at a
// time resumes the windows and a stop leaves nothing paused, so both bring "pause" back.
TEST_F(PlayerWindowTest, ThePauseButtonFollowsPlayAtTimeAndStop) {
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    ASSERT_TRUE(ShowAndSearchToday(dlg));
    auto* pause = dlg.findChild<QPushButton*>("pause");
    ASSERT_NE(pause, nullptr);
    const QString pauseText = pause->text();
    const QString playText = ConvertString(QStringLiteral("Play"));
    ASSERT_NE(pauseText, playText);
    const auto played = [&] {
        const std::int64_t before = dlg.Window(0).playTime;
        return QTest::qWaitFor([&] { return dlg.Window(0).playTime > before; }, kWaitMs);
    };

    dlg.PlayAtTime(start_ + 5);
    ASSERT_TRUE(AllAt(dlg, start_ + 5, start_ + 10));
    pause->click();
    EXPECT_EQ(pause->text().toStdString(), playText.toStdString());
    dlg.PlayAtTime(start_ + 20);
    EXPECT_EQ(pause->text().toStdString(), pauseText.toStdString());
    ASSERT_TRUE(AllAt(dlg, start_ + 20, start_ + 25));
    EXPECT_TRUE(played()) << "the windows play on, as the button says";

    pause->click();
    EXPECT_EQ(pause->text().toStdString(), playText.toStdString());
    dlg.findChild<QPushButton*>("Stop")->click();
    EXPECT_EQ(pause->text().toStdString(), pauseText.toStdString());
    dlg.PlayAtTime(start_ + 30);
    ASSERT_TRUE(AllAt(dlg, start_ + 30, start_ + 35));
    EXPECT_TRUE(played());
    EXPECT_EQ(pause->text().toStdString(), pauseText.toStdString());
}

// A play at a moment that no recording holds closes the windows and says so on the status line
// (at the day's scale a short recording is a pixel wide and easily missed).
TEST_F(PlayerWindowTest, APlayAtAMomentWithoutRecordingsSaysSo) {
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    ASSERT_TRUE(ShowAndSearchToday(dlg));
    auto* status = dlg.findChild<QLabel*>("status");
    ASSERT_NE(status, nullptr);
    dlg.PlayAtTime(start_ + 5);
    ASSERT_TRUE(AllAt(dlg, start_ + 5, start_ + 10));
    EXPECT_FALSE(status->text().startsWith("no recording")) << status->text().toStdString();

    const std::int64_t after = start_ + kSeconds + 120;
    dlg.PlayAtTime(after);
    const QString expected =
        "no recording at " + QDateTime::fromSecsSinceEpoch(after).toString(QStringLiteral("HH:mm:ss"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == expected; }, kWaitMs))
        << status->text().toStdString();
    for (int w = 0; w < kWindowCount; ++w)
        EXPECT_LE(dlg.Window(w).port, 0) << w;
}

// A tick of the cursor that comes while a play at an empty moment is still queued reads the
// window's time from before the move; the window must not open again for that time afterwards.
TEST_F(PlayerWindowTest, ATickWhileAMoveIsQueuedDoesNotUndoTheMove) {
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    ASSERT_TRUE(ShowAndSearchToday(dlg));
    dlg.PlayAtTime(start_ + 5);
    ASSERT_TRUE(AllAt(dlg, start_ + 5, start_ + 10));

    // The worker is held, so the move waits in the queue while the tick comes.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    dlg.OnWorker([&holding, released] {
        holding = true;
        released.wait();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding.load(); }, kWaitMs));
    dlg.PlayAtTime(start_ + kSeconds + 120);
    dlg.OnTimer();
    release.set_value();

    bool drained = false;
    dlg.AfterQueued([&] { drained = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, kWaitMs));
    for (int w = 0; w < kWindowCount; ++w)
        EXPECT_LE(dlg.Window(w).port, 0) << w;
}

// An MP4 file opened by path plays in the window it is opened in, on the file's own clock,
// and the window closes when the file has played to its end.
TEST_F(PlayerWindowTest, AnMp4OpenedByPathPlaysToItsEnd) {
    const auto mp4 = home_.path() / "clip.mp4";
    const std::string command =
        "/usr/bin/ffmpeg -v error -f lavfi -i testsrc=size=176x144:rate=25 -t 3 -c:v libx264 "
        "-pix_fmt yuv420p -metadata creation_time=2026-06-10T10:00:00Z -y '" +
        mp4.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Window 3 first plays a recording, then the MP4 replaces it.
    dlg.OpenFileInWindow(paths_[3], 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Window(3).playTime >= start_; }, kWaitMs))
        << dlg.Window(3).port << " " << dlg.Window(3).state << " " << dlg.Window(3).playTime << " "
        << dlg.Window(3).path;
    const quint64 before = dlg.Cell(3)->PaintedFrames();
    dlg.OpenFileInWindow(mp4.string(), 3);
    const std::int64_t clock = 1781085600;  // 2026-06-10 10:00:00 UTC
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto w = dlg.Window(3);
            return w.path == mp4.string() && w.playTime >= clock && w.playTime <= clock + 3;
        },
        kWaitMs))
        << dlg.Window(3).playTime << " " << dlg.Window(3).port;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Cell(3)->PaintedFrames() > before + 5; }, kWaitMs))
        << before << " " << dlg.Cell(3)->PaintedFrames();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Window(3).state == 3; }, kWaitMs));
    EXPECT_EQ(dlg.Window(3).port, -1);
}

// The main program's event list starts Player with one recording: the first window plays that
// recording from its beginning, the others stay empty.
TEST_F(PlayerWindowTest, TheStartFilePlaysInTheFirstWindow) {
    const std::string file = paths_[5];
    CKLYPlayerDlg dlg(file, nullptr, sources_);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto w = dlg.Window(0);
            return w.path == file && w.state == 1 && w.playTime >= start_;
        },
        kWaitMs))
        << dlg.Window(0).path << " " << dlg.Window(0).state << " " << dlg.Window(0).playTime;
    EXPECT_LT(dlg.Window(0).playTime, start_ + kSeconds / 2) << "not from its beginning";
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Cell(0)->PaintedFrames() > 0; }, kWaitMs));
    for (int w = 1; w < kWindowCount; ++w)
        EXPECT_LE(dlg.Window(w).port, 0) << w;
}

// An alarm row of the event list starts Player with the alarm's moment: the recording plays
// from there (its key picture at most a second before), not from the seconds before the alarm
// at its beginning, and the time line's cursor stands there.
TEST_F(PlayerWindowTest, TheStartFilePlaysFromTheMomentItIsGiven) {
    const std::string file = paths_[5];
    const std::int64_t moment = start_ + 40;
    CKLYPlayerDlg dlg(file, nullptr, sources_, moment);
    dlg.show();
    EXPECT_EQ(dlg.TimeLine()->CursorTime(), moment);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto w = dlg.Window(0);
            return w.path == file && w.state == 1 && w.playTime >= moment - 1;
        },
        kWaitMs))
        << dlg.Window(0).path << " " << dlg.Window(0).state << " " << dlg.Window(0).playTime - start_;
    EXPECT_LE(dlg.Window(0).playTime, moment + 3) << dlg.Window(0).playTime - start_;
}

// A window that reaches the end of its file goes on with the next file of its list; after the
// last one it stays closed.
TEST_F(PlayerWindowTest, AWindowChainsToTheNextFileOfItsList) {
    // Two more files of channel 1 after the first: 2 s each, back to back, a minute later.
    std::vector<std::string> chained;
    for (int k = 0; k < 2; ++k)
        chained.push_back(*sources_.drives.ToNative(WriteGate(start_ + kSeconds + 2 * k, 1, 20, 2).first));
    ASSERT_TRUE(index_.WaitIdle(5s));
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    ASSERT_TRUE(ShowAndSearchToday(dlg));
    ASSERT_EQ(dlg.ListSize(0), 3u);
    dlg.SetLayout(1);
    // Only the first of the two holds this moment: the window reaches the second by chaining.
    dlg.PlayAtTime(start_ + kSeconds + 1);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dlg.Window(0).path == chained[1] && dlg.Window(0).port > 0; }, kWaitMs))
        << dlg.Window(0).path;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Window(0).state == 3; }, kWaitMs));
    EXPECT_EQ(dlg.Window(0).path, chained[1]);
}

// Each window carries its channel's name (from the search, or the file's name when opened by
// path), and once a speed is chosen every window shows it: "×8" after three presses of "fast",
// "×1/32" held at the slowest, "×1" back at normal.
TEST_F(PlayerWindowTest, WindowsCarryTheirChannelAndTheSpeedChosen) {
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    ASSERT_TRUE(ShowAndSearchToday(dlg));
    dlg.SetLayout(4);
    dlg.PlayAtTime(start_ + 5);
    ASSERT_TRUE(AllAt4(dlg));
    // The names reach the cells through the GUI thread's queue.
    for (int w = 0; w < 4; ++w)
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return dlg.CellCaption(w).toStdString() == kv::player::WindowCaption("Gate", w + 1); }, kWaitMs))
            << w << " " << dlg.CellCaption(w).toStdString();
    EXPECT_EQ(dlg.CellCaption(0), QString("Gate CH01"));
    // Opened by path: named by the file's name, here channel 7.
    dlg.OpenFileInWindow(paths_[6], 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.CellCaption(2) == QString("Gate CH07"); }, kWaitMs))
        << dlg.CellCaption(2).toStdString();

    EXPECT_TRUE(dlg.SpeedLabelShown().isEmpty()) << "no speed was chosen";
    auto* fast = dlg.findChild<QPushButton*>("fast");
    auto* slow = dlg.findChild<QPushButton*>("slow");
    ASSERT_TRUE(fast && slow);
    const auto pressAndWait = [&](QPushButton* b, int times) {
        for (int i = 0; i < times; ++i)
            b->click();
        bool done = false;
        dlg.AfterQueued([&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, kWaitMs);
    };
    ASSERT_TRUE(pressAndWait(fast, 3));
    EXPECT_EQ(dlg.SpeedLabelShown(), QString::fromUtf8("\u00d78"));
    ASSERT_TRUE(pressAndWait(slow, 11));
    EXPECT_EQ(dlg.SpeedLabelShown(), QString::fromUtf8("\u00d71/32"));
    ASSERT_TRUE(pressAndWait(fast, 5));
    EXPECT_EQ(dlg.SpeedLabelShown(), QString::fromUtf8("\u00d71"));
}

// The capture button: with nothing open in the selected window, and when the picture cannot be
// written, the application message box says so under "tips"; a picture taken shows the
// snapshot prompt with its path.
TEST_F(PlayerWindowTest, CaptureTellsInTipsBoxesAndPromptsWithTheSavedPicture) {
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    std::vector<std::pair<QString, QString>> boxes;
    dlg.SetMessageBox([&](const QString& text, const QString& caption) { boxes.emplace_back(text, caption); });
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* capture = dlg.findChild<QPushButton*>("capture");
    ASSERT_NE(capture, nullptr);
    capture->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(QString("please select device you want to view,warning"), QString("tips")));

    dlg.SelectWindow(0);
    dlg.OpenFileInWindow(paths_[2], 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Window(0).playTime > 0; }, kWaitMs));
    // The snapshot folder cannot be made: a file stands where it goes.
    { std::ofstream(drive_ / "Snap") << "in the way"; }
    capture->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 2; }, kWaitMs));
    EXPECT_EQ(boxes[1], std::make_pair(QString("snap failed!"), QString("tips")));
    EXPECT_EQ(dlg.findChild<CBrowseSnapFileDlg*>(), nullptr);

    std::filesystem::remove(drive_ / "Snap");
    capture->click();
    CBrowseSnapFileDlg* prompt = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (prompt = dlg.findChild<CBrowseSnapFileDlg*>()) != nullptr; }, kWaitMs));
    EXPECT_EQ(boxes.size(), 2u);
    const std::filesystem::path picture = prompt->FilePath().toStdString();
    EXPECT_TRUE(std::filesystem::is_regular_file(picture)) << picture;
    EXPECT_EQ(picture.parent_path().parent_path().filename(), "03") << picture;
    EXPECT_EQ(picture.extension(), ".BMP") << picture;
    prompt->close();
}

// A file opened by path (command line, a drop) rebuilds the lists around it: every window
// closes, the bars go, the window's list holds the file alone with its header's span, and the
// cursor stands at its start. Several files dropped at once open side by side, one rebuild.
TEST_F(PlayerWindowTest, OpeningByPathRebuildsTheListsAroundTheFile) {
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    ASSERT_TRUE(ShowAndSearchToday(dlg));
    dlg.SetLayout(4);
    dlg.PlayAtTime(start_ + 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Window(0).port > 0; }, kWaitMs));
    ASSERT_EQ(dlg.ListSize(0), 1u);
    dlg.TimeLine()->SetCursorTime(start_ + 3600);

    dlg.OpenFileInWindow(paths_[6], 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Window(2).port > 0; }, kWaitMs));
    bool done = false;
    dlg.AfterQueued([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
    for (int w = 0; w < kWindowCount; ++w) {
        EXPECT_EQ(dlg.ListSize(w), w == 2 ? 1u : 0u) << w;
        if (w != 2) {
            EXPECT_LE(dlg.Window(w).port, 0) << w;
        }
    }
    EXPECT_EQ(dlg.Window(2).path, paths_[6]);
    EXPECT_EQ(dlg.TimeLine()->CursorTime(), start_);
    EXPECT_EQ(dlg.TimeLine()->BarCount(), 0);

    dlg.OpenFilesInWindows({QString::fromStdString(paths_[0]), QString::fromStdString(paths_[1]),
                            QString::fromStdString(paths_[2])});
    done = false;
    dlg.AfterQueued([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
    for (int w = 0; w < 3; ++w) {
        EXPECT_GT(dlg.Window(w).port, 0) << w;
        EXPECT_EQ(dlg.Window(w).path, paths_[static_cast<std::size_t>(w)]);
        EXPECT_EQ(dlg.ListSize(w), 1u) << w;
    }
    EXPECT_LE(dlg.Window(3).port, 0);
}

// A click on a window selects its device's first channel in the search panel's tree, and so
// does a device name chosen in the device search; the tree lists devices and channels in the
// order the index first holds them.
TEST_F(PlayerWindowTest, WindowsAndTheDeviceSearchSelectTheDevicesFirstChannel) {
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    ASSERT_TRUE(ShowAndSearchToday(dlg));
    auto* tree = dlg.findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    ASSERT_EQ(root->text(0), "All Device");
    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem* gate = root->child(0);
    ASSERT_EQ(gate->childCount(), kWindowCount);
    for (int c = 0; c < kWindowCount; ++c)
        EXPECT_EQ(gate->child(c)->text(0), QString::asprintf("CH%02d", c + 1));
    tree->setCurrentItem(root);
    dlg.SelectWindow(2);
    EXPECT_EQ(tree->currentItem(), gate->child(0));

    tree->setCurrentItem(root);
    auto* search = dlg.findChild<QLineEdit*>("deviceSearch");
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isClearButtonEnabled());
    search->setText("Gate");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(tree->currentItem(), gate->child(0));
    tree->setCurrentItem(root);
    dlg.SelectDevice("Yard");  // no such device: nothing changes
    EXPECT_EQ(tree->currentItem(), root);
}

// Damaged files tell what they are. A file that is no recording leaves its window black with
// "cannot be played" and its name. A recording whose pictures end before the end it is listed
// with (its header, for a file cut off by a full disk or a crash; its index row, when the index
// disagrees with the file) plays by its pictures, stops at the last one and says where.
TEST_F(PlayerWindowTest, ADamagedFileSaysWhatItIsAndAShortRecordingStopsAtItsLastPicture) {
    // Cut off: 20 s written and finalised, then everything after 3 s lost.
    const std::int64_t cutAt = start_ + 120;
    const auto cut = WriteGate(cutAt, 2, 200, 0);
    const std::string cutFile = *sources_.drives.ToNative(cut.first);
    std::filesystem::resize_file(cutFile, cut.second.videoOffsets[30]);
    // Listed wrongly: 3 s of pictures, an index row that says 20.
    const std::int64_t listedAt = start_ + 180;
    const std::string listedFile = *sources_.drives.ToNative(WriteGate(listedAt, 1, 30, 20).first);
    ASSERT_TRUE(index_.WaitIdle(5s));
    const auto junk = home_.path() / "[Gate][20261216][100000000][03][MAN].H264";
    {
        std::ofstream out(junk, std::ios::binary);
        std::uint32_t x = 12345;
        for (int i = 0; i < 65536; ++i) {
            x = x * 1103515245u + 12345u;
            out.put(static_cast<char>(x >> 24));
        }
    }

    CKLYPlayerDlg dlg({}, nullptr, sources_);
    ASSERT_TRUE(ShowAndSearchToday(dlg));
    auto* status = dlg.findChild<QLabel*>("status");
    ASSERT_NE(status, nullptr);
    const QString junkName = QString::fromStdString(junk.filename().string());
    dlg.OpenFileInWindow(junk.string(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.Cell(3)->StatusText().contains("cannot be played"); }, kWaitMs))
        << dlg.Cell(3)->StatusText().toStdString();
    EXPECT_TRUE(dlg.Cell(3)->StatusText().contains(junkName)) << dlg.Cell(3)->StatusText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return status->text().contains(junkName) && status->text().contains("cannot be played"); }, kWaitMs))
        << status->text().toStdString();
    EXPECT_LE(dlg.Window(3).port, 0);

    struct Case {
        const char* what;
        std::function<void()> play;
        int window;
        std::string file;
        std::int64_t listedEnd;
    };
    const Case cases[] = {
        {"cut off", [&] { dlg.OpenFileInWindow(cutFile, 1); }, 1, cutFile, cutAt + 20},
        // The files opened by path left the lists to themselves: the search lists the day again.
        {"listed wrongly",
         [&] {
             EXPECT_TRUE(ShowAndSearchToday(dlg));
             dlg.SetLayout(1);
             dlg.PlayAtTime(listedAt + 1);
         },
         0, listedFile, listedAt + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.play();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dlg.Window(c.window).path == c.file && dlg.Window(c.window).port > 0; }, kWaitMs));
        // The window follows its pictures and closes after the last one, within the 3 s they
        // hold, not the 20 s listed; the time it showed last is the last picture's.
        std::int64_t last = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto w = dlg.Window(c.window);
                if (w.port > 0) last = std::max(last, w.playTime);
                return w.state == 3;
            },
            kWaitMs));
        const std::int64_t t0 = c.listedEnd - 20;
        EXPECT_LE(last, t0 + 3) << "played past the last picture";
        const QString listed = QString::fromStdString(kv::player::ClockText(c.listedEnd));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.Cell(c.window)->StatusText().contains(listed); }, kWaitMs))
            << dlg.Cell(c.window)->StatusText().toStdString();
        const QString cell = dlg.Cell(c.window)->StatusText();
        EXPECT_TRUE(cell.contains(QString::fromStdString(std::filesystem::path(c.file).filename().string())))
            << cell.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return status->text().contains("the recording ends at"); }, kWaitMs))
            << status->text().toStdString();
    }
}

// A clip whose folder cannot be made starts nothing: the failure comes back with the folder's
// name and stands in the status line; the GUI thread never made the folder itself.
TEST_F(PlayerWindowTest, AClipWhoseFolderCannotBeMadeIsReported) {
    CKLYPlayerDlg dlg({}, nullptr, sources_);
    ASSERT_TRUE(ShowAndSearchToday(dlg));
    // A plain file where the clips' folder would go.
    const auto blocked = home_.path() / "blocked";
    std::ofstream(blocked) << "x";
    const Qt::HANDLE gui = QThread::currentThreadId();
    std::optional<CKLYPlayerDlg::ExportResult> result;
    bool doneOnGui = false;
    dlg.ExportClip({0, 1}, start_ + 15, start_ + 45, blocked.string() + "/clips/", [&](const CKLYPlayerDlg::ExportResult& r) {
        doneOnGui = QThread::currentThreadId() == gui;
        result = r;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs));
    EXPECT_TRUE(doneOnGui);
    EXPECT_EQ(result->started, 0);
    ASSERT_EQ(result->failures.size(), 2);
    EXPECT_TRUE(result->failures[0].contains("cannot create folder")) << result->failures[0].toStdString();
    EXPECT_TRUE(result->failures[0].contains(QString::fromStdString(blocked.string())));
    auto* status = dlg.findChild<QLabel*>("status");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains("cannot create folder")) << status->text().toStdString();
}

// The main window is the skinned base in Player's dark look: the base draws the caption band,
// its frame and the help and close glyphs, and the panels fill the client area below the band.
// The help glyph and the window menu's about item open the about box; the close glyph closes
// the window through the same road as Escape.
TEST(PlayerMainWindowTest, IsTheSkinnedBaseWithItsAboutItem) {
    CKLYPlayerDlg dlg;
    int closeAsks = 0;
    bool allowClose = false;
    dlg.SetCloseHandler([&] {
        ++closeAsks;
        return allowClose;
    });
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.CloseRect().isEmpty(); }, kWaitMs));

    const CDialog_Ex* base = &dlg;
    EXPECT_TRUE(base->HasCaption());
    EXPECT_EQ(base->Look(), uikit::DialogLook::PlayerMain);
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dlg.windowTitle(), "Player");

    const uikit::CaptionGeometry g = uikit::DialogCaption(dlg.width(), dlg.height(), uikit::DialogLook::PlayerMain);
    EXPECT_EQ(dlg.Client()->geometry(), g.client);
    EXPECT_EQ(dlg.CloseRect(), g.close);
    EXPECT_EQ(dlg.HelpRect(), g.help);
    EXPECT_EQ(dlg.NcHitTest(QPoint(60, 10)), uikit::kHtCaption);
    // The panels sit in the client area, the time line along its bottom.
    EXPECT_EQ(dlg.TimeLine()->parentWidget(), dlg.Client());
    const QSize c = dlg.Client()->size();
    const QWidget* panel = dlg.findChild<QWidget*>("CLocalSearchFile");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), QRect(0, 0, panel->width(), c.height()));
    const int gridLeft = panel->width() + 6;
    EXPECT_EQ(dlg.TimeLine()->geometry(), QRect(gridLeft, c.height() - 126, c.width() - gridLeft, 126));
    // The frame strips are the band's colour, drawn by the base.
    const QImage shot = dlg.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(g.right.center())), QColor(0x32, 0x32, 0x32));
    EXPECT_EQ(QColor(shot.pixel(g.bottom.center())), QColor(0x32, 0x32, 0x32));

    auto aboutBox = [&] {
        return dlg.findChild<kv::player::CAboutDlg*>("CAboutDlg", Qt::FindDirectChildrenOnly);
    };
    auto closeAbout = [&] {
        auto* box = aboutBox();
        auto* ok = box->findChild<QPushButton*>("ctl1");
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return aboutBox() == nullptr; }, kWaitMs));
    };
    // The help glyph.
    QTest::mouseClick(&dlg, Qt::LeftButton, {}, dlg.HelpRect().center());
    ASSERT_NE(aboutBox(), nullptr);
    EXPECT_EQ(aboutBox()->windowTitle(), "About Player");
    EXPECT_TRUE(aboutBox()->isVisible());
    EXPECT_TRUE(aboutBox()->isModal() || aboutBox()->windowModality() != Qt::NonModal);
    closeAbout();
    EXPECT_TRUE(dlg.isVisible());

    // The window menu ends with a separator and the about item; a right click on the band opens it.
    QMenu* menu = dlg.SystemMenu();
    const QList<QAction*> items = menu->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());
    EXPECT_EQ(items.back()->objectName(), "aboutItem");
    EXPECT_EQ(items.back()->text(), QString::fromUtf8("关于 KLYPlayer(&A)..."));
    QTest::mouseClick(&dlg, Qt::RightButton, {}, QPoint(60, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, kWaitMs));
    menu->hide();
    items.back()->trigger();
    ASSERT_NE(aboutBox(), nullptr);
    closeAbout();

    // The close glyph asks the close handler once and closes the window; a refusal keeps it.
    QTest::mouseClick(&dlg, Qt::LeftButton, {}, dlg.CloseRect().center());
    EXPECT_EQ(closeAsks, 1);
    EXPECT_TRUE(dlg.isVisible());
    allowClose = true;
    QTest::mouseClick(&dlg, Qt::LeftButton, {}, dlg.CloseRect().center());
    EXPECT_EQ(closeAsks, 2);
    EXPECT_FALSE(dlg.isVisible());
}

// The calendar of the search panel names the weekdays in their short form, each whole in its
// column, at the window's own size and at the smallest width a screen gives it; a window too
// narrow for that names them by their first letter rather than cut them.
TEST(PlayerMainWindowTest, CalendarWeekdaysReadWhole) {
    struct Case {
        int width;
        QCalendarWidget::HorizontalHeaderFormat names;
    };
    const Case cases[] = {{CKLYPlayerDlg::kDefaultWidth, QCalendarWidget::ShortDayNames},
                          {1024, QCalendarWidget::ShortDayNames},
                          {640, QCalendarWidget::SingleLetterDayNames}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.width);
        CKLYPlayerDlg dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.resize(k.width, CKLYPlayerDlg::kDefaultHeight);
        QApplication::processEvents();
        auto* calendar = dlg.findChild<QCalendarWidget*>("calendar");
        ASSERT_NE(calendar, nullptr);
        auto* view = calendar->findChild<QTableView*>("qt_calendar_calendarview");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(calendar->horizontalHeaderFormat(), k.names);
        // The cell's text is drawn inside a margin on either side and elided to what is left.
        const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        for (int column = 0; column < 7; ++column) {
            const QModelIndex cell = view->model()->index(0, column);
            const QString name = cell.data(Qt::DisplayRole).toString();
            const QVariant font = cell.data(Qt::FontRole);
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : view->font());
            EXPECT_LE(metrics.horizontalAdvance(name) + margins, view->columnWidth(column))
                << name.toStdString() << " in column " << column;
        }
    }
}

// A message on the status line (a play at a moment no recording holds) is read whole on its
// own strip, and the buttons keep room for their texts.
TEST(PlayerMainWindowTest, StatusLineReadsWholeAndLeavesTheButtonsTheirTexts) {
    CKLYPlayerDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* bar = dlg.findChild<QWidget*>("CLocalPlayBackControlDlg");
    auto* status = dlg.findChild<QLabel*>("status");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(status, nullptr);
    dlg.PlayAtTime(dlg.TimeLine()->CursorTime());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status->text().isEmpty(); }, kWaitMs));
    EXPECT_TRUE(status->isVisible());
    EXPECT_GE(status->contentsRect().width(), status->fontMetrics().horizontalAdvance(status->text()))
        << status->text().toStdString();
    EXPECT_FALSE(status->geometry().intersects(bar->geometry()));
    for (QPushButton* b : bar->findChildren<QPushButton*>())
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8) << b->text().toStdString();
}

// The control bar's buttons carry their tooltips ("pause" ... "capture"; none on the layout and
// full-screen buttons), the volume slider runs 0 ... 100 from 0 under "Sound", and the open
// An export sets or clears the marks of the layout's windows by their ticks; a window outside
// the layout keeps the mark it had and is not exported.
TEST(PlayerMainWindowTest, ExportMarksOutsideTheLayoutStay) {
    CKLYPlayerDlg dlg;
    kvtest::TempDir out;
    const auto exportTicked = [&](const std::vector<int>& ticked) {
        bool done = false;
        dlg.ExportClip(ticked, 0, 60, out.str() + "/", [&](const CKLYPlayerDlg::ExportResult& r) {
            done = true;
            EXPECT_EQ(r.started, 0);  // no recordings listed
        });
        return QTest::qWaitFor([&] { return done; }, kWaitMs);
    };
    ASSERT_EQ(dlg.WindowCount(), 16);
    ASSERT_TRUE(exportTicked({3, 12}));
    dlg.SetLayout(4);
    ASSERT_TRUE(exportTicked({0}));
    const std::pair<int, bool> marks[] = {{0, true}, {1, false}, {2, false}, {3, false}, {12, true}, {15, false}};
    for (const auto& [window, mark] : marks)
        EXPECT_EQ(dlg.ExportMark(window), mark) << "window " << window;
}

// button's dialog lists H264 and MP4 files under the open label, then all files.
TEST(PlayerMainWindowTest, ControlBarTooltipsVolumeAndTheOpenFilter) {
    CKLYPlayerDlg dlg;
    auto* bar = dlg.findChild<QWidget*>("CLocalPlayBackControlDlg");
    ASSERT_NE(bar, nullptr);
    const struct {
        const char* name;
        const char* tooltip;
    } buttons[] = {{"pause", "pause"}, {"Stop", "Stop"},   {"frame", "frame"}, {"fast", "fast"},
                   {"slow", "slow"},   {"cut", "cut"},     {"save", "save"},   {"Open", "Open"},
                   {"capture", "capture"}, {"1", ""},      {"4", ""},          {"8", ""},
                   {"16", ""},         {"full screen", ""}};
    for (const auto& b : buttons) {
        auto* button = bar->findChild<QPushButton*>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(b.tooltip)) << b.name;
    }
    auto* volume = bar->findChild<QSlider*>("volume");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->toolTip(), "Sound");
    EXPECT_EQ(volume->minimum(), 0);
    EXPECT_EQ(volume->maximum(), 100);
    EXPECT_EQ(volume->value(), 0);

    EXPECT_EQ(CKLYPlayerDlg::OpenFileFilter(),
              QString::fromUtf8("打开 (*.H264);;打开 (*.MP4);;All Files (*.*)"));
    const struct {
        const char* chosen;
        const char* avi;
    } avi[] = {{"/out/clip.H264", "/out/clip.avi"},
               {"/out/clip", "/out/clip.avi"},
               {"/out.d/clip", "/out.d/clip.avi"},
               {"/out/a.b.mp4", "/out/a.b.avi"},
               {"/out/.hidden", "/out/.hidden.avi"}};
    for (const auto& c : avi)
        EXPECT_EQ(CKLYPlayerDlg::AviPathFor(c.chosen), c.avi) << c.chosen;
}

// Full screen is the grid alone over the whole window; Enter or Escape brings the window back
// (never closing it from there), and so does a double click in single view.
TEST(PlayerMainWindowTest, FullScreenIsTheGridAloneAndEscapeLeavesIt) {
    CKLYPlayerDlg dlg;
    int closeAsks = 0;
    dlg.SetCloseHandler([&] {
        ++closeAsks;
        return false;
    });
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* grid = dlg.findChild<QWidget*>("CLocalPlayBackContainer");
    ASSERT_NE(grid, nullptr);
    const std::vector<QWidget*> panels = {dlg.findChild<QWidget*>("CLocalSearchFile"),
                                          dlg.findChild<QWidget*>("CLocalPlayBackControlDlg"),
                                          dlg.findChild<QWidget*>("status"), dlg.TimeLine()};
    const auto enter = [&] {
        dlg.findChild<QPushButton*>("full screen")->click();
        ASSERT_TRUE(dlg.FullScreen());
        for (QWidget* p : panels)
            EXPECT_FALSE(p->isVisible()) << p->objectName().toStdString();
        EXPECT_EQ(dlg.Client()->geometry(), dlg.rect());
        EXPECT_EQ(grid->geometry(), dlg.Client()->rect());
    };
    const auto left = [&] {
        EXPECT_FALSE(dlg.FullScreen());
        for (QWidget* p : panels)
            EXPECT_TRUE(p->isVisible()) << p->objectName().toStdString();
        EXPECT_EQ(dlg.Client()->geometry(),
                  uikit::DialogCaption(dlg.width(), dlg.height(), uikit::DialogLook::PlayerMain).client);
    };
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        enter();
        QTest::keyClick(&dlg, key);
        left();
    }
    EXPECT_EQ(closeAsks, 0);
    enter();
    QTest::mouseDClick(grid, Qt::LeftButton, {}, grid->rect().center());  // single view on
    EXPECT_TRUE(dlg.FullScreen());
    QTest::mouseDClick(grid, Qt::LeftButton, {}, grid->rect().center());  // back to the grid
    left();
    // Pressed in a panel, the keys stop there: in full screen they bring the window back, else
    // they do nothing; only on the window itself does Escape close it.
    enter();
    QTest::keyClick(grid, Qt::Key_Escape);
    left();
    for (const char* panel : {"CLocalSearchFile", "CLocalPlayBackControlDlg", "CLocalPlayBackContainer"})
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            QWidget* target = dlg.findChild<QWidget*>(panel);
            if (QWidget* child = target->findChild<QTreeWidget*>()) target = child;  // the device tree
            QTest::keyClick(target, key);
        }
    EXPECT_EQ(closeAsks, 0);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(closeAsks, 1);
}

// The time line asks for one seek per release: at the clicked time, or where a dragged cursor
// was let go; in cut mode a cut mark dragged past the other swaps the two.
TEST(TimeLineWidgetTest, ReleasesSeekAndCutMarksStayOrdered) {
    CSearchTimeLine line;
    line.resize(124 + 2 + 600 + 13, 126);
    line.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    const std::int64_t day = line.RangeStart();
    std::vector<qint64> seeks;
    QObject::connect(&line, &CSearchTimeLine::seekRequested, [&](qint64 t) { seeks.push_back(t); });

    // A click at 06:00.
    const int x6 = line.WidgetXOf(day + 6 * 3600);
    QTest::mouseClick(&line, Qt::LeftButton, {}, QPoint(x6, 60));
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_NEAR(static_cast<double>(seeks[0]), static_cast<double>(day + 6 * 3600), 86400.0 / 600);

    // A drag of the cursor from 06:00 to 18:00.
    const int x18 = line.WidgetXOf(day + 18 * 3600);
    QTest::mousePress(&line, Qt::LeftButton, {}, QPoint(x6, 60));
    QMouseEvent move(QEvent::MouseMove, QPointF(x18, 60), line.mapToGlobal(QPointF(x18, 60)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&line, &move);
    QTest::mouseRelease(&line, Qt::LeftButton, {}, QPoint(x18, 60));
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_NEAR(static_cast<double>(seeks[1]), static_cast<double>(day + 18 * 3600), 86400.0 / 600);
    // A click on a row's label chooses the row and asks for the cursor's moment again.
    const std::int64_t cursor = line.CursorTime();
    QTest::mouseClick(&line, Qt::LeftButton, {}, QPoint(60, 60));
    ASSERT_EQ(seeks.size(), 3u);
    EXPECT_EQ(seeks[2], cursor);
    seeks.pop_back();

    // Cut mode: the start mark dragged beyond the end mark swaps them.
    line.SetCutMode(true);
    line.SetCut(day + 8 * 3600, day + 10 * 3600);
    const int xs = line.WidgetXOf(day + 8 * 3600) - 3;
    const int x12 = line.WidgetXOf(day + 12 * 3600);
    QTest::mousePress(&line, Qt::LeftButton, {}, QPoint(xs, 60));
    QMouseEvent drag(QEvent::MouseMove, QPointF(x12, 60), line.mapToGlobal(QPointF(x12, 60)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&line, &drag);
    QTest::mouseRelease(&line, Qt::LeftButton, {}, QPoint(x12, 60));
    EXPECT_EQ(line.CutStart(), day + 10 * 3600);
    EXPECT_NEAR(static_cast<double>(line.CutEnd()), static_cast<double>(day + 12 * 3600), 86400.0 / 600);
    // Marks never leave the range.
    line.SetCut(day - 500, day + 90000);
    EXPECT_EQ(line.CutStart(), day);
    EXPECT_EQ(line.CutEnd(), line.RangeEnd());
}

// The horizontal scroll bar under the plot moves the view along the day at a close zoom: it
// spans the day in plot widths, pulling it keeps the cursor inside the view, and the view
// followed by playback brings the bar along.
TEST(TimeLineWidgetTest, TheTimeBarScrollsTheViewAlongTheDay) {
    CSearchTimeLine line;
    line.resize(124 + 2 + 600 + 13, 126);
    line.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    const std::int64_t day = line.RangeStart();
    line.SetRange(day, day + 86400);  // a day of 24 hours whatever today's is
    CSkinScrollBar* bar = line.TimeBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(124, 126 - 13, 600 + 2, 13));
    // One day in view: nothing to scroll.
    EXPECT_EQ(bar->maximum(), 0);

    line.SetCursorTime(day + 12 * 3600);
    line.SetZoom(kv::player::kZoomTenMinutes);  // 144 plot widths in a day
    EXPECT_EQ(bar->pageStep(), 600);
    EXPECT_EQ(bar->maximum(), 600 * 144 - 600);
    EXPECT_EQ(bar->value(), 300 * 144 - 300);  // centred on the cursor
    EXPECT_LE(line.ViewStart(), day + 12 * 3600);
    EXPECT_GE(line.ViewStart() + 600, day + 12 * 3600);

    // Pulled to the end: the view ends with the day, the cursor is brought into it.
    bar->setValue(bar->maximum());
    EXPECT_GE(line.ViewStart(), day + 86400 - 601);
    EXPECT_LE(line.ViewStart() + 600, day + 86400 + 1);
    EXPECT_GE(line.CursorTime(), line.ViewStart());
    // Back to the start.
    bar->setValue(0);
    EXPECT_EQ(line.ViewStart(), day);
    EXPECT_LE(line.CursorTime(), day + 600);

    // Playback moves the cursor out of the view: view and bar follow it.
    line.SetCursorTime(day + 20 * 3600);
    EXPECT_LE(line.ViewStart(), day + 20 * 3600);
    EXPECT_GE(line.ViewStart() + 600, day + 20 * 3600);
    EXPECT_GT(bar->value(), 0);
    const int atTwenty = bar->value();
    // An arrow click scrolls one step.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, 6));
    EXPECT_EQ(bar->value(), atTwenty + 1);
    // Back to one day: the bar has nothing to scroll again.
    line.SetZoom(kv::player::kZoomOneDay);
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(line.ViewStart(), day);
}

// The cursor's time sits in the axis band over the tick labels: where it lies on one (12:00 of a
// one-day view), the tick's grey text and the cursor's white line are covered, so the green time
// reads alone.
TEST(TimeLineWidgetTest, TheCursorTimeCoversTheTickLabelItLiesOn) {
    CSearchTimeLine line;
    line.resize(124 + 2 + 600 + 13, 126);
    line.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    const std::int64_t day = line.RangeStart();
    line.SetRange(day, day + 86400);
    line.SetCursorTime(day + 12 * 3600);
    const int x = line.WidgetXOf(day + 12 * 3600);
    const QImage shot = line.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int green = 0;
    for (int y = 2; y <= 17; ++y)
        for (int dx = -12; dx <= 12; ++dx) {
            const QColor c = shot.pixelColor(x + dx, y);
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 60) ++green;
            // Grey or white: a tick label or the cursor's line showing through.
            EXPECT_FALSE(c.red() == c.green() && c.green() == c.blue() && c.red() >= 0x40)
                << "at " << dx << "," << y << ": " << c.name().toStdString();
        }
    EXPECT_GT(green, 20) << "the cursor's time is drawn there";
}

// The labels' face is the dialogs' "MS Sans Serif" at 12 pixels (Liberation Sans here); the
// column header is framed and shaded from its top row down to grey 33.
TEST(TimeLineWidgetTest, LabelFontAndHeaderShade) {
    CSearchTimeLine line;
    line.resize(124 + 2 + 600 + 13, 126);
    line.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    const QFontInfo face(line.font());
    EXPECT_EQ(face.pixelSize(), 12);
    EXPECT_EQ(face.family(), "Liberation Sans");
    const QImage shot = line.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const struct {
        int x, y;
        QColor colour;
    } pixels[] = {{60, 0, QColor(0x40, 0x40, 0x40)}, {60, 1, QColor(48, 48, 48)}, {60, 24, QColor(33, 33, 33)},
                  {60, 25, QColor(0x16, 0x16, 0x16)}, {0, 12, QColor(0x16, 0x16, 0x16)},
                  {123, 12, QColor(0x16, 0x16, 0x16)}};
    for (const auto& px : pixels)
        EXPECT_EQ(shot.pixelColor(px.x, px.y).name(), px.colour.name()) << px.x << "," << px.y;
}

}  // namespace
