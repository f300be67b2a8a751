/*
 * Maps port texts to device paths, opens the serial port, watches it with a QSocketNotifier on the
 * GUI thread and hands each chunk read to the PELCO keyboard, counting the frames it reports.
 * OpenPort always closes first, so a second call reopens. ClosePort drops the notifier before it
 * closes the descriptor.
 */
#include "liveview/ptz/CSerialCtrlPTZ.h"

#include <array>
#include <cstdlib>

#include "platform/Log.h"

namespace kv {

std::string SerialDevicePath(const std::string& portText) {
    if (!portText.empty() && portText[0] == '/') return portText;
    // The first three characters are skipped without checking that they read "COM". "COM2" gives
    // /dev/ttyS1, and "COM0" or "COMx" give an empty path.
    if (portText.size() < 4) return {};
    const int number = std::atoi(portText.c_str() + 3);
    if (number < 1) return {};
    return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace kv

CSerialCtrlPTZ::CSerialCtrlPTZ(kv::IKeyboardTarget& target, std::function<std::string()> protoType,
                               PortResolver resolve)
    : protoType_(std::move(protoType)),
      resolve_(std::move(resolve)),
      keyboard_(target, [this] { return kv::PelcoProtocolOf(protoType_ ? protoType_() : std::string()); }) {}

CSerialCtrlPTZ::~CSerialCtrlPTZ() {
    ClosePort();
}

bool CSerialCtrlPTZ::OpenPort(const std::string& portText, const std::string& baudText) {
    ClosePort();
    const std::string device = resolve_ ? resolve_(portText) : kv::SerialDevicePath(portText);
    if (device.empty()) {
        error_ = "no serial port is named \"" + portText + "\"";
        kv::LogLine("serial keyboard: %s", error_.c_str());
        return false;
    }
    if (!port_.Open(device, std::atoi(baudText.c_str()), &error_)) {
        kv::LogLine("serial keyboard: %s", error_.c_str());
        return false;
    }
    error_.clear();
    // The frame count starts again at each open.
    sent_ = 0;
    notifier_ = std::make_unique<QSocketNotifier>(port_.Fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    kv::LogLine("serial keyboard: %s open at %s baud", device.c_str(), baudText.c_str());
    return true;
}

void CSerialCtrlPTZ::ClosePort() {
    // The notifier goes first, so it never watches a descriptor that is already closed.
    notifier_.reset();
    if (port_.IsOpen()) kv::LogLine("serial keyboard: %s closed", port_.DevicePath().c_str());
    port_.Close();
}

void CSerialCtrlPTZ::OnReadable() {
    std::array<std::uint8_t, 256> chunk{};
    // Reads repeat until Read returns 0, so one notification drains everything that arrived.
    for (;;) {
        const ssize_t n = port_.Read(chunk.data(), chunk.size());
        if (n == 0) return;
        if (n < 0) {
            // Unplugged, or the other end hung up: watching it any longer would only spin.
            kv::LogLine("serial keyboard: %s failed; the port is closed", port_.DevicePath().c_str());
            ClosePort();
            return;
        }
        // OnBytes reports how many frames reached a device.
        sent_ += keyboard_.OnBytes({chunk.data(), static_cast<std::size_t>(n)});
    }
}
