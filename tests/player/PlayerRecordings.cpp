/*
 * Writes one recording per channel for sixteen channels: each clip is rendered, written to the
 * native path that its logical drive-D name maps to, measured, and then pushed to the index as a
 * row under the same logical name.
 */
#include "PlayerRecordings.h"

#include <filesystem>

#include "record/RecordFileName.h"
#include "record/support/RecordingFixture.h"

namespace kvtest {

std::vector<std::string> WriteSixteenChannels(const kv::RecordDrives& drives, CRecordDatabase& index,
                                              std::int64_t start, int seconds) {
    ClipSpec clip;
    clip.width = 176;
    clip.height = 144;
    // At 10 frames a second, 60 seconds gives 600 frames; with a GOP of 10 that is one key picture
    // per second.
    clip.frames = seconds * 10;
    clip.fps = 10;
    clip.gop = 10;
    RecordingSpec rec;
    rec.startTime = static_cast<std::uint32_t>(start);
    rec.fps = 10;
    const auto t = kv::RecordLocalTime::FromUnixMs(start * 1000);
    std::vector<std::string> paths;
    for (int ch = 0; ch < 16; ++ch) {
        const std::string logical = kv::RecordFileName::FilePath('D', "Gate", ch, 1, t);
        const std::string native = *drives.ToNative(logical);
        // The channel's folder must exist before WriteRecording opens the file.
        std::filesystem::create_directories(std::filesystem::path(native).parent_path());
        WriteRecording(native, CachedClip(clip), rec);
        RecordIndexRow row;
        row.allPatch = logical;
        row.severName = "Gate";
        row.recDrive = "D";
        row.time = start;
        row.endTime = start + seconds;
        // The size is read after the write, so the row records the file's actual bytes.
        row.fileLen = std::to_string(std::filesystem::file_size(native));
        row.recordType = "MAN";
        // Channel ids are 1-based, while FilePath is given the 0-based ch.
        row.chanId = ch + 1;
        index.PushInsert(row);
        paths.push_back(native);
    }
    return paths;
}

}  // namespace kvtest
