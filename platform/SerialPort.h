#pragma once
// A serial port on a termios descriptor: raw, 8 data bits, no parity, 1 stop bit, no flow
// control, at a standard speed. The descriptor is non-blocking; the owner watches it (a
// QSocketNotifier on the GUI thread) and reads what has arrived in chunks.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device and sets it up; false (with the reason in *error) when the device cannot
    // be opened, is no terminal, or the speed is not a standard one.
    bool Open(const std::string& devicePath, int baud, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& DevicePath() const { return path_; }

    // Reads what has arrived, at most n bytes: the count, 0 when nothing is there, -1 when the
    // port failed or was hung up.
    ssize_t Read(std::uint8_t* buffer, std::size_t n);

    // True for the speeds a port can be set to.
    static bool IsStandardBaud(int baud);

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace kv
