// Pictures of the device web configuration window showing a device's page (served by
// device_page.py on 127.0.0.1) and of the remote configuration window without its component,
// for a look under Xvfb (shot.sh).
//
//   web_window_shot web PORT USER PASSWORD OUT.png
//   web_window_shot component OUT.png
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "deviceconfig/CMyExplorer.h"
#include "deviceconfig/CRemoteConfigDlg.h"
#include "deviceconfig/DeviceWebPage.h"
#include "deviceconfig/DeviceWebView.h"

namespace {

bool Save(QWidget& window, const char* path) {
    const QRect frame = window.frameGeometry();
    const QPixmap shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool ok = shot.save(QString::fromLocal8Bit(path));
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "cannot write", path, shot.width(), shot.height());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "component" && argc == 3) {
        CRemoteConfigDlg window;
        window.move(20, 20);
        window.show();
        QTimer::singleShot(500, [&] { app.exit(Save(window, argv[2]) ? 0 : 1); });
        return app.exec();
    }
    if (mode != "web" || argc != 6) {
        std::fprintf(stderr, "usage: %s web PORT USER PASSWORD OUT.png | component OUT.png\n", argv[0]);
        return 2;
    }
    kv::DeviceWebRequest request;
    request.url = *kv::DeviceConfigPageUrl("127.0.0.1", std::atoi(argv[2]), argv[3], argv[4]);
    request.user = argv[3];
    request.password = argv[4];
    request.tell = [](const std::string& caption, const std::string& text) {
        std::printf("told: %s: %s\n", caption.c_str(), text.c_str());
    };
    CMyExplorer window(request);
    window.resize(1000, 600);
    window.move(20, 20);
    const char* out = argv[5];
    QObject::connect(window.Browser(), &kv::DeviceWebView::loadFinished, &window, [&](bool ok) {
        std::printf("page loaded: %s, title %s\n", ok ? "yes" : "no", window.Browser()->Title().toUtf8().constData());
        // The page paints after its load ends.
        QTimer::singleShot(1500, [&] { app.exit(Save(window, out) ? 0 : 1); });
    });
    QTimer::singleShot(30000, [&] {
        std::fprintf(stderr, "the page did not load in 30 s\n");
        Save(window, out);
        app.exit(1);
    });
    window.show();
    return app.exec();
}
