// The monitoring program.
#include <QApplication>

#include "shell/COrvikApp.h"
#include "shell/ShutdownWatchdog.h"
#include "shell/crash/CrashReporter.h"

int main(int argc, char** argv) {
    kv::InstallCrashReporter(kv::DefaultCrashReporterConfig(COrvikApp::kProgramName));
    // Outlives everything else in main, so a shut-down stuck in a destructor is still ended.
    kv::ShutdownWatchdog watchdog;
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(COrvikApp::kProgramName);
    COrvikApp app(watchdog);
    return app.Run();
}
