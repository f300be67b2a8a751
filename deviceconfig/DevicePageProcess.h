#pragma once
// The CGI page window ("sd card settings", "WIFI settings") in a program of its own,
// kvdevicepage beside this one: the browser's start (about a second the first time) then holds
// that program's thread, never this one's. The request goes over the program's standard input;
// what the window tells the operator comes back on its standard output.
#include <QByteArray>
#include <QString>
#include <optional>

#include "deviceconfig/DeviceWebPage.h"

class QObject;

namespace kv {

// The request as the page program reads it: address, title, user and password, one
// percent-encoded line each (the poster and the teller stay behind).
QByteArray EncodeDevicePageRequest(const DeviceWebRequest& request);
std::optional<DeviceWebRequest> DecodeDevicePageRequest(const QByteArray& bytes);

// A line the page program writes for the operator ("tell CAPTION<TAB>TEXT"), and back.
QByteArray EncodeDevicePageTell(const std::string& caption, const std::string& text);
bool DecodeDevicePageTell(const QByteArray& line, std::string* caption, std::string* text);

// The page program: KV_DEVICE_PAGE_PROGRAM when set, else kvdevicepage beside this program;
// empty when it is not there.
QString DevicePageProgram();

// Starts the page program for the request without waiting for it; its tells reach
// request.tell on this thread. False when it could not be started.
bool StartDevicePageProcess(QObject* owner, const QString& program, const DeviceWebRequest& request);

}  // namespace kv
