// player_shot: Player's main window with 16 windows playing recordings of one device, the
// search panel showing the day's recordings, the clip export dialog over a cut, and the about
// box. Writes player-default.png (the window at its own size), player-calendar.png (its
// calendar, twice as large), player-16.png, player-cut.png, player-clip.png and player-about.png into the
// folder given (shot.sh runs it on Xvfb).
//
//   player_shot OUTDIR
#include <QApplication>
#include <QCalendarWidget>
#include <QPixmap>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "PlayerRecordings.h"
#include "player/CAboutDlg.h"
#include "player/CCutSettingDlg.h"
#include "player/CKLYPlayerDlg.h"
#include "player/CSearchTimeLine.h"
#include "player/PlayerCore.h"
#include "uikit/CVideoStatic.h"

namespace {

// Runs the event loop until `done` holds or `ms` pass; whether it held.
template <typename F>
bool WaitFor(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: player_shot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "player_shot_home";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "D");

    const QDate today = QDate::currentDate();
    const std::int64_t start =
        kv::player::LocalDayStart(today.year(), today.month(), today.day()) + 10 * 3600;
    PlayerSources sources;
    sources.drives.Map('D', (home / "D").string(), true);
    CRecordDatabase index;
    index.Open((home / "Orvik.db").string());
    index.CreateTable();
    kvtest::WriteSixteenChannels(sources.drives, index, start, 120);
    index.WaitIdle(std::chrono::seconds(10));
    sources.index = &index;
    sources.folder = home.string() + "/";

    CKLYPlayerDlg dlg({}, nullptr, sources);
    dlg.show();  // at its own size first: the search panel as it first shows
    WaitFor([&] { return dlg.DayMask() != 0; }, 20000);
    WaitFor([] { return false; }, 300);
    dlg.grab().save(out + "/player-default.png");
    if (auto* calendar = dlg.findChild<QCalendarWidget*>("calendar")) {
        const QPixmap picture = calendar->grab();
        picture.scaled(picture.size() * 2).save(out + "/player-calendar.png");  // twice as large, to read
    }
    dlg.resize(1600, 1000);
    WaitFor([] { return false; }, 300);
    bool searched = false;
    QObject::connect(&dlg, &CKLYPlayerDlg::searchDone, [&] { searched = true; });
    dlg.Search(today.year(), today.month(), today.day(), false);
    WaitFor([&] { return searched; }, 20000);
    dlg.TimeLine()->SetZoom(8);  // one hour
    dlg.PlayAtTime(start + 30);
    const bool painted = WaitFor(
        [&] {
            for (int w = 0; w < 16; ++w)
                if (dlg.Cell(w)->PaintedFrames() < 10) return false;
            return true;
        },
        20000);
    WaitFor([] { return false; }, 1200);  // one timer tick moves the cursor with playback
    dlg.grab().save(out + "/player-16.png");

    dlg.TimeLine()->SetCutMode(true);
    dlg.TimeLine()->SetCut(start + 20, start + 50);
    CCutSettingDlg clip(dlg.WindowCount(), dlg.TimeLine()->CutStart(), dlg.TimeLine()->CutEnd(),
                        sources.folder + "config.ini", {}, &dlg);
    for (int w = 0; w < 4; ++w)
        clip.SetTicked(w, true);
    clip.SetFolder(sources.folder + "clips/");
    clip.show();
    WaitFor([] { return false; }, 300);
    dlg.grab().save(out + "/player-cut.png");
    clip.grab().save(out + "/player-clip.png");
    std::printf("16 windows painted: %s\n", painted ? "yes" : "no");
    clip.close();
    dlg.ShowAbout();
    WaitFor([] { return false; }, 300);
    if (auto* about = dlg.findChild<kv::player::CAboutDlg*>("CAboutDlg")) {
        about->grab().save(out + "/player-about.png");
        about->close();
    }
    dlg.close();
    std::filesystem::remove_all(home);
    return painted ? 0 : 1;
}
