#include "platform/GuiDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace kv {

void PostToGui(std::function<void()> fn) {
    if (!fn) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        app, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void PostToGui(QObject* context, std::function<void()> fn) {
    if (!fn || !context) return;
    if (!QCoreApplication::instance()) {
        fn();
        return;
    }
    // The queued call belongs to the context: Qt drops it when the context dies first.
    QMetaObject::invokeMethod(
        context, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void RunOnGui(QObject* context, std::function<void()> fn) {
    if (!fn || !context) return;
    if (OnGuiThread()) {
        fn();
        return;
    }
    PostToGui(context, std::move(fn));
}

bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application every thread may act for the (absent) GUI.
    return !app || QThread::currentThread() == app->thread();
}

}  // namespace kv
