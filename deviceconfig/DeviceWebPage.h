#pragma once
// The rules of the device web windows, without a browser: the addresses of a device's pages,
// where the browser may go from them, and how a device's HTTP login challenge is answered.
//
// The configuration page takes the device login in its query ("log_auth", Base64 of
// "user:password"), because the device's own page reads it there. The address is therefore
// built with QUrl's setters (a host that is no host name or address refuses it, so nothing typed
// into the address can send the token elsewhere), shown and logged only masked, and loaded only
// into a browser that keeps nothing on disk.
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "hub/DeviceCommandQueue.h"

namespace kv {

// "http://<address>:<control port>/client.html?log_auth=<Base64 of user:password>"; nothing when
// the address is no host or the port is out of range.
std::optional<QUrl> DeviceConfigPageUrl(const std::string& address, int controlPort, const std::string& user,
                                        const std::string& password);

enum class DeviceCgiPage { kSdCard, kWifi };
// "http://<address>:<web port>/cgi-bin/sdcard.cgi?language=<n>" or
// ".../cgi-bin/wifi.cgi?display=0&language=<n>"; nothing for an address that is no host.
std::optional<QUrl> DeviceCgiPageUrl(const std::string& address, int webPort, DeviceCgiPage page, int language);

// The web port of a device: the u16 at offset 26 of its network block when it was read (and is
// not 0), else 80.
int DeviceWebPort(const std::optional<QByteArray>& networkBlock);

// The address as it may be shown or logged: the login token replaced by "***".
QString MaskedPageAddress(const QUrl& url);

// The browser stays on the device: http or https to the device's host (any port, the CGI pages
// have their own), and the empty page.
bool DevicePageNavigationAllowed(const QUrl& device, const QUrl& target);

// Answers of the HTTP login challenges of one window. The first challenge of each realm of the
// device's host is answered with the device's login; a second one for that realm means it was
// wrong, and the operator is asked. Challenges of other hosts are refused.
class DeviceLoginAnswers {
public:
    enum class Answer { kDeviceLogin, kAskOperator, kRefuse };
    explicit DeviceLoginAnswers(QUrl device) : device_(std::move(device)) {}
    Answer Next(const QUrl& requestUrl, const QString& realm);

private:
    QUrl device_;
    std::map<QString, int> seen_;  // challenges per "host:port realm"
};

// What a device web window needs of the program: the page, its title, the device's login for
// the HTTP challenges, and for the configuration page the device command path (firmware,
// factory settings, reboot) and the program's notification window.
struct DeviceWebRequest {
    enum class Kind { kConfiguration, kCgiPage };
    Kind kind = Kind::kConfiguration;
    QUrl url;
    QString title;  // translated
    std::string user;
    std::string password;
    DevicePoster poster;                                                     // configuration page only
    std::function<void(const std::string& caption, const std::string& text)> tell;  // untranslated keys
};

}  // namespace kv
