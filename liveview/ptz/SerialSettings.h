#pragma once
// [Serial] of "Orvik.ini": the serial PTZ keyboard's port, speed and protocol. Only the port,
// the speed, the protocol and the switch act: the port always runs 8N1, and the data bits,
// stop bit and parity texts are stored only.
#include <string>

namespace kv {

struct SerialSettings {
    std::string portName = "COM1";
    std::string baudRate = "9600";
    std::string dataBits = "8";
    std::string stopBit = "1";
    std::string parityBit = "\xE6\x97\xA0";  // 无 (none)
    std::string protoType = "PELCO-D";
    int openSerial = 0;
    bool operator==(const SerialSettings&) const = default;
};

}  // namespace kv
