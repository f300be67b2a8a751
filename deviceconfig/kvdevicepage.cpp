// The CGI page window of a device ("sd card settings", "WIFI settings") as a program of its own:
// reads its request on standard input, shows the window, writes what the operator is told on
// standard output, and ends when the window closes.
#include <QApplication>
#include <QFile>
#include <cstdio>

#include "deviceconfig/CMyExplorer.h"
#include "deviceconfig/DevicePageProcess.h"

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return 2;
    std::optional<kv::DeviceWebRequest> request = kv::DecodeDevicePageRequest(in.readAll());
    if (!request) {
        std::fprintf(stderr, "kvdevicepage: no request on standard input\n");
        return 2;
    }
    request->tell = [](const std::string& caption, const std::string& text) {
        const QByteArray line = kv::EncodeDevicePageTell(caption, text);
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        std::fflush(stdout);
    };
    CMyIEDialog window(*request);
    window.show();
    return app.exec();
}
