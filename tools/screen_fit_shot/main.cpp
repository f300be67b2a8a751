// The "front set" window (on its tallest page) and the remote playback dialog, opened over a
// window covering the screen as the program opens them, saved as pictures of the whole screen:
//
//   screen_fit_shot <folder>   saves frontset_<W>x<H>.png and playback_<W>x<H>.png
//
// tools/screen_fit_shot/shot.sh runs it on Xvfb at 1280x800, 1366x768 and 1920x1080.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <cstdio>

#include "deviceconfig/CFrontSetDialog.h"
#include "shell/playback/CPlayBackDialog.h"
#include "tools/config_pages_shot/SampleParamDevice.h"

namespace {

// Runs the event loop until done() or five seconds, then a few rounds for painting.
bool Until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QElapsedTimer paint;
    paint.start();
    while (paint.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void Save(const QString& folder, const char* what) {
    const QSize size = QApplication::primaryScreen()->geometry().size();
    const QString name = QStringLiteral("%1/%2_%3x%4.png")
                             .arg(folder, QString::fromLatin1(what))
                             .arg(size.width())
                             .arg(size.height());
    QApplication::primaryScreen()->grabWindow(0).save(name);
    std::printf("%s\n", name.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen_fit_shot <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QWidget view;
    view.setStyleSheet(QStringLiteral("background: rgb(40, 40, 40);"));
    view.setGeometry(QApplication::primaryScreen()->geometry());
    view.show();

    auto* frontSet = new kv::cfg::CFrontSetDialog;
    frontSet->setParent(&view, frontSet->windowFlags() | Qt::Tool);
    int shown = -1;
    QObject::connect(frontSet, &kv::cfg::CFrontSetDialog::pageShown, [&](int id) { shown = id; });
    frontSet->move(view.mapToGlobal(view.rect().center()) - frontSet->rect().center());
    frontSet->show();
    frontSet->Open(std::make_shared<kvtools::SampleParamDevice>(), 0, 1);
    if (!Until([&] { return shown == 4; })) return 1;
    frontSet->ChooseItem(frontSet->FindItem(QStringLiteral("network parameters")));
    Until([&] { return shown == 5; });
    Save(folder, "frontset");
    frontSet->hide();

    auto* playback = new CPlayBackDialog(PlaybackDialogHost{}, &view);
    playback->show();
    Until([] { return true; });
    Save(folder, "playback");
    delete playback;
    delete frontSet;
    return 0;
}
