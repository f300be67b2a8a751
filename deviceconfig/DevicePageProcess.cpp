/*
 * Carries a device page request to a separate page program and carries its tells back. The request
 * is four percent-encoded lines, written once to the program's standard input. Each "tell" line
 * the program prints is decoded and passed to the request's tell callback. Percent-encoding keeps
 * newlines and tabs inside a value from breaking the line format. The QProcess belongs to the
 * owner and deletes itself when the program finishes or fails to start.
 */
#include "deviceconfig/DevicePageProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QProcess>

#include "platform/Log.h"

namespace kv {
namespace {

QByteArray Line(const QByteArray& value) {
    // Percent-encoding turns any newline in the value into %0A, so each value takes exactly one
    // line.
    return value.toPercentEncoding() + '\n';
}

}  // namespace

QByteArray EncodeDevicePageRequest(const DeviceWebRequest& request) {
    return Line(request.url.toEncoded()) + Line(request.title.toUtf8()) +
           Line(QByteArray::fromStdString(request.user)) + Line(QByteArray::fromStdString(request.password));
}

std::optional<DeviceWebRequest> DecodeDevicePageRequest(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    // The trailing newline of the last value makes a fifth, empty element; anything past the
    // fourth line is ignored.
    if (lines.size() < 4) return std::nullopt;
    for (QByteArray& line : lines)
        line = QByteArray::fromPercentEncoding(line);
    DeviceWebRequest request;
    // A decoded request is always a CGI page, and its poster and tell stay empty.
    request.kind = DeviceWebRequest::Kind::kCgiPage;
    request.url = QUrl::fromEncoded(lines[0], QUrl::StrictMode);
    // StrictMode refuses a malformed address, so a bad first line gives nothing.
    if (!request.url.isValid()) return std::nullopt;
    request.title = QString::fromUtf8(lines[1]);
    request.user = lines[2].toStdString();
    request.password = lines[3].toStdString();
    return request;
}

QByteArray EncodeDevicePageTell(const std::string& caption, const std::string& text) {
    return "tell " + QByteArray::fromStdString(caption).toPercentEncoding() + '\t' +
           QByteArray::fromStdString(text).toPercentEncoding() + '\n';
}

bool DecodeDevicePageTell(const QByteArray& line, std::string* caption, std::string* text) {
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith("tell ")) return false;
    // mid(5) drops "tell "; tabs inside a caption or text arrive as %09, so a well-formed line
    // splits into exactly two parts.
    const QList<QByteArray> parts = trimmed.mid(5).split('\t');
    if (parts.size() != 2) return false;
    *caption = QByteArray::fromPercentEncoding(parts[0]).toStdString();
    *text = QByteArray::fromPercentEncoding(parts[1]).toStdString();
    return true;
}

QString DevicePageProgram() {
    QString program = qEnvironmentVariable("KV_DEVICE_PAGE_PROGRAM");
    if (program.isEmpty()) program = QCoreApplication::applicationDirPath() + QStringLiteral("/kvdevicepage");
    // A program that is missing or not executable gives an empty string.
    return QFileInfo(program).isExecutable() ? program : QString();
}

bool StartDevicePageProcess(QObject* owner, const QString& program, const DeviceWebRequest& request) {
    auto* process = new QProcess(owner);
    process->setProgram(program);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Only whole lines are decoded, and a partial line waits for the next signal; a line that is
    // no tell, or a request without a tell, is skipped.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, tell = request.tell] {
        while (process->canReadLine()) {
            std::string caption, text;
            if (DecodeDevicePageTell(process->readLine(), &caption, &text) && tell) tell(caption, text);
        }
    });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
    // The program reads its request once started; the pipe holds it until then.
    process->write(EncodeDevicePageRequest(request));
    process->closeWriteChannel();
    // start() does not wait for the program, so NotRunning right after it means the start failed
    // at once; the process is then deleted and false returned.
    if (process->state() == QProcess::NotRunning) {
        LogLine("device web page: %s cannot be started", program.toUtf8().constData());
        process->deleteLater();
        return false;
    }
    return true;
}

}  // namespace kv
