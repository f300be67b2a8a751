/*
 * Builds stream packets byte by byte and writes whole recording files from clips of access units.
 * Packet lays out the frame header that VideoPacket and AudioPacket share. WriteRecording passes
 * each unit through RecordFileWriter, optionally splitting key frames into two packets and adding
 * a tone packet after each video packet. It mirrors every offset and time into a RecordingLayout
 * the tests compare against. CachedClip makes each clip once and keeps it for the life of the
 * program.
 */
#include "record/support/RecordingFixture.h"

#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "media/CodecProbe.h"
#include "record/RecordFileWriter.h"

namespace kvtest {
namespace {

// Writes v little-endian into four bytes that must already exist at b[at].
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> Packet(char kind, const std::vector<std::uint8_t>& payload, std::uint32_t time,
                                 std::uint8_t frameType, std::uint8_t channel, bool withTime) {
    // The time-carrying header is 8 bytes longer, holding a second copy of the time at offset 30.
    const std::size_t prefix = withTime ? 38 : 30;
    std::vector<std::uint8_t> b(prefix + payload.size(), 0);
    const char magic[] = {'X', 'C', 'X', 'B', kind};
    for (int i = 0; i < 5; ++i)
        b[i] = static_cast<std::uint8_t>(magic[i]);
    b[7] = channel;
    b[10] = frameType;
    b[11] = kind == 'V' ? 3 : 0;
    b[13] = kind == 'V' ? 1 : 0;
    Put32(b, 18, static_cast<std::uint32_t>(payload.size()));
    Put32(b, 22, time);
    // Bytes 28–29 keep only the low 16 bits of the length; the full length is at 18.
    b[28] = static_cast<std::uint8_t>(payload.size());
    b[29] = static_cast<std::uint8_t>(payload.size() >> 8);
    if (withTime) Put32(b, 30, time);
    std::copy(payload.begin(), payload.end(), b.begin() + static_cast<std::ptrdiff_t>(prefix));
    return b;
}

std::vector<std::uint8_t> ToneALaw(int n, int phase) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Bytes of a 1 kHz tone; the tests only count and place them.
        const double s = std::sin(2 * M_PI * 1000.0 * (phase + i) / 8000.0);
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(128 + static_cast<int>(100 * s));
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> VideoPacket(const std::vector<std::uint8_t>& payload, std::uint32_t time, bool key,
                                      std::uint8_t channel, bool withTime) {
    return Packet('V', payload, time, key ? 7 : 1, channel, withTime);
}

std::vector<std::uint8_t> AudioPacket(const std::vector<std::uint8_t>& payload, std::uint32_t time) {
    return Packet('A', payload, time, 1, 0, false);
}

RecordingLayout WriteRecording(const std::filesystem::path& path, const std::vector<AccessUnit>& units,
                               const RecordingSpec& spec) {
    kv::RecordFileWriter w;
    _stRecordFileHeader h;
    h.devNumId = spec.devNumId;
    h.startTime = spec.startTime;
    if (!w.Open(path.string(), h)) throw std::runtime_error("cannot create " + path.string());
    RecordingLayout layout;
    // Offsets start at 512, where the data begins after the file header, matching dataEnd = 512 +
    // L.
    std::uint64_t offset = 512;
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Integer division groups frames into seconds: with fps 25 and leadFrames 10, units 0–14
        // get startTime and unit 15 gets startTime + 1.
        const std::uint32_t t = spec.startTime + static_cast<std::uint32_t>((i + spec.leadFrames) / spec.fps);
        std::vector<std::uint8_t> unit(units[i].bytes.begin(), units[i].bytes.end());
        if (spec.splitParameterSets && units[i].key) {
            // Everything before the first picture slice goes into a packet of its own.
            std::size_t cut = 0;
            for (const kv::NalUnit& n : kv::CodecProbe::SplitNalUnits(unit.data(), unit.size())) {
                const std::uint8_t h = unit[n.offset];
                const int hevcType = (h >> 1) & 0x3F;
                // Each header byte is tested both as an H.264 IDR slice (type 5) and as an H.265
                // IDR slice (types 19, 20).
                const bool slice = (h & 0x1F) == 5 || hevcType == 19 || hevcType == 20;
                if (slice) {
                    // Cutting before the start code keeps the slice's start code with the slice.
                    cut = n.offset - static_cast<std::size_t>(n.startCodeLength);
                    break;
                }
            }
            // cut is also 0 when the first unit is itself a slice, leaving no parameter sets to
            // split off.
            if (cut == 0) throw std::runtime_error("no slice found in a key frame");
            auto sets = VideoPacket(
                std::vector<std::uint8_t>(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(cut)), t,
                true);
            layout.packetOffsets.push_back(offset);
            w.AppendPacket(sets.data(), sets.size(), t);
            offset += sets.size();
            unit.erase(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(cut));
        }
        // A split key frame's slice packet is not marked key; only the parameter-set packet is.
        auto pkt = VideoPacket(unit, t, units[i].key && !spec.splitParameterSets);
        layout.frameTimes.push_back(t);
        // videoOffsets points at the slice packet, while packetOffsets also lists the
        // parameter-set packet before it.
        layout.videoOffsets.push_back(offset);
        layout.packetOffsets.push_back(offset);
        w.AppendPacket(pkt.data(), pkt.size(), t);
        offset += pkt.size();
        if (spec.audio) {
            auto a = AudioPacket(ToneALaw(320, static_cast<int>(i) * 320), t);
            layout.packetOffsets.push_back(offset);
            w.AppendPacket(a.data(), a.size(), t);
            offset += a.size();
        }
    }
    layout.dataEnd = offset;
    // The end is one second past the last frame; with no frames it equals the start.
    layout.endTime = layout.frameTimes.empty() ? spec.startTime : layout.frameTimes.back() + 1;
    if (spec.finalize)
        w.Finalize(layout.endTime);
    else
        w.Close();
    return layout;
}

const std::vector<AccessUnit>& CachedClip(const ClipSpec& spec) {
    static std::mutex m;
    // Every field of the clip description is in the key, so clips differing in any of them are
    // made separately.
    static std::map<std::tuple<kv::VideoCodec, int, int, int, int, int, int>, std::vector<AccessUnit>> cache;
    std::lock_guard<std::mutex> l(m);
    auto key =
        std::make_tuple(spec.codec, spec.width, spec.height, spec.frames, spec.fps, spec.gop, spec.bFrames);
    auto it = cache.find(key);
    // MakeClip runs under the lock, so concurrent callers wait rather than make the same clip
    // twice; map nodes never move, so returned references stay valid.
    if (it == cache.end()) it = cache.emplace(key, MakeClip(spec)).first;
    return it->second;
}

}  // namespace kvtest
