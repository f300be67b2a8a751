// The device web windows against a real HTTP server on 127.0.0.1 (python's http.server with
// Basic authentication), the way a device serves its pages: what the page receives, the login
// challenges, the navigation rule and what the browser leaves on disk.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deviceconfig/CMyExplorer.h"
#include "deviceconfig/DevicePageProcess.h"
#include "deviceconfig/DeviceWebPage.h"
#include "deviceconfig/DeviceWebView.h"
#include "deviceconfig/FirmwareUpgrade.h"
#include "support/EventLoopWatch.h"
#include "support/PortPrintingPeer.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// The browser's home: a fresh folder, set before anything of the browser starts, so that what
// it writes can be searched afterwards.
QTemporaryDir* TestHome() {
    static QTemporaryDir* home = [] {
        auto* dir = new QTemporaryDir;
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            qputenv(var, (dir->path() + QStringLiteral("/") + QString::fromLatin1(var)).toUtf8());
        qputenv("HOME", dir->path().toUtf8());
        // Software drawing; the sandbox does not start for root (the window turns it off then).
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return dir;
    }();
    return home;
}
const QTemporaryDir* const kHome = TestHome();

// The device's pages: tools/web_window_shot/device_page.py (Basic authentication with the given
// login, realm "device"; the request lines go to a log file; the pages write location.search
// into their title; "/away.html" sends the browser to 127.0.0.2).
std::string DevicePageScript() {
    const char* source = std::getenv("KV_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tools/web_window_shot/device_page.py";
}

class DevicePageServer {
public:
    DevicePageServer(const std::string& user, const std::string& password)
        : log_(LogPath()), peer_({kPython, DevicePageScript(), user, password, log_}) {}
    ~DevicePageServer() { std::remove(log_.c_str()); }
    int port() const { return peer_.port(); }
    // The request lines so far ("GET <path> AUTH <user:password or ->").
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            if (line.find("favicon") == std::string::npos) lines.push_back(line);
        return lines;
    }

private:
    // Outside the browser's home, which is searched for the login afterwards.
    static std::string LogPath() {
        static int count = 0;
        return (kHome->path() + QStringLiteral("/../device-%1-%2.log").arg(::getpid()).arg(++count)).toStdString();
    }
    std::string log_;
    kvtest::PortPrintingPeer peer_;
};

kv::DeviceWebRequest ConfigRequest(int port, const std::string& user, const std::string& password,
                                   std::vector<std::string>* told = nullptr) {
    kv::DeviceWebRequest r;
    r.url = *kv::DeviceConfigPageUrl("127.0.0.1", port, user, password);
    r.user = user;
    r.password = password;
    r.tell = [told](const std::string& caption, const std::string& text) {
        if (told) told->push_back(caption + "|" + text);
    };
    return r;
}

kv::DeviceWebRequest CgiRequest(int port, kv::DeviceCgiPage page, int language, const std::string& user,
                                const std::string& password, std::vector<std::string>* told = nullptr) {
    kv::DeviceWebRequest r = ConfigRequest(port, user, password, told);
    r.kind = kv::DeviceWebRequest::Kind::kCgiPage;
    r.url = *kv::DeviceCgiPageUrl("127.0.0.1", port, page, language);
    r.title = QString::fromLatin1(page == kv::DeviceCgiPage::kSdCard ? "sd card settings" : "WIFI settings");
    return r;
}

// Every file under the folder whose bytes hold the text.
std::vector<std::string> FilesHolding(const QString& folder, const QByteArray& text) {
    std::vector<std::string> found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)) found.push_back(f.fileName().toStdString());
    }
    return found;
}

class DeviceWebWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kv::DeviceWebView::Available()) GTEST_SKIP() << "built without Qt WebEngine";
        if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no " << kPython;
        ASSERT_EQ(::access(DevicePageScript().c_str(), R_OK), 0) << DevicePageScript();
    }
    // Shows the window and waits for its page to finish loading (false: it did not in time).
    static bool ShowAndLoad(QWidget& window, kv::DeviceWebView& view, bool* ok = nullptr) {
        bool finished = false;
        QObject::connect(&view, &kv::DeviceWebView::loadFinished, &window, [&finished, ok](bool success) {
            finished = true;
            if (ok) *ok = success;
        });
        window.show();
        return QTest::qWaitFor([&finished] { return finished; }, 30000);
    }
};

// The page's query reaches the device byte for byte, and its script reads it back unchanged,
// for logins whose Base64 holds '+', '/' and '='; the device's login answers its challenge, so
// the operator is never asked.
TEST_F(DeviceWebWindowTest, ThePageReceivesTheLoginTokenByteForByte) {
    struct Case {
        const char* user;
        const char* password;
        const char* token;
    };
    for (const Case& c : {Case{"admin", "~~~~~~~", "YWRtaW46fn5+fn5+fg=="}, Case{"admin", "???", "YWRtaW46Pz8/"},
                          Case{"root", "/?~", "cm9vdDovP34="}}) {
        SCOPED_TRACE(c.password);
        DevicePageServer device(c.user, c.password);
        ASSERT_GT(device.port(), 0);
        CMyExplorer window(ConfigRequest(device.port(), c.user, c.password));
        int asked = 0;
        window.Browser()->SetLoginPrompt([&asked](const QString&, const QString&, QString*, QString*) {
            ++asked;
            return false;
        });
        bool ok = false;
        ASSERT_TRUE(ShowAndLoad(window, *window.Browser(), &ok));
        EXPECT_TRUE(ok);
        const QString expected = QStringLiteral("Q?log_auth=") + QString::fromLatin1(c.token);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.Browser()->Title() == expected; }, 10000))
            << window.Browser()->Title().toStdString();
        const std::vector<std::string> requests = device.Requests();
        const std::string line = std::string("GET /client.html?log_auth=") + c.token + " AUTH " + c.user + ":" +
                                 c.password;
        EXPECT_NE(std::find(requests.begin(), requests.end(), line), requests.end());
        EXPECT_EQ(asked, 0);
    }
}

// A refused device login asks the operator, whose answer then opens the page; cancelling the
// question leaves the device's refusal on the page.
TEST_F(DeviceWebWindowTest, ARefusedLoginAsksTheOperator) {
    DevicePageServer device("admin", "right");
    ASSERT_GT(device.port(), 0);
    kv::DeviceWebRequest request = CgiRequest(device.port(), kv::DeviceCgiPage::kWifi, 1, "admin", "wrong");
    CMyIEDialog window(request);
    std::vector<std::string> asked;
    window.Browser()->SetLoginPrompt([&asked](const QString& host, const QString& realm, QString* user, QString* pw) {
        asked.push_back(host.toStdString() + " " + realm.toStdString() + " " + user->toStdString());
        *pw = QStringLiteral("right");
        return true;
    });
    bool ok = false;
    ASSERT_TRUE(ShowAndLoad(window, *window.Browser(), &ok));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.Browser()->Title() == QStringLiteral("Q?display=0&language=1"); }, 10000))
        << window.Browser()->Title().toStdString();
    EXPECT_EQ(asked, std::vector<std::string>{"127.0.0.1 device admin"});
    std::vector<std::string> logins;
    for (const std::string& line : device.Requests())
        logins.push_back(line.substr(line.find(" AUTH ") + 6));
    // Unauthenticated, the device's login, the operator's.
    EXPECT_EQ(logins, (std::vector<std::string>{"-", "admin:wrong", "admin:right"}));

    DevicePageServer strict("admin", "right");
    request.url = *kv::DeviceCgiPageUrl("127.0.0.1", strict.port(), kv::DeviceCgiPage::kSdCard, 0);
    CMyIEDialog cancelled(request);
    int questions = 0;
    cancelled.Browser()->SetLoginPrompt([&questions](const QString&, const QString&, QString*, QString*) {
        ++questions;
        return false;
    });
    ASSERT_TRUE(ShowAndLoad(cancelled, *cancelled.Browser()));
    EXPECT_EQ(questions, 1);
    EXPECT_NE(cancelled.Browser()->Title(), QStringLiteral("Q?language=0"));
}

// The "sd card settings" window as the view opens it over a main window that reaches past the
// screen's work area: it lies inside the work area, its own button closes it, and the GUI
// thread's loop keeps turning while the browser starts and loads the page.
TEST_F(DeviceWebWindowTest, TheCgiWindowOpensInsideTheWorkAreaAndClosesFromInside) {
    qunsetenv("KV_DEVICE_PAGE_PROGRAM");  // the window in this process, where it can be looked at
    DevicePageServer device("admin", "1234");
    ASSERT_GT(device.port(), 0);
    QWidget main;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    main.setGeometry(area.translated(area.width() / 3, area.height() / 3));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    const kv::DeviceWebRequest request =
        CgiRequest(device.port(), kv::DeviceCgiPage::kSdCard, 0, "admin", "1234");

    kvtest::EventLoopWatch watch;
    QPointer<QDialog> window = CMyExplorer::Open(&main, request);
    ASSERT_TRUE(window);
    auto* view = window->findChild<kv::DeviceWebView*>();
    ASSERT_NE(view, nullptr);
    bool finished = false;
    QObject::connect(view, &kv::DeviceWebView::loadFinished, [&finished] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
    std::printf("longest GUI gap while opening in this process: %lld ms\n",
                static_cast<long long>(watch.LongestGap().count()));
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();

    auto* close = window->findChild<QPushButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr) << "no way to close the window from inside";
    EXPECT_TRUE(close->isVisible());
    close->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 10000));
}

// The request and the tells cross the page program's pipes whole: any byte of a login, a
// title in any script, a tab or a line break in a text.
TEST(DevicePageProcess, RequestsAndTellsCrossThePipesWhole) {
    kv::DeviceWebRequest request;
    request.url = *kv::DeviceCgiPageUrl("127.0.0.1", 8080, kv::DeviceCgiPage::kSdCard, 1);
    request.title = QStringLiteral("SD 卡设置\nsecond line");
    request.user = "ad\tmin";
    request.password = std::string("p%4\n1\0x", 8);
    const auto back = kv::DecodeDevicePageRequest(kv::EncodeDevicePageRequest(request));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url, request.url);
    EXPECT_EQ(back->title, request.title);
    EXPECT_EQ(back->user, request.user);
    EXPECT_EQ(back->password, request.password);
    EXPECT_EQ(back->kind, kv::DeviceWebRequest::Kind::kCgiPage);
    EXPECT_FALSE(kv::DecodeDevicePageRequest("http://127.0.0.1/\nonly two\n"));

    std::string caption, text;
    ASSERT_TRUE(kv::DecodeDevicePageTell(kv::EncodeDevicePageTell("tips", "a\tb\nc"), &caption, &text));
    EXPECT_EQ(caption, "tips");
    EXPECT_EQ(text, "a\tb\nc");
    EXPECT_FALSE(kv::DecodeDevicePageTell("shown 1 2 3 4\n", &caption, &text));
}

// With the page program beside it, the CGI window opens there: no browser starts in this
// process, the device serves the page to the program, and a navigation the program refuses is
// told here.
TEST_F(DeviceWebWindowTest, TheCgiPageProgramOpensThePageWithoutHoldingThisThread) {
    const char* bin = std::getenv("KV_BIN_DIR");
    const std::string program = std::string(bin ? bin : ".") + "/kvdevicepage";
    if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << program;
    qputenv("KV_DEVICE_PAGE_PROGRAM", QByteArray::fromStdString(program));
    DevicePageServer device("admin", "1234");
    ASSERT_GT(device.port(), 0);
    std::vector<std::string> told;
    kv::DeviceWebRequest request =
        CgiRequest(device.port(), kv::DeviceCgiPage::kSdCard, 0, "admin", "1234", &told);
    request.url.setPath(QStringLiteral("/away.html"));
    QWidget main;
    main.show();

    kvtest::EventLoopWatch watch;
    EXPECT_EQ(CMyExplorer::Open(&main, request), nullptr);
    for (QWidget* w : QApplication::allWidgets())
        EXPECT_EQ(qobject_cast<kv::DeviceWebView*>(w), nullptr) << "a browser in this process";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 30000)) << "the program told nothing";
    EXPECT_EQ(told, std::vector<std::string>{"tips|navigation to another host refused"});
    const auto requests = device.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().find("AUTH admin:1234"), std::string::npos) << requests.back();
    std::printf("longest GUI gap while the page program opened the page: %lld ms\n",
                static_cast<long long>(watch.LongestGap().count()));
    qunsetenv("KV_DEVICE_PAGE_PROGRAM");
    for (QProcess* p : QCoreApplication::instance()->findChildren<QProcess*>()) {
        p->kill();
        p->waitForFinished(10000);
    }
}

// A page that sends the browser to another host is stopped there, the operator is told, and the
// other host never hears of it.
TEST_F(DeviceWebWindowTest, NavigationToAnotherHostIsRefusedAndTold) {
    DevicePageServer device("admin", "1234");
    ASSERT_GT(device.port(), 0);
    std::vector<std::string> told;
    kv::DeviceWebRequest request = ConfigRequest(device.port(), "admin", "1234", &told);
    request.url.setPath(QStringLiteral("/away.html"));
    CMyExplorer window(request);
    QString refused;
    QObject::connect(window.Browser(), &kv::DeviceWebView::refused, [&refused](const QString& a) { refused = a; });
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&refused] { return !refused.isEmpty(); }, 30000));
    EXPECT_EQ(refused.toStdString(), "http://127.0.0.2:" + std::to_string(device.port()) + "/stolen");
    EXPECT_EQ(told, std::vector<std::string>{"tips|navigation to another host refused"});
    const auto* status = window.findChild<QLabel*>(QStringLiteral("deviceWebStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains(QStringLiteral("127.0.0.2"))) << status->text().toStdString();
    EXPECT_FALSE(status->text().contains(QStringLiteral("log_auth")));
    for (const std::string& line : device.Requests())
        EXPECT_EQ(line.find("stolen"), std::string::npos) << line;
}

// After the window closes, no file of the browser's home holds the login token or the address.
TEST_F(DeviceWebWindowTest, NothingOnDiskHoldsTheToken) {
    DevicePageServer device("admin", "~~~~~~~");
    ASSERT_GT(device.port(), 0);
    {
        auto* window = new CMyExplorer(ConfigRequest(device.port(), "admin", "~~~~~~~"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        bool ok = false;
        ASSERT_TRUE(ShowAndLoad(*window, *window->Browser(), &ok));
        ASSERT_TRUE(ok);
        QPointer<CMyExplorer> alive(window);
        window->close();
        ASSERT_TRUE(QTest::qWaitFor([&alive] { return alive.isNull(); }, 10000));
    }
    // The browser's processes may write late; give the event loop a turn first.
    QTest::qWait(200);
    for (const QByteArray& secret : {QByteArray("YWRtaW46fn5+fn5+fg"), QByteArray("log_auth"),
                                     QByteArray("~~~~~~~")})
        EXPECT_EQ(FilesHolding(kHome->path(), secret), std::vector<std::string>{}) << secret.constData();
}

// The window's buttons: the reboot and the factory reset are asked first and run on the
// device command path; their results are told.
TEST(DeviceWebWindowButtons, AskThenRunOnTheDevicePath) {
    std::vector<std::string> told, posted;
    kv::DeviceWebRequest request = ConfigRequest(1, "admin", "1234", &told);
    request.url = QUrl(QStringLiteral("about:blank"));
    int answer = 1;
    request.poster = [&posted, &answer](kv::IDeviceCommands::Work, kv::IDeviceCommands::Done done) {
        posted.push_back("command");
        done(kv::CommandOutcome::kDone, answer);
    };
    CMyExplorer window(request);
    std::vector<std::string> questions;
    bool yes = false;
    window.SetConfirm([&](const char* q) {
        questions.push_back(q);
        return yes;
    });
    auto* reboot = window.findChild<QPushButton*>(QStringLiteral("rebootDevice"));
    auto* factory = window.findChild<QPushButton*>(QStringLiteral("factorySettings"));
    ASSERT_TRUE(reboot && factory);
    reboot->click();
    factory->click();
    EXPECT_TRUE(posted.empty());  // cancelled: nothing is sent
    yes = true;
    reboot->click();
    factory->click();
    answer = 0;
    reboot->click();
    factory->click();
    EXPECT_EQ(posted.size(), 4u);
    EXPECT_EQ(questions, (std::vector<std::string>{
                             "Are you sure you want to reset device", "Are you sure you want to restore factory default",
                             "Are you sure you want to reset device", "Are you sure you want to restore factory default",
                             "Are you sure you want to reset device", "Are you sure you want to restore factory default"}));
    EXPECT_EQ(told, (std::vector<std::string>{"tips|Has restarted", "tips|recovery factory settings success",
                                              "tips|reboot failed", "tips|recovery failed"}));
    // "upgrade" without a file: told, nothing sent.
    window.findChild<QPushButton*>(QStringLiteral("upgrade"))->click();
    EXPECT_EQ(told.back(), "tips|please select upgrade file");
    EXPECT_EQ(posted.size(), 4u);
}

// A failed upgrade does not leave the bar where the upload stopped: it reads as an upgrade still
// under way.
TEST(DeviceWebWindowButtons, AFailedUpgradeTakesTheBarBackToZero) {
    std::vector<std::string> told;
    kv::DeviceWebRequest request = ConfigRequest(1, "admin", "1234", &told);
    request.url = QUrl(QStringLiteral("about:blank"));
    CMyExplorer window(request);
    kv::FirmwareUpgrade* upgrade = window.Upgrader();
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("upgradeProgress"));
    ASSERT_TRUE(upgrade && bar);
    emit upgrade->Progress(3, 10);
    EXPECT_EQ(bar->value(), 3);
    emit upgrade->Ended(false, QStringLiteral("update fail"));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(told, std::vector<std::string>{"error|update fail"});
}

}  // namespace
