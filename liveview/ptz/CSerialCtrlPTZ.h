#pragma once
// The serial PTZ keyboard's receiver: it owns the serial port, watches it on the GUI thread
// and hands what arrives, in chunks, to the PELCO parsers, whose frames select grid windows and
// steer their cameras (PelcoKeyboard.h). The port always opens as 8 data bits, no parity, one
// stop bit at the configured speed.
//
// Port texts are those of the settings ("COM1" to "COM10"): COMn is the n-th serial port of
// the machine, /dev/ttyS<n-1>, unless the resolver the owner gives says otherwise; a text that
// is an absolute path names the device itself (a USB adapter, a pty in the tests).
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>

#include "liveview/ptz/PelcoKeyboard.h"
#include "platform/SerialPort.h"

namespace kv {

// The device of a port text: an absolute path as it is, "COMn" (n >= 1) as /dev/ttyS<n-1>;
// empty for anything else.
std::string SerialDevicePath(const std::string& portText);

}  // namespace kv

class CSerialCtrlPTZ {
public:
    using PortResolver = std::function<std::string(const std::string& portText)>;

    // `protoType` gives the [Serial] ProtoType the application holds now (read for every byte).
    CSerialCtrlPTZ(kv::IKeyboardTarget& target, std::function<std::string()> protoType,
                   PortResolver resolve = &kv::SerialDevicePath);
    ~CSerialCtrlPTZ();
    CSerialCtrlPTZ(const CSerialCtrlPTZ&) = delete;
    CSerialCtrlPTZ& operator=(const CSerialCtrlPTZ&) = delete;

    // Opens the port of the port and baud texts and starts watching it; false (nothing watched)
    // when it cannot be opened.
    bool OpenPort(const std::string& portText, const std::string& baudText);
    // Stops watching and releases the port; nothing when it is not open.
    void ClosePort();
    bool IsOpen() const { return port_.IsOpen(); }
    const std::string& DevicePath() const { return port_.DevicePath(); }
    const std::string& LastError() const { return error_; }
    // Frames that reached a device since the port opened.
    int FramesSent() const { return sent_; }

    // What arrived on the port (the notifier calls it; tests may too).
    void OnReadable();

private:
    std::function<std::string()> protoType_;
    PortResolver resolve_;
    kv::SerialPort port_;
    std::unique_ptr<QSocketNotifier> notifier_;
    kv::PelcoKeyboard keyboard_;
    std::string error_;
    int sent_ = 0;
};
