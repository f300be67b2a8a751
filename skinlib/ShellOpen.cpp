/*
 * Opens links and shows files through the desktop. A link must pass SafeLinkUrl, so only web
 * addresses with a host and existing absolute folders reach the desktop services. To show a file,
 * the FileManager1 D-Bus service is asked to select it, and when that fails the file's folder is
 * opened instead. RevealFile does this asynchronously with the fallback on the GUI thread, while
 * RevealFileAndWait returns the outcome. Two globals, set only by tests, replace both steps.
 */
#include "skinlib/ShellOpen.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <future>
#include <memory>

#include "platform/GuiDispatcher.h"
#include "platform/Log.h"

namespace brisolt {

namespace {

// Empty unless a test sets them; when set, they replace QDesktopServices and the D-Bus call.
std::function<bool(const QUrl&)> gOpen;
std::function<bool(const QString&)> gReveal;

bool DesktopOpen(const QUrl& url) {
    if (gOpen) return gOpen(url);
    return QDesktopServices::openUrl(url);
}

bool AskFileManager(const QString& file) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    // The call blocks for at most 3000 ms, and only a normal reply counts as success, so an error
    // reply, a missing service or a time-out all return false.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

QUrl SafeLinkUrl(const QString& link) {
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty()) return {};
    // StrictMode rejects malformed input, and a web address without a host, such as "http:docs",
    // falls through to the folder check.
    const QUrl url = QUrl(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return url;
    // A folder may be opened; a file (which the desktop might run) may not.
    const QString local = scheme == QLatin1String("file") ? url.toLocalFile() : trimmed;
    const QFileInfo info(local);
    // A relative path such as "docs" is refused, while "/tmp" gives a file URL for that folder
    // when it exists.
    if (info.isAbsolute() && info.isDir()) return QUrl::fromLocalFile(info.absoluteFilePath());
    return {};
}

bool OpenLink(const QString& link) {
    const QUrl url = SafeLinkUrl(link);
    if (url.isEmpty()) {
        kv::LogLine("link refused (only http, https and folders open): %s", link.toUtf8().constData());
        return false;
    }
    return DesktopOpen(url);
}

namespace {
bool Revealable(const QString& path, QFileInfo& info) {
    info = QFileInfo(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.exists()) {
        kv::LogLine("cannot show a file that does not exist: %s", path.toUtf8().constData());
        return false;
    }
    return true;
}

bool OpenFolder(const QString& folder) {
    if (DesktopOpen(QUrl::fromLocalFile(folder))) return true;
    kv::LogLine("nothing on this desktop opens the folder %s", folder.toUtf8().constData());
    return false;
}
}  // namespace

bool RevealFile(const QString& path, std::function<void()> failed) {
    QFileInfo info;
    if (!Revealable(path, info)) return false;
    // A file manager may take its whole time-out to answer: it is asked on a pool thread, and
    // the folder is opened on the GUI thread (where the desktop services live) when it fails.
    const QString file = info.absoluteFilePath(), folder = info.absolutePath();
    // The handler is copied now so the pool thread never reads the global, which
    // SetShellHandlersForTest may replace.
    const std::function<bool(const QString&)> reveal = gReveal;
    QThreadPool::globalInstance()->start([file, folder, reveal, failed = std::move(failed)] {
        if (reveal ? reveal(file) : AskFileManager(file)) return;
        kv::PostToGui([folder, failed] {
            if (!OpenFolder(folder) && failed) failed();
        });
    });
    return true;
}

bool RevealFileAndWait(const QString& path) {
    QFileInfo info;
    if (!Revealable(path, info)) return false;
    const QString file = info.absoluteFilePath(), folder = info.absolutePath();
    if (gReveal ? gReveal(file) : AskFileManager(file)) return true;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application, or on the GUI thread itself, the folder is opened directly, since
    // posting to the GUI thread and then waiting there would wait on itself.
    if (!app || QThread::currentThread() == app->thread()) return OpenFolder(folder);
    // Not a blocking call: a GUI thread that waits for the pool must not hang on it.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> opened = answer->get_future();
    kv::PostToGui([folder, answer] { answer->set_value(OpenFolder(folder)); });
    return opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready && opened.get();
}

void SetShellHandlersForTest(std::function<bool(const QUrl&)> open,
                             std::function<bool(const QString&)> reveal) {
    // Passing empty functions restores the desktop services and the D-Bus call.
    gOpen = std::move(open);
    gReveal = std::move(reveal);
}

}  // namespace brisolt
