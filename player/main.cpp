// The playback program. One optional argument: the full path of a recording to open.
#include <QApplication>
#include <QStringList>

#include "player/CKLYPlayerApp.h"
#include "shell/ShutdownWatchdog.h"
#include "shell/crash/CrashReporter.h"

int main(int argc, char** argv) {
    kv::InstallCrashReporter(kv::DefaultCrashReporterConfig(CKLYPlayerApp::kProgramName));
    kv::ShutdownWatchdog watchdog;
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(CKLYPlayerApp::kProgramName);
    std::string startFile;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (!args[i].startsWith('-')) {
            startFile = args[i].toStdString();
            break;
        }
    }
    CKLYPlayerApp app(watchdog, startFile);
    return app.Run();
}
