// The addresses of a device's web pages, the browser's navigation rule and the answers to the
// device's login challenges. The expected tokens are coreutils' `printf '%s' user:password | base64`.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QUrl>
#include <cstdio>
#include <optional>
#include <string>

#include "deviceconfig/DeviceWebPage.h"

namespace {

std::string PrintfAddress(const char* host, int port, const char* token) {
    char text[512];
    std::snprintf(text, sizeof text, "http://%s:%d/client.html?log_auth=%s", host, port, token);
    return text;
}

// The address the browser is given is the one the printf form makes, byte for byte, also for
// logins whose Base64 holds '+', '/' and '=' or that hold spaces, '&' and non-ASCII text.
TEST(DeviceWebPageTest, ConfigurationPageAddressIsTheFormattedOneByteForByte) {
    struct Case {
        const char* host;
        int port;
        const char* user;
        const char* password;
        const char* token;
    };
    const Case cases[] = {
        {"192.168.1.20", 80, "admin", "1234", "YWRtaW46MTIzNA=="},
        {"192.168.1.20", 3000, "admin", "~~~~~~~", "YWRtaW46fn5+fn5+fg=="},
        {"10.0.0.1", 8080, "admin", "???", "YWRtaW46Pz8/"},
        {"10.0.0.1", 65535, "admin", "", "YWRtaW46"},
        {"127.0.0.1", 1, "413579", "413579", "NDEzNTc5OjQxMzU3OQ=="},
        {"camera.local", 3000, "admin", "p w&x=1", "YWRtaW46cCB3Jng9MQ=="},
        {"192.168.1.20", 3000, "admin", "p\xC3\xA4sswö", "YWRtaW46cMOkc3N3w7Y="},
        {"192.168.1.20", 3000, "admin", "\xE5\xAF\x86\xE7\xA0\x81", "YWRtaW465a+G56CB"},
        {"192.168.1.20", 3000, "ad min", "&?", "YWQgbWluOiY/"},
        {"192.168.1.20", 3000, "root", "/?~", "cm9vdDovP34="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + ":" + c.password);
        const std::optional<QUrl> url = kv::DeviceConfigPageUrl(c.host, c.port, c.user, c.password);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toEncoded().toStdString(), PrintfAddress(c.host, c.port, c.token));
        // What the page's script reads back.
        EXPECT_EQ(url->query(QUrl::FullyEncoded).toStdString(), std::string("log_auth=") + c.token);
    }
}

// An address that is no host cannot carry the token elsewhere: nothing is built.
TEST(DeviceWebPageTest, AddressesThatAreNoHostAreRefused) {
    for (const char* host : {"", "evil.host/x?", "a@b", "host name", "evil.host#", "evil.host:99", "a\\b"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(kv::DeviceConfigPageUrl(host, 80, "admin", "1234").has_value());
        EXPECT_FALSE(kv::DeviceCgiPageUrl(host, 80, kv::DeviceCgiPage::kSdCard, 0).has_value());
    }
    for (int port : {-1, 65536})
        EXPECT_FALSE(kv::DeviceConfigPageUrl("192.168.1.20", port, "admin", "1234").has_value()) << port;
}

TEST(DeviceWebPageTest, CgiPagesTakeTheWebPortAndTheLanguageNumber) {
    struct Case {
        kv::DeviceCgiPage page;
        int port;
        int language;
        const char* expected;
    };
    const Case cases[] = {
        {kv::DeviceCgiPage::kSdCard, 80, 0, "http://192.168.1.20:80/cgi-bin/sdcard.cgi?language=0"},
        {kv::DeviceCgiPage::kSdCard, 8081, 2, "http://192.168.1.20:8081/cgi-bin/sdcard.cgi?language=2"},
        {kv::DeviceCgiPage::kWifi, 80, 0, "http://192.168.1.20:80/cgi-bin/wifi.cgi?display=0&language=0"},
        {kv::DeviceCgiPage::kWifi, 99, 1, "http://192.168.1.20:99/cgi-bin/wifi.cgi?display=0&language=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::DeviceCgiPageUrl("192.168.1.20", c.port, c.page, c.language)->toEncoded().toStdString(),
                  c.expected);
}

// The u16 at 26 of the network block, little-endian; 80 when unread, short or 0.
TEST(DeviceWebPageTest, WebPortComesFromTheNetworkBlockElse80) {
    QByteArray block(328, '\0');
    block[26] = static_cast<char>(0x91);
    block[27] = static_cast<char>(0x1F);
    EXPECT_EQ(kv::DeviceWebPort(block), 8081);
    EXPECT_EQ(kv::DeviceWebPort(std::nullopt), 80);
    EXPECT_EQ(kv::DeviceWebPort(QByteArray(27, '\x11')), 80);
    EXPECT_EQ(kv::DeviceWebPort(QByteArray(328, '\0')), 80);
}

TEST(DeviceWebPageTest, ShownAddressHidesTheLogin) {
    const QUrl url = *kv::DeviceConfigPageUrl("192.168.1.20", 3000, "admin", "~~~~~~~");
    EXPECT_EQ(kv::MaskedPageAddress(url).toStdString(), "http://192.168.1.20:3000/client.html?log_auth=***");
    QUrl more(QStringLiteral("http://u:p@192.168.1.20/a?x=1&log_auth=YWRt+/==&y=2"));
    EXPECT_EQ(kv::MaskedPageAddress(more).toStdString(), "http://192.168.1.20/a?x=1&log_auth=***&y=2");
}

TEST(DeviceWebPageTest, BrowserStaysOnTheDevicesHost) {
    const QUrl device = *kv::DeviceConfigPageUrl("192.168.1.20", 3000, "admin", "1234");
    struct Case {
        const char* target;
        bool allowed;
    };
    const Case cases[] = {
        {"http://192.168.1.20:3000/setup.html", true},
        {"http://192.168.1.20/cgi-bin/sdcard.cgi?language=0", true},  // the web port
        {"https://192.168.1.20/", true},
        {"about:blank", true},
        {"http://192.168.1.21:3000/", false},
        {"http://192.168.1.20.evil.host/", false},
        {"http://evil.host/?log_auth=x", false},
        {"ftp://192.168.1.20/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hello", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::DevicePageNavigationAllowed(device, QUrl(QString::fromLatin1(c.target))), c.allowed) << c.target;
}

// The device's login answers the first challenge of each realm; a second challenge of that
// realm (the login was refused) goes to the operator, every time; other hosts get nothing.
TEST(DeviceWebPageTest, DeviceLoginAnswersOnceThenTheOperatorIsAsked) {
    using Answer = kv::DeviceLoginAnswers::Answer;
    kv::DeviceLoginAnswers answers(QUrl(QStringLiteral("http://192.168.1.20:3000/client.html")));
    const QUrl page(QStringLiteral("http://192.168.1.20:3000/client.html"));
    const QUrl cgi(QStringLiteral("http://192.168.1.20/cgi-bin/wifi.cgi"));
    EXPECT_EQ(answers.Next(page, QStringLiteral("device")), Answer::kDeviceLogin);
    EXPECT_EQ(answers.Next(cgi, QStringLiteral("device")), Answer::kDeviceLogin);  // another port
    EXPECT_EQ(answers.Next(page, QStringLiteral("admin")), Answer::kDeviceLogin);  // another realm
    EXPECT_EQ(answers.Next(page, QStringLiteral("device")), Answer::kAskOperator);
    EXPECT_EQ(answers.Next(page, QStringLiteral("device")), Answer::kAskOperator);
    EXPECT_EQ(answers.Next(QUrl(QStringLiteral("http://evil.host/")), QStringLiteral("device")), Answer::kRefuse);
}

}  // namespace
