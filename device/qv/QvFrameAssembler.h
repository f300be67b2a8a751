#pragma once
// Makes every key frame of a QV stream stand on its own before it becomes a packet: parameter
// sets that a camera or server sends in frames of their own (or only once, or only in its
// description) are kept and carried into each key frame that lacks them, so that a recording or
// the pre-record ring that starts there decodes. Frames without parameter sets pass unchanged.
// One assembler per stream; not thread-safe.
#include <array>
#include <cstdint>
#include <vector>

#include "device/qv/QvFrameType.h"

namespace kv::qv {

class QvFrameAssembler {
public:
    struct Frame {
        const std::uint8_t* data = nullptr;  // the payload itself, or the assembler's copy
        std::uint32_t length = 0;
        std::uint8_t type = 0;  // FrameTypeOf the frame handed on
    };
    // Parameter sets kept per kind, and the longest one taken (anything longer is no parameter
    // set a camera sends).
    static constexpr std::size_t kMaxPerKind = 8;
    static constexpr std::size_t kMaxParameterSet = 4096;

    // One video payload (Annex-B). False when it carried nothing but parameter sets: they are
    // kept for the next key frame and nothing is handed on now.
    bool Take(const std::uint8_t* payload, std::uint32_t length, bool hevc, Frame* out);
    // A new stream: nothing kept from the old one.
    void Reset();

private:
    using Nal = std::vector<std::uint8_t>;  // with its start code
    void Keep(const std::uint8_t* payload, std::uint32_t length, bool hevc);

    std::array<std::vector<Nal>, FrameHead::kParameterSetKinds> kept_;
    std::vector<std::uint8_t> frame_;
};

}  // namespace kv::qv
