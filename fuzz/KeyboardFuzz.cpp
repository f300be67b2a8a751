// The serial PTZ keyboard: any byte stream, fed whole or byte by byte, gives the same frames,
// each of which maps to a command.
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "liveview/ptz/PelcoParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const kv::PelcoProtocol protocol = data[0] & 1 ? kv::PelcoProtocol::kP : kv::PelcoProtocol::kD;
    kv::PelcoParser whole(protocol);
    const std::vector<kv::PelcoFrame> frames = whole.Feed({data + 1, size - 1});
    kv::PelcoParser bytewise(protocol);
    std::vector<kv::PelcoFrame> one;
    for (std::size_t i = 1; i < size; ++i)
        bytewise.Feed(data[i], one);
    KVFUZZ_CHECK(one == frames);
    for (const kv::PelcoFrame& f : frames)
        (void)kv::MapPelcoFrame(protocol, f);
    return 0;
}
