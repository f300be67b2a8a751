/*
 * Opens a terminal device non-blocking and puts it in raw 8N1 mode without flow control, at a
 * speed from a fixed table. Open first closes any earlier descriptor, and every failure closes the
 * new one, leaving the object closed. Read retries on EINTR, returns 0 for an empty port and -1
 * for a hang-up or error. The destructor closes the port.
 */
#include "platform/SerialPort.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv {

namespace {

struct BaudEntry {
    int baud;
    speed_t constant;
};

// Only these speeds are accepted; 9600 maps to B9600, while 14400 is rejected.
constexpr BaudEntry kBauds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool SpeedOf(int baud, speed_t& out) {
    for (const BaudEntry& e : kBauds)
        if (e.baud == baud) {
            out = e.constant;
            return true;
        }
    return false;
}

// A null error pointer simply drops the text.
void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::IsStandardBaud(int baud) {
    speed_t unused{};
    return SpeedOf(baud, unused);
}

bool SerialPort::Open(const std::string& devicePath, int baud, std::string* error) {
    Close();
    speed_t speed{};
    if (!SpeedOf(baud, speed)) {
        SetError(error, "unsupported speed " + std::to_string(baud));
        return false;
    }
    // O_NOCTTY stops the device from becoming the controlling terminal; O_CLOEXEC keeps it out of
    // child processes.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, devicePath + ": " + std::strerror(errno));
        return false;
    }
    termios tio{};
    // tcgetattr fails on anything that is not a terminal, which catches a path to an ordinary
    // file.
    if (::tcgetattr(fd, &tio) != 0) {
        SetError(error, devicePath + " is no serial port: " + std::strerror(errno));
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&tio);
    // After cfmakeraw, clears size, parity, two stop bits and hardware flow control. CLOCAL then
    // ignores modem lines and CREAD enables the receiver.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // With software flow control off, XON/XOFF bytes in the data pass through as data.
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // One byte is enough for a read; with the descriptor non-blocking an empty port answers
    // EAGAIN, so a read of 0 bytes can only mean the line was hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        SetError(error, devicePath + " cannot be set up: " + std::strerror(errno));
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIFLUSH);
    // The descriptor is stored only after every setup step has succeeded. The input flush above
    // drops bytes that arrived before setup.
    fd_ = fd;
    path_ = devicePath;
    return true;
}

void SerialPort::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

ssize_t SerialPort::Read(std::uint8_t* buffer, std::size_t n) {
    if (fd_ < 0) return -1;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, n);
        if (got > 0) return got;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // 0 on a readable descriptor is a hang-up (the other end of a pty closed); errors too.
        return -1;
    }
}

}  // namespace kv
