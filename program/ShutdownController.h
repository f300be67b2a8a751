#pragma once
// The programs' side of ending: turns SIGTERM, SIGINT and SIGHUP into a queued request on the
// GUI thread and arms the shut-down watchdog when the shut-down begins, whatever started it.
#include <QObject>
#include <memory>

#include "program/ShutdownSignals.h"
#include "program/ShutdownWatchdog.h"

class QSocketNotifier;

namespace kv {

class ShutdownController : public QObject {
    Q_OBJECT
public:
    explicit ShutdownController(ShutdownWatchdog& watchdog, QObject* parent = nullptr);
    ~ShutdownController() override;

    // Watches the three signals from the event loop; false when they cannot be caught.
    bool InstallSignalHandlers();
    // Marks the shut-down as begun and arms the watchdog; later calls only log.
    void Begin(const char* reason);
    bool ShuttingDown() const { return shuttingDown_; }

signals:
    // A shut-down signal arrived; the program closes without asking anything.
    void shutdownSignal(int signalNumber);

private:
    void OnSignalReadable();

    ShutdownWatchdog& watchdog_;
    ShutdownSignals signals_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool shuttingDown_ = false;
};

}  // namespace kv
