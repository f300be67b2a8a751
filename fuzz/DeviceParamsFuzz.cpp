// The parameter blocks a device returns, each at its exact size (the first byte picks the
// block; the rest, cut or padded with zeros, is the block): every block decodes, encodes to its
// size and decodes again to the same block; one byte short is refused and leaves it untouched.
#include <algorithm>
#include <span>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "wire/DeviceInfoBlock.h"
#include "wire/DeviceParams.h"

namespace {

template <class Block>
void RoundTrip(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> exact(Block::kSize, 0);
    std::copy_n(in.begin(), std::min(in.size(), Block::kSize), exact.begin());
    Block block{};
    KVFUZZ_CHECK(kv::DecodeParam<Block>(exact, block));
    // The output buffers start with different fill bytes (0xA5 here, 0x5A below), so any byte
    // EncodeParam leaves unwritten makes the two encodings differ.
    std::vector<std::uint8_t> out(Block::kSize, 0xA5);
    kv::EncodeParam(block, std::span<std::uint8_t>(out));
    Block again{};
    KVFUZZ_CHECK(kv::DecodeParam<Block>(out, again));
    // Decoding the encoding must give back the block first decoded from the padded input.
    KVFUZZ_CHECK(again == block);
    std::vector<std::uint8_t> twice(Block::kSize, 0x5A);
    kv::EncodeParam(again, std::span<std::uint8_t>(twice));
    // A second encode of the same block must match the first byte for byte, which also catches
    // bytes the encoder skipped.
    KVFUZZ_CHECK(twice == out);
    Block untouched{};
    // One byte short must be refused, and the target must still equal a default block afterwards.
    KVFUZZ_CHECK(!kv::DecodeParam<Block>(std::span<const std::uint8_t>(exact).first(Block::kSize - 1), untouched));
    KVFUZZ_CHECK(untouched == Block{});
}

void InfoBlock(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> exact(_stDeviceInfoBlock::kSize, 0);
    std::copy_n(in.begin(), std::min(in.size(), _stDeviceInfoBlock::kSize), exact.begin());
    // The info block must accept any bytes of its exact size.
    const auto block = _stDeviceInfoBlock::FromBytes(exact);
    KVFUZZ_CHECK(block.has_value());
    // The decoded texts must stay within their maximum lengths whatever the bytes hold.
    KVFUZZ_CHECK(block->DevNumText().size() <= _stDeviceInfoBlock::kDevNumMax);
    KVFUZZ_CHECK(block->VersionText().size() <= _stDeviceInfoBlock::kVersionMax);
    KVFUZZ_CHECK(!_stDeviceInfoBlock::FromBytes(std::span<const std::uint8_t>(exact).first(exact.size() - 1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, so it is skipped.
    if (size == 0) return 0;
    const std::span<const std::uint8_t> in(data + 1, size - 1);
    // Selector values 0 to 18 pick a parameter block, and 19 goes to the device info block.
    switch (data[0] % 20) {
        case 0: RoundTrip<BaseParam>(in); break;
        case 1: RoundTrip<NetworkParam>(in); break;
        case 2: RoundTrip<RecordParam>(in); break;
        case 3: RoundTrip<AudioParam>(in); break;
        case 4: RoundTrip<MaskParam>(in); break;
        case 5: RoundTrip<MotionParam>(in); break;
        case 6: RoundTrip<RSParam>(in); break;
        case 7: RoundTrip<SensorParam>(in); break;
        case 8: {
            RoundTrip<VideoParam>(in);
            // Any first byte, or 0 when there is none, must map to a picture size with both sides
            // positive.
            const kv::VideoPixels p = kv::VideoSizePixels(in.empty() ? 0 : in[0]);
            KVFUZZ_CHECK(p.width > 0 && p.height > 0);
            break;
        }
        case 9: RoundTrip<VLossParam>(in); break;
        case 10: RoundTrip<PanParam>(in); break;
        case 11: RoundTrip<CaptureParam>(in); break;
        case 12: RoundTrip<WifiParam>(in); break;
        case 13: RoundTrip<Param3G>(in); break;
        case 14: RoundTrip<FtpParam>(in); break;
        case 15: RoundTrip<MailParam>(in); break;
        case 16: RoundTrip<RSParamEx>(in); break;
        case 17: RoundTrip<MotionParamEx>(in); break;
        case 18: RoundTrip<DaySegment>(in); break;
        default: InfoBlock(in); break;
    }
    return 0;
}
