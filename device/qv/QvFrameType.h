#pragma once
#include <cstdint>

namespace kv::qv {

// Frame type written into byte 10 of a video packet for a frame of the camera client.
//
// H.264 (and any codec but H.265): the low 4 bits of the byte after the frame's 4-byte start
// code, so that a frame opening with a sequence parameter set gives 7, which recorders and the
// pre-record ring take as a key frame. An access unit delimiter in front (standard RTSP servers
// send one; the family's cameras do not) is passed over.
//
// H.265 (media description codec 5): that rule never yields 7 for a key frame (a parameter set
// or an IRAP slice has an even first header byte), so such frames are marked 7 explicitly;
// every other H.265 frame keeps the low 4 bits, which are never 7 for them.
std::uint8_t FrameTypeOf(const std::uint8_t* frame, std::uint32_t length, bool hevc);

}  // namespace kv::qv
