#pragma once
// Clips for the real RTSP peer (tests/netlivec/gst_rtsp_peer.py), made by the ffmpeg program from
// its test pattern, and the key frames ffprobe finds in them: the outside judge of what the
// camera client hands on.
#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

struct PeerClip {
    enum class ParameterSets {
        InHeaderOnly,   // in the container's header alone: a server sends them in its description
        EveryKeyFrame,  // in band before every key frame
        OnceAtStart,    // in band before the first key frame only
    };
    bool h265 = false;
    int frames = 50;  // at 25 per second
    int keyInterval = 10;
    bool aac = false;  // an AAC sound track beside the pictures
    ParameterSets parameterSets = ParameterSets::EveryKeyFrame;
};

// Writes the clip as Matroska; false (with the reason) when ffmpeg or its encoder is missing.
bool MakePeerClip(const PeerClip& clip, const std::filesystem::path& out, std::string* why);

// ffprobe's key-frame flag of each picture of the clip, in order; empty when it cannot tell.
std::vector<int> ProbeKeyFrames(const std::filesystem::path& clip);

// Removes the parameter sets that follow the first ones from an Annex-B stream.
std::string KeepFirstParameterSets(const std::string& annexB, bool h265);

}  // namespace kvtest
