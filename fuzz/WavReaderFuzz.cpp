// The alarm sounds' wave reader and the talk files' reader: any bytes are refused or give a
// format within its limits, a duration that fits, and PCM of the declared size.
#include <limits>
#include <string>

#include "alarm/CWavePlayer.h"
#include "alarm/WaveFileReader.h"
#include "fuzz/FuzzSupport.h"
#include "media/audio/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::alarm::WaveFileReader reader;
    if (reader.OpenBytes(std::vector<std::uint8_t>(data, data + size))) {
        KVFUZZ_CHECK(reader.DataSize() <= kv::alarm::WaveFileReader::kMaxDataBytes);
        const kv::alarm::LoadedWave wave = kv::alarm::CWavePlayer::ReadWave(reader);
        KVFUZZ_CHECK(wave.durationMs >= 0);
        if (wave.result == 0) {
            KVFUZZ_CHECK(wave.pcm.size() == reader.DataSize());
            KVFUZZ_CHECK(wave.format.channels >= kv::alarm::kMinWaveChannels);
        }
    }
    std::string error;
    if (const auto wav = kv::WavFile::Parse(std::vector<std::uint8_t>(data, data + size), &error)) {
        KVFUZZ_CHECK(wav->format.Valid());
        KVFUZZ_CHECK(wav->samples.size() * 2 <= size);
    }
    return 0;
}
