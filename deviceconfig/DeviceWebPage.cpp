/*
 * Builds the device page addresses with QUrl's setters and holds the rules for showing them and
 * for leaving them. DeviceUrl checks the host and port once for both page kinds. MaskedPageAddress
 * hides the log_auth value. DevicePageNavigationAllowed keeps the browser on the device's host.
 * DeviceLoginAnswers counts the login challenges per host, port and realm.
 */
#include "deviceconfig/DeviceWebPage.h"

#include <QByteArray>

namespace kv {

namespace {

// The scheme, host and port of a device page; nothing when the host or port is refused.
std::optional<QUrl> DeviceUrl(const std::string& address, int port) {
    // Port 0 passes here; an empty address or a port outside 0 to 65535 gives nothing.
    if (address.empty() || port < 0 || port > 65535) return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QString::fromStdString(address), QUrl::StrictMode);
    // A host QUrl does not accept in StrictMode leaves the URL invalid or its host empty, and
    // either gives nothing.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    url.setPort(port);
    return url;
}

constexpr int kWebPortOffset = 26;
constexpr int kDefaultWebPort = 80;

}  // namespace

std::optional<QUrl> DeviceConfigPageUrl(const std::string& address, int controlPort, const std::string& user,
                                        const std::string& password) {
    std::optional<QUrl> url = DeviceUrl(address, controlPort);
    if (!url) return std::nullopt;
    // For user "u" and password "p" the token is the Base64 of "u:p", which is "dTpw".
    const QByteArray login = QByteArray::fromStdString(user + ":" + password).toBase64();
    url->setPath(QStringLiteral("/client.html"));
    // The Base64 alphabet ('+', '/', '=') is legal in a query and stays as it is.
    url->setQuery(QStringLiteral("log_auth=") + QString::fromLatin1(login), QUrl::StrictMode);
    if (!url->isValid()) return std::nullopt;
    return url;
}

std::optional<QUrl> DeviceCgiPageUrl(const std::string& address, int webPort, DeviceCgiPage page, int language) {
    std::optional<QUrl> url = DeviceUrl(address, webPort);
    if (!url) return std::nullopt;
    // The language goes in as a plain number; any page other than kSdCard gets the Wi-Fi address.
    const QString n = QString::number(language);
    if (page == DeviceCgiPage::kSdCard) {
        url->setPath(QStringLiteral("/cgi-bin/sdcard.cgi"));
        url->setQuery(QStringLiteral("language=") + n);
    } else {
        url->setPath(QStringLiteral("/cgi-bin/wifi.cgi"));
        url->setQuery(QStringLiteral("display=0&language=") + n);
    }
    return url;
}

int DeviceWebPort(const std::optional<QByteArray>& networkBlock) {
    // No block, or one shorter than 28 bytes, gives port 80.
    if (!networkBlock || networkBlock->size() < kWebPortOffset + 2) return kDefaultWebPort;
    const auto* b = reinterpret_cast<const unsigned char*>(networkBlock->constData());
    // Little-endian: bytes 0x90 and 0x1F at offsets 26 and 27 give 0x1F90, port 8080; a stored 0
    // also gives 80.
    const int port = b[kWebPortOffset] | (b[kWebPortOffset + 1] << 8);
    return port ? port : kDefaultWebPort;
}

QString MaskedPageAddress(const QUrl& url) {
    QUrl masked = url;
    if (url.hasQuery()) {
        QString query = url.query(QUrl::FullyEncoded);
        // Only the first log_auth is masked; its value runs to the next "&" or to the end of the
        // query.
        const qsizetype at = query.indexOf(QStringLiteral("log_auth="));
        if (at >= 0) {
            // 9 is the length of "log_auth=".
            const qsizetype value = at + 9;
            qsizetype end = query.indexOf(u'&', value);
            if (end < 0) end = query.size();
            query.replace(value, end - value, QStringLiteral("***"));
            masked.setQuery(query);
        }
    }
    // User info is cleared too, so a login held in the authority is not shown either.
    masked.setUserInfo({});
    return masked.toString();
}

bool DevicePageNavigationAllowed(const QUrl& device, const QUrl& target) {
    if (target.toString() == QStringLiteral("about:blank")) return true;
    const QString scheme = target.scheme();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return false;
    // Hosts are compared without case and the port is ignored; a device address without a host
    // allows nothing but the empty page.
    return !device.host().isEmpty() && target.host().compare(device.host(), Qt::CaseInsensitive) == 0;
}

DeviceLoginAnswers::Answer DeviceLoginAnswers::Next(const QUrl& requestUrl, const QString& realm) {
    if (requestUrl.host().compare(device_.host(), Qt::CaseInsensitive) != 0) return Answer::kRefuse;
    const QString key = requestUrl.host() + u':' + QString::number(requestUrl.port(80)) + u' ' + realm;
    // The first challenge for a key gets the device's login, and every later one asks the
    // operator; a host other than the device's is refused before anything is counted.
    return seen_[key]++ == 0 ? Answer::kDeviceLogin : Answer::kAskOperator;
}

}  // namespace kv
