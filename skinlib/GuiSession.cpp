/*
 * Guards widget creation: EnsureGuiThread creates a QApplication for callers that have none and
 * refuses other threads, and RaiseTopLevel skips raising under the headless platforms.
 */
#include "skinlib/GuiSession.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include "platform/Log.h"

namespace brisolt {

bool EnsureGuiThread(const char* what) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // A plain QCoreApplication cannot host widgets, so it is refused as well.
        if (QThread::currentThread() == app->thread() && qobject_cast<QApplication*>(app)) return true;
        kv::LogLine("%s refused: windows are made only on the program's GUI thread", what);
        return false;
    }
    // Kept for the rest of the process, like the library's other process-wide windows.
    static int argc = 1;
    // QApplication keeps references to argc and argv, so they must outlive it.
    static char name[] = "Brisolt";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return true;
}

bool HeadlessPlatform() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void RaiseTopLevel(QWidget* window) {
    if (window && !HeadlessPlatform()) window->raise();
}

}  // namespace brisolt
