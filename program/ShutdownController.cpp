/*
 * Bridges ShutdownSignals to the Qt event loop. A socket notifier on the pipe's read end turns
 * queued signal numbers into shutdownSignal emissions on the GUI thread, while Begin arms the
 * watchdog once, whatever called it.
 */
#include "program/ShutdownController.h"

#include <QSocketNotifier>

#include "program/DebugLog.h"

namespace kv {

ShutdownController::ShutdownController(ShutdownWatchdog& watchdog, QObject* parent)
    : QObject(parent), watchdog_(watchdog) {}

ShutdownController::~ShutdownController() {
    // The notifier goes first, so it is not left watching a descriptor that Uninstall closes.
    notifier_.reset();
    signals_.Uninstall();
}

bool ShutdownController::InstallSignalHandlers() {
    if (!signals_.Install()) return false;
    notifier_ = std::make_unique<QSocketNotifier>(signals_.ReadFd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { OnSignalReadable(); });
    return true;
}

void ShutdownController::OnSignalReadable() {
    // Drains every pending byte, because one readable notification can stand for several signals;
    // the loop ends when TakeSignal returns 0.
    while (const int sig = signals_.TakeSignal()) {
        WriteLog("signal %d received: shutting down\n", sig);
        emit shutdownSignal(sig);
    }
}

void ShutdownController::Begin(const char* reason) {
    // A second reason is only logged: the watchdog keeps its first deadline.
    if (shuttingDown_) {
        WriteLog("shut-down already running (%s)\n", reason);
        return;
    }
    shuttingDown_ = true;
    const auto period = ShutdownWatchdogPeriod();
    WriteLog("shut-down begins (%s), watchdog %lld ms\n", reason, static_cast<long long>(period.count()));
    watchdog_.Arm(period);
}

}  // namespace kv
