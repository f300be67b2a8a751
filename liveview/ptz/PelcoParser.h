#pragma once
// PELCO-D and PELCO-P frames from a serial PTZ keyboard, and what each means for the camera.
//
//   D: FF addr cmd1 cmd2 data1 data2 sum        sum = bytes 1..5 mod 256
//   P: A0 addr data1 data2 data3 data4 AF xor   xor = bytes 0..6 XORed
//
// Both parsers look for a frame at every start byte and take it only when its check holds; a
// frame that fails is dropped by its start byte alone, and the search goes on from the byte
// after it. So 0xFF inside a D frame (a turbo speed, a sum of 0xFF) is data, and a frame right
// after a broken one is still found. A P frame may carry stray bytes before its end byte AF;
// they are left out of the check.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "wire/PTZCommand.h"

namespace kv {

enum class PelcoProtocol { kD, kP };

// [Serial] ProtoType: exactly "PELCO-D" is D; anything else P.
PelcoProtocol PelcoProtocolOf(std::string_view protoType);

// Bytes 1 to 5 of a frame: the camera address and c1, c2, d1, d2 (D: command 1, command 2,
// data 1, data 2; P: data 1 to 4).
struct PelcoFrame {
    std::uint8_t address = 0;
    std::uint8_t c1 = 0, c2 = 0, d1 = 0, d2 = 0;
    bool operator==(const PelcoFrame&) const = default;
};

class PelcoParser {
public:
    // The longest run of bytes kept while a frame is looked for.
    static constexpr std::size_t kBufferSize = 512;

    explicit PelcoParser(PelcoProtocol protocol) : protocol_(protocol) {}

    // Takes one byte; every frame it completes is appended to `frames`.
    void Feed(std::uint8_t byte, std::vector<PelcoFrame>& frames);
    std::vector<PelcoFrame> Feed(std::span<const std::uint8_t> bytes);

private:
    // A frame at the start of the buffer: its length when whole and valid, 0 when more bytes
    // are needed, -1 when it is no frame.
    int FrameAtStart(PelcoFrame& frame) const;

    PelcoProtocol protocol_;
    std::vector<std::uint8_t> buffer_;
};

// The PTZ command a frame stands for (channel byte 0). A frame that matches no row (several
// direction bits at once, say) stops the camera.
_stPTZCommand MapPelcoFrame(PelcoProtocol protocol, const PelcoFrame& frame);

}  // namespace kv
