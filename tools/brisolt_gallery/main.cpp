// Shows every control of the Brisolt library in each of its states on one sheet, and on a
// second page the main program's toolkit with a 4 x 4 grid of live video cells.
//
//   brisolt_gallery                 opens the sheet
//   brisolt_gallery --page toolkit  opens the toolkit's page
//   ... --shot FILE                 draws the page into FILE (PNG) and ends; on a real X
//                                   server (tools/brisolt_gallery/shot.sh) the picture is taken
//                                   from the screen
//   ... --again FILE                a second picture half a second after the first (the
//                                   video cells have moved on)
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "GalleryArt.h"
#include "GallerySheet.h"
#include "ToolkitPage.h"

int main(int argc, char** argv) {
    // The sample pictures live in a program folder of the gallery's own; the skin comes from
    // next to the executable.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    setenv("KELVANE_HOME", home.path().toUtf8().constData(), 1);
    QApplication app(argc, argv);
    QString shot, again, page;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--shot" && i + 1 < args.size()) {
            shot = args[++i];
        } else if (args[i] == "--again" && i + 1 < args.size()) {
            again = args[++i];
        } else if (args[i] == "--page" && i + 1 < args.size() && args[i + 1] == "toolkit") {
            page = args[++i];
        } else {
            std::fprintf(stderr, "usage: brisolt_gallery [--page toolkit] [--shot FILE [--again FILE]]\n");
            return 2;
        }
    }
    if (!gallery::DrawArt(home.path())) {
        std::fprintf(stderr, "brisolt_gallery: cannot draw the sample pictures\n");
        return 1;
    }
    gallery::ToolkitPage* toolkit = nullptr;
    std::unique_ptr<QWidget> sheet;
    if (page.isEmpty()) {
        sheet.reset(gallery::BuildSheet());
    } else {
        toolkit = new gallery::ToolkitPage(QCoreApplication::applicationDirPath() + "/clips/cif.h264");
        sheet.reset(toolkit);
    }
    sheet->move(0, 0);
    sheet->show();
    if (toolkit)
        toolkit->ShowStates();
    else
        gallery::ShowStates(sheet.get());
    if (shot.isEmpty()) return app.exec();

    // Let the window system map and paint the page (and the cells play), then take the picture.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        app.processEvents(QEventLoop::AllEvents, 50);
        const bool exposed = sheet->windowHandle() && sheet->windowHandle()->isExposed();
        if (exposed && waited.elapsed() > 200 && (!toolkit || toolkit->AllCellsPlaying())) break;
    }
    const auto take = [&](const QString& file) {
        sheet->repaint();
        app.processEvents();
        const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
        const QPixmap picture = onScreen ? sheet->screen()->grabWindow(sheet->winId()) : sheet->grab();
        if (picture.isNull() || !picture.save(file, "PNG")) {
            std::fprintf(stderr, "brisolt_gallery: cannot write %s\n", qPrintable(file));
            return false;
        }
        return true;
    };
    if (!take(shot)) return 1;
    if (again.isEmpty()) return 0;
    waited.restart();
    while (waited.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 20);
    return take(again) ? 0 : 1;
}
