#include "skinlib/ShellOpen.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

#include "platform/Log.h"

namespace brisolt {

namespace {

std::function<bool(const QUrl&)> gOpen;
std::function<bool(const QString&)> gReveal;

bool DesktopOpen(const QUrl& url) {
    if (gOpen) return gOpen(url);
    return QDesktopServices::openUrl(url);
}

}  // namespace

QUrl SafeLinkUrl(const QString& link) {
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty()) return {};
    const QUrl url = QUrl(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return url;
    // A folder may be opened; a file (which the desktop might run) may not.
    const QString local = scheme == QLatin1String("file") ? url.toLocalFile() : trimmed;
    const QFileInfo info(local);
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

bool RevealFile(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.exists()) {
        kv::LogLine("cannot show a file that does not exist: %s", path.toUtf8().constData());
        return false;
    }
    if (gReveal) return gReveal(info.absoluteFilePath());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return DesktopOpen(QUrl::fromLocalFile(info.absolutePath()));
}

void SetShellHandlersForTest(std::function<bool(const QUrl&)> open,
                             std::function<bool(const QString&)> reveal) {
    gOpen = std::move(open);
    gReveal = std::move(reveal);
}

}  // namespace brisolt
