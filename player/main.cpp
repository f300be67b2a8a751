// The playback program. Optional arguments: the full path of a recording to open, and
// "--at SECONDS" (since 1970), the moment it plays from (the event list's alarm rows).
#include <QApplication>
#include <QStringList>
#include <algorithm>

#include "player/CKLYPlayerApp.h"
#include "program/ShutdownWatchdog.h"
#include "program/crash/CrashReporter.h"

int main(int argc, char** argv) {
    kv::InstallCrashReporter(kv::DefaultCrashReporterConfig(CKLYPlayerApp::kProgramName));
    kv::ShutdownWatchdog watchdog;
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(CKLYPlayerApp::kProgramName);
    std::string startFile;
    std::int64_t startMoment = 0;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--at") && i + 1 < args.size()) {
            startMoment = std::max<qlonglong>(0, args[++i].toLongLong());
        } else if (!args[i].startsWith('-') && startFile.empty()) {
            startFile = args[i].toStdString();
        }
    }
    CKLYPlayerApp app(watchdog, startFile, startMoment);
    return app.Run();
}
