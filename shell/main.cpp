// The monitoring program.
#include <QApplication>

#include "deviceconfig/CMyExplorer.h"
#include "shell/COrvikApp.h"
#include "program/ShutdownWatchdog.h"
#include "program/crash/CrashReporter.h"

int main(int argc, char** argv) {
    kv::InstallCrashReporter(kv::DefaultCrashReporterConfig(COrvikApp::kProgramName));
    // Outlives everything else in main, so a shut-down stuck in a destructor is still ended.
    kv::ShutdownWatchdog watchdog;
    // The device web page's browser shares the program's OpenGL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(COrvikApp::kProgramName);
    COrvikApp app(watchdog);
    app.SetDeviceWebPageOpener(
        [](QWidget* parent, const kv::DeviceWebRequest& request) { CMyExplorer::Open(parent, request); });
    return app.Run();
}
