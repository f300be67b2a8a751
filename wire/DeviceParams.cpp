/*
 * Maps parameter type codes to block sizes and instantiates the encode and decode templates for
 * every block struct, each forwarding to the layout codec. The templates are defined here and only
 * declared in the header, so EncodeParam and DecodeParam link only for the types listed below.
 * VideoSizePixels turns the video size byte into pixels.
 */
#include "wire/DeviceParams.h"

#include "wire/LayoutCodec.h"

namespace kv {

// Each case returns the kSize of the struct whose kType equals that code. PARAM_RESET (12) and
// codes with no struct, such as 17 to 27, reach default and get 0, meaning there is no block to
// exchange.
std::size_t ParamBlockSize(int type) {
    switch (type) {
        case PARAM_BASE:
            return BaseParam::kSize;
        case PARAM_NETWORK:
            return NetworkParam::kSize;
        case PARAM_RECORD:
            return RecordParam::kSize;
        case PARAM_AUDIO:
            return AudioParam::kSize;
        case PARAM_MASK:
            return MaskParam::kSize;
        case PARAM_MOTION:
            return MotionParam::kSize;
        case PARAM_RS:
            return RSParam::kSize;
        case PARAM_SENSOR:
            return SensorParam::kSize;
        case PARAM_VIDEO:
            return VideoParam::kSize;
        case PARAM_VLOSS:
            return VLossParam::kSize;
        case PARAM_PAN:
            return PanParam::kSize;
        case PARAM_CAPTURE:
            return CaptureParam::kSize;
        case PARAM_WIFI:
            return WifiParam::kSize;
        case PARAM_3G:
            return Param3G::kSize;
        case PARAM_FTP:
            return FtpParam::kSize;
        case PARAM_MAIL:
            return MailParam::kSize;
        case PARAM_RS_EX:
            return RSParamEx::kSize;
        case PARAM_MOTION_EX:
            return MotionParamEx::kSize;
        default:
            return 0;
    }
}

// Only codes 0, 1 and 12 give true; PARAM_VIDEO (8) gives false, so its channel argument counts.
bool ParamTypeIgnoresChannel(int type) {
    return type == PARAM_BASE || type == PARAM_NETWORK || type == PARAM_RESET;
}

// Thin templates over EncodeLayout and DecodeLayout; the explicit instantiations below are what
// callers that include only the header link against.
template <class Block>
void EncodeParam(const Block& block, std::span<std::uint8_t> out) {
    EncodeLayout(block, out);
}

template <class Block>
bool DecodeParam(std::span<const std::uint8_t> in, Block& block) {
    return DecodeLayout(in, block);
}

// Every encode and decode checks that the fields meet their offsets and end at Block::kSize.
#define KV_PARAM_CODEC(Block)                                                \
    template void EncodeParam<Block>(const Block&, std::span<std::uint8_t>); \
    template bool DecodeParam<Block>(std::span<const std::uint8_t>, Block&);

// DaySegment is instantiated as well although it has no parameter type, so a single schedule day
// can be encoded or decoded on its own.
KV_PARAM_CODEC(BaseParam)
KV_PARAM_CODEC(NetworkParam)
KV_PARAM_CODEC(RecordParam)
KV_PARAM_CODEC(AudioParam)
KV_PARAM_CODEC(MaskParam)
KV_PARAM_CODEC(MotionParam)
KV_PARAM_CODEC(RSParam)
KV_PARAM_CODEC(SensorParam)
KV_PARAM_CODEC(VideoParam)
KV_PARAM_CODEC(VLossParam)
KV_PARAM_CODEC(PanParam)
KV_PARAM_CODEC(CaptureParam)
KV_PARAM_CODEC(WifiParam)
KV_PARAM_CODEC(Param3G)
KV_PARAM_CODEC(FtpParam)
KV_PARAM_CODEC(MailParam)
KV_PARAM_CODEC(RSParamEx)
KV_PARAM_CODEC(MotionParamEx)
KV_PARAM_CODEC(DaySegment)

#undef KV_PARAM_CODEC

VideoPixels VideoSizePixels(std::uint8_t videoSize) {
    // Codes 1, 3 and 4 have their own sizes. Code 2 (CIF) shares the default with unknown values,
    // so both 2 and 9 give 352 x 288.
    switch (videoSize) {
        case 1:
            return {704, 576};
        case 3:
            return {176, 144};
        case 4:
            return {1280, 720};
        default:
            return {352, 288};
    }
}

}  // namespace kv
