// The remote playback dialog end to end against devsim running the shipped world, for each
// family whose devices store recordings and have an engine: the search lists the channel's
// recordings, a double-click plays one (the picture changes), a slider seek shows the picture
// of its target time (the time the picture carries, as the dialog shows it), pause holds the
// picture, a capture writes a BMP, a short download reaches 100 % and
// ffprobe reads the expected duration, a cancelled download leaves nothing in the folder, and
// a device dropped during playback ends it with a message.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "device/CDeviceList.h"
#include "device/families/AllFamilies.h"
#include "device/kly/CKlyLibrary.h"
#include "device/remoteplay/PlaybackRules.h"
#include "shell/playback/CPlayBackDialog.h"
#include "skinlib/WindowText.h"
#include "support/DevsimProcess.h"
#include "support/TestUtil.h"
#include "uikit/CVideoStatic.h"

namespace fs = std::filesystem;

namespace {

struct Family {
    const char* device;  // in the shipped world
    int type;
    const char* password;
    int channels;
    int channel;  // from 0
    std::size_t recordings;
    bool pausesAndSeeks;
};

void PrintTo(const Family& f, std::ostream* os) {
    *os << f.device;
}

// Media seconds devsim plays per second (DevsimProcess starts it at four times real time).
constexpr std::int64_t kSimPace = 4;

bool WaitFor(const std::function<bool()>& pred, int ms = 20000) {
    return QTest::qWaitFor(pred, ms);
}

double FfprobeDuration(const fs::path& file, const fs::path& out) {
    if (kvtest::RunToFile(
            {"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=nb_read_frames,r_frame_rate", "-of", "csv=p=0", file.string()},
            out) != 0)
        return -1;
    const std::string text = kvtest::ReadFile(out);
    int num = 0, den = 1;
    long frames = 0;
    // "25/1,150"
    if (std::sscanf(text.c_str(), "%d/%d,%ld", &num, &den, &frames) != 3 || num <= 0 || den <= 0) return -1;
    return static_cast<double>(frames) * den / num;
}

class PlaybackDialogTest : public ::testing::TestWithParam<Family> {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists(kvtest::BinDir() / "clips" / "d1.h264")) return;
        kv::RegisterAllFamilies();
        // The program starts the maker's library at its start; its devices play back through it.
        klyLibrary_ = new CKlyLibrary;
        klyLibrary_->Init();
        dir_ = new kvtest::TempDir;
        started_ = std::time(nullptr);
        devsim_ = new kvtest::DevsimProcess(dir_->path() / "devsim.txt");
        devsim_->WaitReady();
        devices_ = devsim_->Devices();
        control_ = devsim_->Control();
    }
    static void TearDownTestSuite() {
        delete devsim_;
        devsim_ = nullptr;
        if (klyLibrary_) klyLibrary_->Cleanup();
        delete klyLibrary_;
        klyLibrary_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "needs the encoded clips";
        const Family& f = GetParam();
        ASSERT_TRUE(devices_.count(f.device)) << kvtest::ReadFile(dir_->path() / "devsim.txt");
        const auto& d = devices_.at(f.device);
        std::unique_ptr<CDevice> device = kv::DeviceFactory::Instance().CreateDevice(f.type);
        ASSERT_TRUE(device);
        device->SetDeviceId(7);
        device->Stored().SetName(f.device);
        device->Stored().SetAddress(d.address.c_str());
        device->Stored().SetControlPort(static_cast<std::uint16_t>(d.controlPort));
        device->Stored().SetMediaPort(static_cast<std::uint16_t>(d.mediaPort));
        device->Stored().SetUserName("admin");
        device->Stored().SetPassword(f.password);
        device->Stored().SetChannelCount(f.channels);
        list_.AddDevice(device);

        work_ = std::make_unique<kvtest::TempDir>();
        PlaybackDialogHost host;
        host.devices = &list_;
        const fs::path snaps = work_->path() / "snap";
        host.snapPath = [snaps](int) -> std::optional<std::string> {
            fs::create_directories(snaps);
            return (snaps / "[01][MON].BMP").string();
        };
        host.chooseFolder = [this](const QString&) { return QString::fromStdString(folder_.string()); };
        // Long enough for a loaded machine, short enough for the dropped device to end soon.
        host.stallSeconds = 5;
        host.timing.searchQuiet = std::chrono::milliseconds(600);
        dialog_ = new CPlayBackDialog(std::move(host));
        dialog_->show();
    }

    void TearDown() override {
        if (dialog_) {
            dialog_->close();
            delete dialog_.data();
        }
        list_.RemoveAll();
    }

    // The picture area as it is painted.
    QImage Picture() { return dialog_->Picture()->grab().toImage(); }

    // The family's channel and a span that holds every recording of the world.
    void ChooseChannelAndSpan() {
        dialog_->ChannelList()->setCurrentIndex(GetParam().channel);
        dialog_->BeginEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(started_ - 7200));
        dialog_->EndEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(started_ + 600));
    }

    void Search() {
        ChooseChannelAndSpan();
        dialog_->OnQuery();
        ASSERT_TRUE(dialog_->Searching());
        ASSERT_TRUE(WaitFor([&] { return !dialog_->Searching(); })) << dialog_->StatusText().toStdString();
    }

    // Searches again and again until the device lists every recording of the family's channel
    // (a stalled device answers again once its stall ended); false after a minute.
    bool SearchUntilFound() {
        return WaitFor(
            [&] {
                if (!dialog_->Searching()) {
                    if (dialog_->Rows().size() == GetParam().recordings) return true;
                    dialog_->OnQuery();
                }
                return false;
            },
            60000);
    }

    // Downloads [from, to] of the channel (no row selected: the search span) into a new folder.
    void StartDownload(std::int64_t from, std::int64_t to, const char* name) {
        dialog_->RecordList()->clearSelection();
        dialog_->BeginEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(from));
        dialog_->EndEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(to));
        folder_ = work_->path() / name;
        fs::create_directories(folder_);
        dialog_->OnDownload();
        ASSERT_TRUE(dialog_->Downloading()) << dialog_->StatusText().toStdString();
    }

    // devsimctl with the arguments; its exit status.
    int Ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv{(kvtest::BinDir() / "devsimctl").string(), "--control", control_};
        argv.insert(argv.end(), args.begin(), args.end());
        return kvtest::RunToFile(argv, work_->path() / "ctl.txt");
    }

    // The speed level (a power of two of the normal speed) the device plays its newest playback
    // at, as its log tells it.
    int DeviceSpeedLevel() {
        const std::regex started(R"(playback (\d+) of channel)");
        const std::regex speed(R"(playback (\d+) at speed level (-?\d+))");
        std::string id;
        int level = 0;
        for (const auto& line : kvtest::Lines(kvtest::DevsimCtl(control_, {"log", GetParam().device}))) {
            std::smatch m;
            if (std::regex_search(line, m, started)) {
                id = m[1];
                level = 0;
            } else if (std::regex_search(line, m, speed) && m[1] == id) {
                level = std::stoi(m[2]);
            }
        }
        return level;
    }

    static kvtest::TempDir* dir_;
    static kvtest::DevsimProcess* devsim_;
    static CKlyLibrary* klyLibrary_;
    static std::time_t started_;
    static std::map<std::string, kvtest::DevsimDevice> devices_;
    static std::string control_;
    CDeviceList list_;
    std::unique_ptr<kvtest::TempDir> work_;
    fs::path folder_;
    QPointer<CPlayBackDialog> dialog_;
};

kvtest::TempDir* PlaybackDialogTest::dir_ = nullptr;
kvtest::DevsimProcess* PlaybackDialogTest::devsim_ = nullptr;
CKlyLibrary* PlaybackDialogTest::klyLibrary_ = nullptr;
std::time_t PlaybackDialogTest::started_ = 0;
std::map<std::string, kvtest::DevsimDevice> PlaybackDialogTest::devices_;
std::string PlaybackDialogTest::control_;

TEST_P(PlaybackDialogTest, SearchPlayCaptureDownloadAndDrop) {
    const Family& f = GetParam();
    ASSERT_EQ(dialog_->DeviceCombo()->count(), 1);
    // "by time" over a span after every recording finds none; "all" finds them all, whatever
    // the times.
    auto* queryType = dialog_->findChild<QComboBox*>("ctl1086");
    ASSERT_TRUE(queryType);
    queryType->setCurrentIndex(kv::remote::kQueryByTime);
    ChooseChannelAndSpan();
    dialog_->BeginEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(started_ + 60));
    dialog_->OnQuery();
    ASSERT_TRUE(WaitFor([&] { return !dialog_->Searching(); })) << dialog_->StatusText().toStdString();
    EXPECT_EQ(dialog_->Rows().size(), 0u) << dialog_->StatusText().toStdString();
    queryType->setCurrentIndex(kv::remote::kQueryAll);
    dialog_->BeginEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(started_ + 60));
    dialog_->OnQuery();
    ASSERT_TRUE(WaitFor([&] { return !dialog_->Searching(); })) << dialog_->StatusText().toStdString();
    EXPECT_EQ(dialog_->Rows().size(), f.recordings) << dialog_->StatusText().toStdString();
    queryType->setCurrentIndex(kv::remote::kQueryByTime);

    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_EQ(dialog_->Rows().size(), f.recordings) << dialog_->StatusText().toStdString();
    ASSERT_EQ(dialog_->RecordList()->topLevelItemCount(), static_cast<int>(f.recordings));
    const _stRemoteFileInfo record = dialog_->Rows().front().record;
    EXPECT_EQ(record.channel, f.channel + 1);

    // A double-click plays the first recording: the picture changes while it plays.
    dialog_->PlayRow(0);
    ASSERT_TRUE(WaitFor([&] { return dialog_->Picture()->PaintedFrames() >= 3; }))
        << dialog_->StatusText().toStdString();
    const QImage first = Picture();
    const quint64 painted = dialog_->Picture()->PaintedFrames();
    ASSERT_TRUE(
        WaitFor([&] { return dialog_->Picture()->PaintedFrames() >= painted + 10 && Picture() != first; }));

    EXPECT_EQ(dialog_->PausesAndSeeks(), f.pausesAndSeeks);
    quint64 pausedAt = dialog_->Picture()->PaintedFrames();
    if (f.pausesAndSeeks) {
        // The dialog shows the time of the picture on screen: the record's first seconds.
        const auto Shown = [&] { return dialog_->ShownPictureMs().value_or(-1); };
        ASSERT_TRUE(WaitFor([&] { return Shown() >= 0; })) << "no picture time";
        const auto played = std::chrono::steady_clock::now();
        const std::int64_t before = Shown();
        const std::int64_t recordStart = static_cast<std::int64_t>(record.startTime) * 1000;
        EXPECT_GE(before, recordStart - 1000);
        EXPECT_LE(before, recordStart + 60000);
        EXPECT_EQ(dialog_->PictureTimeLabel()->text().toStdString(), LocalTimeText(before / 1000));

        // A seek to the middle shows the picture of the slider's time. The first picture time
        // off the old course is where the seek landed: within a second of the target, plus
        // what the simulator (at its pace) has played since the seek was asked.
        const std::int64_t target = kv::remote::SliderTime(record.startTime, record.endTime, 50) * 1000;
        const auto asked = std::chrono::steady_clock::now();
        const auto since = [](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
                .count();
        };
        dialog_->SeekTo(50);
        std::int64_t landed = -1, late = 0;
        ASSERT_TRUE(WaitFor([&] {
            const std::int64_t t = Shown();
            late = since(asked);
            // Played on from before, the picture cannot be ahead of the clock (a loaded
            // machine only puts it behind).
            if (t < 0 || (t <= before + kSimPace * since(played) + 2000 && t >= before - 1000)) return false;
            landed = t;
            return true;
        })) << "the picture time did not move from " << before;
        EXPECT_GE(landed, target - 1000) << "landed " << (landed - target) << " ms from the target";
        EXPECT_LE(landed, target + 1000 + kSimPace * late) << "landed " << (landed - target) << " ms from the target, "
                                                << late << " ms after the seek";
        ASSERT_TRUE(WaitFor([&] { return dialog_->Picture()->PaintedFrames() > painted + 20; }));
        EXPECT_TRUE(WaitFor([&] { return std::abs(dialog_->PlaySlider()->value() - 50) <= 3; }, 10000))
            << dialog_->PlaySlider()->value();

        // Pause holds the picture over two of the dialog's position polls (a second apart);
        // play goes on after it.
        QSignalSpy polls(dialog_.data(), &CPlayBackDialog::positionPolled);
        dialog_->OnPause();
        ASSERT_TRUE(dialog_->Paused());
        ASSERT_TRUE(WaitFor([&] { return polls.size() >= 1; }));
        pausedAt = dialog_->Picture()->PaintedFrames();
        ASSERT_TRUE(WaitFor([&] { return polls.size() >= 3; }));
        EXPECT_LE(dialog_->Picture()->PaintedFrames(), pausedAt + 2) << "pictures went on while paused";
        dialog_->OnPause();
        ASSERT_TRUE(WaitFor([&] { return dialog_->Picture()->PaintedFrames() > pausedAt + 10; }));
    } else {
        // Neither is offered where the library cannot.
        EXPECT_FALSE(dialog_->findChild<QPushButton*>("ctl1271")->isEnabled());
        EXPECT_FALSE(dialog_->PlaySlider()->isEnabled());
    }

    // A picture of what plays, as a BMP.
    QSignalSpy captured(dialog_.data(), &CPlayBackDialog::captureTaken);
    dialog_->OnCapture();
    ASSERT_TRUE(captured.wait(10000));
    EXPECT_TRUE(captured.front().front().toBool()) << dialog_->StatusText().toStdString();
    EXPECT_EQ(kvtest::ReadFile(dialog_->LastCapture()).substr(0, 2), "BM");
    dialog_->OnStop();
    EXPECT_FALSE(dialog_->Playing());

    // A six-second download reaches 100 % and holds six seconds of video.
    QSignalSpy downloaded(dialog_.data(), &CPlayBackDialog::downloadEnded);
    ASSERT_NO_FATAL_FAILURE(StartDownload(record.startTime + 60, record.startTime + 66, "short"));
    ASSERT_TRUE(WaitFor([&] { return !downloaded.isEmpty(); }, 60000));
    ASSERT_TRUE(downloaded.takeFirst().front().toBool()) << dialog_->StatusText().toStdString();
    EXPECT_EQ(dialog_->DownloadBar()->value(), 100);
    ASSERT_EQ(dialog_->DownloadedFiles().size(), 1u);
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(folder_))
        ++entries, (void)e;
    EXPECT_EQ(entries, 1u) << "only the finished file is in the folder";
    if (fs::exists("/usr/bin/ffprobe")) {
        const double seconds =
            FfprobeDuration(dialog_->DownloadedFiles().front(), work_->path() / "ffprobe.txt");
        EXPECT_NEAR(seconds, 6.0, 1.5) << kvtest::ReadFile(work_->path() / "ffprobe.txt");
    }

    // A long download stopped half way leaves nothing in its folder.
    ASSERT_NO_FATAL_FAILURE(StartDownload(record.startTime, record.endTime, "cancelled"));
    ASSERT_TRUE(WaitFor([&] { return dialog_->DownloadBar()->value() > 0 || !downloaded.isEmpty(); }));
    dialog_->OnStopDownload();
    ASSERT_TRUE(WaitFor([&] { return !downloaded.isEmpty(); }));
    EXPECT_FALSE(downloaded.takeFirst().front().toBool());
    EXPECT_TRUE(fs::is_empty(folder_)) << dialog_->StatusText().toStdString();

    // The device dropped during playback: the playback ends with a message, the dialog stays.
    const quint64 replay = dialog_->Picture()->PaintedFrames();
    dialog_->PlayRow(0);
    ASSERT_TRUE(WaitFor([&] { return dialog_->Picture()->PaintedFrames() > replay + 10; }));
    QSignalSpy ended(dialog_.data(), &CPlayBackDialog::playEnded);
    ASSERT_EQ(kvtest::RunToFile(
                  {(kvtest::BinDir() / "devsimctl").string(), "--control", control_, "drop", f.device},
                  work_->path() / "drop.txt"),
              0)
        << kvtest::ReadFile(work_->path() / "drop.txt");
    ASSERT_TRUE(WaitFor([&] { return !ended.isEmpty(); }, 30000));
    EXPECT_FALSE(dialog_->Playing());
    // Far from the record's end: not its end, whatever the engine's position says.
    EXPECT_EQ(dialog_->StatusText(), Tr("the device stopped sending the recording"));

    // The device is back: the next search and playback work at the first try, on a new login.
    ASSERT_NO_FATAL_FAILURE(Search());
    EXPECT_EQ(dialog_->Rows().size(), f.recordings) << dialog_->StatusText().toStdString();
    const quint64 again = dialog_->Picture()->PaintedFrames();
    dialog_->PlayRow(0);
    EXPECT_TRUE(WaitFor([&] { return dialog_->Picture()->PaintedFrames() > again + 10; }))
        << dialog_->StatusText().toStdString();
}

// Play after a change of speed plays at the normal speed on every family: after a pause where
// the family pauses, and straight from the changed speed. After each press the status names
// the speed the device plays the recording at.
TEST_P(PlaybackDialogTest, PlayAfterAChangeOfSpeedPlaysAtTheNormalSpeed) {
    const Family& f = GetParam();
    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_FALSE(dialog_->Rows().empty()) << dialog_->StatusText().toStdString();
    QSignalSpy started(dialog_.data(), &CPlayBackDialog::playStarted);
    dialog_->PlayRow(0);
    ASSERT_TRUE(WaitFor([&] { return !started.isEmpty(); }));
    ASSERT_TRUE(started.front().front().toBool()) << dialog_->StatusText().toStdString();

    QSignalSpy told(dialog_.data(), &CPlayBackDialog::speedShown);
    const auto press = [&](void (CPlayBackDialog::*button)()) {
        const auto before = told.size();
        (dialog_.data()->*button)();
        return WaitFor([&] { return told.size() > before; });
    };
    const auto playing = [](int level) {
        return level == 0 ? Tr("playing") : Tr("playing") + " " + QString::fromStdString(SpeedLabel(level));
    };
    // Each press of these is sent: from the normal step, the dialog's ends are three presses
    // faster and five slower.
    const struct {
        const char* what;
        std::vector<bool> faster;
    } changes[] = {
        {"fast", {true}},
        {"fast three times", {true, true, true}},
        {"slow twice", {false, false}},
        {"slow past the slowest", {false, false, false, false, false}},
        {"fast, then slow", {true, false}},
    };
    for (const bool pause : {true, false}) {
        if (pause && !f.pausesAndSeeks) continue;
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(c.what) + (pause ? ", pause, play" : ", play"));
            for (const bool faster : c.faster) {
                ASSERT_TRUE(press(faster ? &CPlayBackDialog::OnFast : &CPlayBackDialog::OnSlow));
                const int level = DeviceSpeedLevel();
                EXPECT_EQ(told.back().front().toInt(), level);
                EXPECT_EQ(dialog_->StatusText().toStdString(), playing(level).toStdString());
            }
            if (pause) {
                dialog_->OnPause();
                ASSERT_TRUE(dialog_->Paused());
                EXPECT_EQ(dialog_->StatusText().toStdString(), Tr("paused").toStdString());
            }
            ASSERT_TRUE(press(&CPlayBackDialog::OnPlay));
            EXPECT_FALSE(dialog_->Paused());
            EXPECT_EQ(DeviceSpeedLevel(), 0) << "plays at the normal speed";
            EXPECT_EQ(told.back().front().toInt(), 0);
            EXPECT_EQ(dialog_->StatusText().toStdString(), Tr("playing").toStdString());
        }
    }
    EXPECT_TRUE(dialog_->Playing()) << dialog_->StatusText().toStdString();
}

// A device that sits on the questions of a search is told as not answering, whether the
// family's library asks it at the login or within the search; once it answers again, the
// search finds its recordings.
TEST_P(PlaybackDialogTest, ADeviceThatDoesNotAnswerTheSearchIsToldSo) {
    const Family& f = GetParam();
    ASSERT_EQ(Ctl({"stall", f.device, "6000"}), 0);
    ASSERT_NO_FATAL_FAILURE(Search());
    EXPECT_EQ(dialog_->StatusText().toStdString(), Tr("the device does not answer").toStdString());
    EXPECT_TRUE(dialog_->Rows().empty());
    ASSERT_TRUE(SearchUntilFound()) << dialog_->StatusText().toStdString();
}

// A device that refuses or sits on the login ends the search with a message within the
// libraries' reply time, and the dialog searches again once the device answers.
using PlaybackDialogFaultTest = PlaybackDialogTest;

TEST_P(PlaybackDialogFaultTest, ARefusingOrSilentDeviceEndsTheSearchWithAMessage) {
    const Family& f = GetParam();
    // Nothing plays yet: a picture cannot be taken, and the operator is told.
    dialog_->OnCapture();
    EXPECT_EQ(dialog_->StatusText(), Tr("play a recording first"));

    ASSERT_EQ(Ctl({"refuse", f.device, "on"}), 0);
    ASSERT_NO_FATAL_FAILURE(Search());
    EXPECT_EQ(dialog_->StatusText(), Tr("login failed"));
    EXPECT_TRUE(dialog_->Rows().empty());
    ASSERT_EQ(Ctl({"refuse", f.device, "off"}), 0);

    // The device sits on every question for longer than the libraries wait.
    ASSERT_EQ(Ctl({"stall", f.device, "6000"}), 0);
    ASSERT_NO_FATAL_FAILURE(Search());
    EXPECT_EQ(dialog_->StatusText(), Tr("the device does not answer")) << "not a refused login";
    EXPECT_TRUE(dialog_->Rows().empty()) << dialog_->StatusText().toStdString();
    EXPECT_TRUE(dialog_->findChild<QPushButton*>("ctl1092")->isEnabled()) << "the search can be asked again";

    // Closed while its search waits on the silent device: the answer that comes later finds no
    // dialog and is dropped.
    ASSERT_EQ(Ctl({"stall", f.device, "6000"}), 0);
    dialog_->OnQuery();
    ASSERT_TRUE(dialog_->Searching());
    dialog_->close();  // deletes itself
    ASSERT_TRUE(WaitFor([&] { return dialog_.isNull(); }));
    ASSERT_TRUE(WaitFor([&] { return kv::remote::RemotePlaySession::Running() == 0; }, 30000));
    QCoreApplication::processEvents();
    PlaybackDialogHost again;
    again.devices = &list_;
    dialog_ = new CPlayBackDialog(std::move(again));
    dialog_->show();
    ChooseChannelAndSpan();

    // Once it answers again, a dialog finds the recordings.
    ASSERT_TRUE(SearchUntilFound()) << dialog_->StatusText().toStdString();

    // A dialog over no device says so.
    CDeviceList none;
    PlaybackDialogHost host;
    host.devices = &none;
    CPlayBackDialog empty(std::move(host));
    empty.OnQuery();
    EXPECT_EQ(empty.StatusText(), Tr("Equipment is invalid!"));
    empty.OnDownload();
    EXPECT_EQ(empty.StatusText(), Tr("Equipment is invalid!"));
    EXPECT_FALSE(empty.Downloading());
}

// A download whose device drops half way ends as failed: its bar leaves the percentage it had
// reached and says so, the status line tells why, no file is left, and the next one starts
// from nothing with its percentage.
TEST_P(PlaybackDialogFaultTest, ADownloadCutOffHalfWayShowsTheFailureOnItsBar) {
    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_FALSE(dialog_->Rows().empty()) << dialog_->StatusText().toStdString();
    const _stRemoteFileInfo record = dialog_->Rows().front().record;
    QSignalSpy downloaded(dialog_.data(), &CPlayBackDialog::downloadEnded);
    ASSERT_NO_FATAL_FAILURE(StartDownload(record.startTime, record.endTime, "dropped"));
    ASSERT_TRUE(WaitFor([&] { return dialog_->DownloadBar()->value() > 0 || !downloaded.isEmpty(); }, 30000));
    ASSERT_TRUE(downloaded.isEmpty()) << "the whole recording came before the drop";
    ASSERT_EQ(Ctl({"drop", GetParam().device}), 0);
    ASSERT_TRUE(WaitFor([&] { return !downloaded.isEmpty(); }, 60000));
    EXPECT_FALSE(downloaded.takeFirst().front().toBool());
    const QProgressBar* bar = dialog_->DownloadBar();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(bar->text().startsWith(Tr("download failed:"))) << bar->text().toStdString();
    EXPECT_EQ(bar->text().toStdString(), dialog_->StatusText().toStdString());
    EXPECT_NE(dialog_->StatusText(), Tr("download failed:") + " ") << "the reason is told";
    EXPECT_TRUE(fs::is_empty(folder_));

    // The device is back: a new download shows its percentage again.
    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_NO_FATAL_FAILURE(StartDownload(record.startTime, record.endTime, "again"));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->text().toStdString(), "0%");
    dialog_->OnStopDownload();
    ASSERT_TRUE(WaitFor([&] { return !downloaded.isEmpty(); }));
}

// Two devices in the dialog: the rows belong to the device they were found on, so changing the
// device empties them, pictures and downloads are named and filed by their device, a second
// download of the same span keeps the first file, and closing during a download asks first.
using PlaybackDialogTwoDevicesTest = PlaybackDialogTest;

TEST_P(PlaybackDialogTwoDevicesTest, RowsCapturesAndDownloadsBelongToTheirDevice) {
    const auto& xm = devices_.at("xm-ipc");
    std::unique_ptr<CDevice> second = kv::DeviceFactory::Instance().CreateDevice(5);
    second->SetDeviceId(8);
    second->Stored().SetName("xm-ipc");
    second->Stored().SetAddress(xm.address.c_str());
    second->Stored().SetControlPort(static_cast<std::uint16_t>(xm.controlPort));
    second->Stored().SetMediaPort(static_cast<std::uint16_t>(xm.mediaPort));
    second->Stored().SetUserName("admin");
    second->Stored().SetPassword("");
    second->Stored().SetChannelCount(1);
    list_.AddDevice(second);
    dialog_->close();
    delete dialog_.data();
    std::vector<int> snapDevices;
    int asked = 0;
    bool allowClose = false;
    PlaybackDialogHost host;
    host.devices = &list_;
    host.snapPath = [this, &snapDevices](int id) -> std::optional<std::string> {
        snapDevices.push_back(id);
        fs::create_directories(work_->path() / "snap");
        return (work_->path() / "snap" / (std::to_string(id) + ".BMP")).string();
    };
    host.chooseFolder = [this](const QString&) { return QString::fromStdString(folder_.string()); };
    host.confirmCloseDuringDownload = [&] {
        ++asked;
        return allowClose;
    };
    host.timing.searchQuiet = std::chrono::milliseconds(600);
    dialog_ = new CPlayBackDialog(std::move(host));
    dialog_->show();
    ASSERT_EQ(dialog_->DeviceCombo()->count(), 2);
    ASSERT_EQ(dialog_->DeviceCombo()->itemData(0).toInt(), 7);

    ASSERT_NO_FATAL_FAILURE(Search());
    ASSERT_EQ(dialog_->Rows().size(), GetParam().recordings) << dialog_->StatusText().toStdString();
    EXPECT_EQ(dialog_->RowsDeviceId(), 7);
    dialog_->PlayRow(0);
    ASSERT_TRUE(WaitFor([&] { return dialog_->Picture()->PaintedFrames() >= 3; }))
        << dialog_->StatusText().toStdString();

    // The other device: its rows are not the first device's.
    dialog_->DeviceCombo()->setCurrentIndex(1);
    EXPECT_TRUE(dialog_->Rows().empty()) << "the first device's rows are still listed";
    EXPECT_EQ(dialog_->RecordList()->topLevelItemCount(), 0);
    // The playback of the first device goes on, and its picture is filed by that device.
    QSignalSpy captured(dialog_.data(), &CPlayBackDialog::captureTaken);
    dialog_->OnCapture();
    ASSERT_TRUE(captured.wait(10000));
    EXPECT_TRUE(captured.front().front().toBool()) << dialog_->StatusText().toStdString();
    EXPECT_EQ(snapDevices, std::vector<int>{7});
    dialog_->OnStop();

    // A download of the shown device's span is that device's, named by it; the same span again
    // keeps the first file.
    QSignalSpy downloaded(dialog_.data(), &CPlayBackDialog::downloadEnded);
    const auto xmStart = static_cast<std::int64_t>(started_) - 4000;
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        dialog_->RecordList()->clearSelection();
        dialog_->BeginEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(xmStart + 60));
        dialog_->EndEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(xmStart + 64));
        folder_ = work_->path() / "same";
        fs::create_directories(folder_);
        dialog_->OnDownload();
        ASSERT_TRUE(dialog_->Downloading()) << dialog_->StatusText().toStdString();
        ASSERT_TRUE(WaitFor([&] { return !downloaded.isEmpty(); }, 60000));
        ASSERT_TRUE(downloaded.takeFirst().front().toBool()) << dialog_->StatusText().toStdString();
        ASSERT_EQ(dialog_->DownloadedFiles().size(), 1u);
        files.push_back(dialog_->DownloadedFiles().front());
    }
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0], files[1]);
    for (const auto& f : files) {
        EXPECT_EQ(fs::path(f).filename().string().rfind("xm-ipc_", 0), 0u) << f;
        EXPECT_TRUE(fs::exists(f)) << f;
    }

    // Closing while a download runs asks; "no" keeps the dialog and the download.
    folder_ = work_->path() / "long";
    fs::create_directories(folder_);
    dialog_->BeginEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(xmStart));
    dialog_->EndEdit()->setDateTime(QDateTime::fromSecsSinceEpoch(xmStart + 600));
    dialog_->OnDownload();
    ASSERT_TRUE(dialog_->Downloading());
    dialog_->close();
    EXPECT_EQ(asked, 1);
    ASSERT_FALSE(dialog_.isNull());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(dialog_->Downloading());
    allowClose = true;
    dialog_->close();
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(WaitFor([&] { return dialog_.isNull(); }));
    ASSERT_TRUE(WaitFor([&] { return kv::remote::RemotePlaySession::Running() == 0; }, 30000));
}

INSTANTIATE_TEST_SUITE_P(Hik, PlaybackDialogTwoDevicesTest,
                         ::testing::Values(Family{"hik-nvr", 6, "12345", 4, 1, 2, true}),
                         [](const auto&) { return std::string("hik_nvr"); });

INSTANTIATE_TEST_SUITE_P(Hik, PlaybackDialogFaultTest,
                         ::testing::Values(Family{"hik-nvr", 6, "12345", 4, 1, 2, true}),
                         [](const auto&) { return std::string("hik_nvr"); });

// What the dialog's buttons refuse, in the message box and its words, the play controls' tips
// and the record list's pop-up menu; no device answers (none is asked).
TEST(PlaybackDialogWordsTest, RefusalsTipsAndTheListMenu) {
    kv::RegisterAllFamilies();
    CDeviceList devices;
    std::unique_ptr<CDevice> device = kv::DeviceFactory::Instance().CreateDevice(5);
    ASSERT_TRUE(device);
    device->SetDeviceId(9);
    device->Stored().SetName("Gate");
    device->Stored().SetAddress("127.0.0.1");
    device->Stored().SetChannelCount(2);
    CDeviceList none;
    std::vector<QString> boxes;
    auto make = [&boxes](CDeviceList& list) {
        PlaybackDialogHost host;
        host.devices = &list;
        host.showMessage = [&boxes](const QString& text) { boxes.push_back(text); };
        host.chooseFolder = [](const QString&) { return QString("/nowhere"); };
        return std::make_unique<CPlayBackDialog>(std::move(host));
    };
    devices.AddDevice(device);
    auto empty = make(none);
    auto one = make(devices);
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char* what;
        std::function<void()> press;
        const char* box;
    } refusals[] = {
        {"search without a device", [&] { empty->OnQuery(); }, "Equipment is invalid!"},
        {"download without a device", [&] { empty->OnDownload(); }, "Equipment is invalid!"},
        {"search ending before it begins",
         [&] {
             one->BeginEdit()->setDateTime(now);
             one->EndEdit()->setDateTime(now.addSecs(-1));
             one->OnQuery();
         },
         "Begin time cannot be later than end time!"},
    };
    for (const auto& r : refusals) {
        boxes.clear();
        r.press();
        EXPECT_EQ(boxes, std::vector<QString>{Tr(r.box)}) << r.what;
    }
    EXPECT_FALSE(empty->Downloading());
    EXPECT_FALSE(one->Searching());

    const std::pair<const char*, const char*> tips[] = {{"ctl1274", "Play"}, {"ctl1271", "pause"},
                                                        {"ctl1272", "Stop"}, {"ctl1275", "fast"},
                                                        {"ctl1277", "slow"}, {"ctl1273", "capture"}};
    for (const auto& [name, tip] : tips) {
        auto* button = one->findChild<QPushButton*>(name);
        ASSERT_TRUE(button) << name;
        EXPECT_EQ(button->toolTip(), Tr(tip)) << name;
    }
    // The download bar's scale ends in the static "100%" at its right, whatever the bar shows.
    auto* scaleEnd = one->findChild<QLabel*>("ctl1337");
    ASSERT_TRUE(scaleEnd);
    EXPECT_EQ(scaleEnd->text(), "100%");
    auto* downloadBar = one->findChild<QWidget*>("ctl1278");
    ASSERT_TRUE(downloadBar);
    QWidget* client = scaleEnd->parentWidget();
    ASSERT_TRUE(client->layout());
    client->resize(client->sizeHint().expandedTo(QSize(900, 600)));
    client->layout()->activate();
    const QRect bar = downloadBar->geometry();
    const QRect end = scaleEnd->geometry();
    EXPECT_TRUE(end.top() <= bar.bottom() && end.bottom() >= bar.top()) << "on the bar's row";
    EXPECT_GT(end.left(), bar.right());

    // "全选" ticks every row, "取消" clears them.
    QTreeWidget* list = one->RecordList();
    for (int i = 0; i < 3; ++i)
        new QTreeWidgetItem(list, {QString::number(i)});
    one->OnSelectAll();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->topLevelItem(i)->checkState(0), Qt::Checked) << i;
    one->OnUnselectAll();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->topLevelItem(i)->checkState(0), Qt::Unchecked) << i;
}

const Family kFamilies[] = {
    {"kly-dvr", 1, "1234", 4, 0, 2, true},       {"xm-ipc", 5, "", 1, 0, 1, true},
    {"hik-nvr", 6, "12345", 4, 1, 2, true},      {"i8-nvr", 3, "888888", 4, 0, 1, true},
    {"langchi-dvs", 2, "admin", 4, 0, 1, false},  // its library neither pauses nor seeks
};

INSTANTIATE_TEST_SUITE_P(Families, PlaybackDialogTest, ::testing::ValuesIn(kFamilies), [](const auto& info) {
    std::string n = info.param.device;
    for (char& c : n)
        if (c == '-') c = '_';
    return n;
});

}  // namespace
