#pragma once
// Builds stream packets and recording files for the tests, byte by byte from the layout (not
// through the code under test, except where a test says so).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestClips.h"

namespace kvtest {

// "XCXBV" packet: frame header with channel, frame type (7 for key, else 1), payload length,
// time; the 8-byte time unless `withTime` is false (relayed packets).
std::vector<std::uint8_t> VideoPacket(const std::vector<std::uint8_t>& payload, std::uint32_t time, bool key,
                                      std::uint8_t channel = 0, bool withTime = true);
// "XCXBA" packet: frame type 1, no time field.
std::vector<std::uint8_t> AudioPacket(const std::vector<std::uint8_t>& payload, std::uint32_t time);

struct RecordingSpec {
    std::uint32_t startTime = 1765000000;  // header start and the time of frame 0's second
    int fps = 25;
    int leadFrames = 0;    // frames of the first second that lie before the recording started
    bool audio = false;    // a 320-byte A-law packet after every video packet
    bool finalize = true;  // false: the header keeps length 0 (program ended while recording)
    // Key frames go out as two packets, the parameter sets first, as some devices send them.
    bool splitParameterSets = false;
    std::string devNumId = "DVR-0001";
};

struct RecordingLayout {
    std::vector<std::uint32_t> frameTimes;     // seconds of each video packet
    std::vector<std::uint64_t> videoOffsets;   // file offset of each video packet
    std::vector<std::uint64_t> packetOffsets;  // every packet
    std::uint64_t dataEnd = 0;                 // 512 + L
    std::uint32_t endTime = 0;
};

// Writes units as a recording file through RecordFileWriter.
RecordingLayout WriteRecording(const std::filesystem::path& path, const std::vector<AccessUnit>& units,
                               const RecordingSpec& spec = {});

// Access units of a clip, made once per clip description for the life of the test program.
const std::vector<AccessUnit>& CachedClip(const ClipSpec& spec);

}  // namespace kvtest
