// Shows every control of the Brisolt library in each of its states on one sheet.
//
//   brisolt_gallery                 opens the sheet
//   brisolt_gallery --shot FILE     draws the sheet into FILE (PNG) and ends; on a real X
//                                   server (tools/brisolt_gallery/shot.sh) the picture is taken
//                                   from the screen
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

int main(int argc, char** argv) {
    // The sample pictures live in a program folder of the gallery's own; the skin comes from
    // next to the executable.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    setenv("KELVANE_HOME", home.path().toUtf8().constData(), 1);
    QApplication app(argc, argv);
    QString shot;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--shot" && i + 1 < args.size()) {
            shot = args[++i];
        } else {
            std::fprintf(stderr, "usage: brisolt_gallery [--shot FILE]\n");
            return 2;
        }
    }
    if (!gallery::DrawArt(home.path())) {
        std::fprintf(stderr, "brisolt_gallery: cannot draw the sample pictures\n");
        return 1;
    }
    std::unique_ptr<QWidget> sheet(gallery::BuildSheet());
    sheet->move(0, 0);
    sheet->show();
    gallery::ShowStates(sheet.get());
    if (shot.isEmpty()) return app.exec();

    // Let the window system map and paint the sheet, then take the picture.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 400) {
        app.processEvents(QEventLoop::AllEvents, 50);
        if (sheet->windowHandle() && sheet->windowHandle()->isExposed() && waited.elapsed() > 200) break;
    }
    sheet->repaint();
    app.processEvents();
    const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
    const QPixmap picture = onScreen ? sheet->screen()->grabWindow(sheet->winId()) : sheet->grab();
    if (picture.isNull() || !picture.save(shot, "PNG")) {
        std::fprintf(stderr, "brisolt_gallery: cannot write %s\n", qPrintable(shot));
        return 1;
    }
    return 0;
}
