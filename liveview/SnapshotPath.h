#pragma once
// Where a snapshot goes: <record drive>/Snap/<device>/<channel>/<date>/[date][time][ch][MAN].BMP.
// Device names come from operators and from peers (platform-server records), so the name is
// made one safe path component first: it can never climb out of the snapshot folder or name a
// folder of its own choosing.
#include <ctime>
#include <string>

namespace kv {

// One path component from an outside name: path separators, the characters Windows refuses in
// names (\ / : * ? " < > |) and control characters become '_', leading dots and spaces and
// trailing dots and spaces go, the length is cut to 64 bytes on a UTF-8 character boundary;
// `fallback` when nothing is left.
std::string SafePathComponent(const std::string& name, const std::string& fallback);

struct SnapshotTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
// The local time now with milliseconds.
SnapshotTime SnapshotTimeNow();

// The snapshot's full path under `driveFolder` (with or without its trailing '/'), for channel
// `channel` (0-based) of the device `deviceName` (its id names the folder when the name is
// unusable).
std::string SnapshotPath(const std::string& driveFolder, const std::string& deviceName, int deviceId,
                         int channel, const SnapshotTime& t);

// The folder of a record drive letter: [RecordDrives] <letter> of "Orvik.ini" when set, else
// "<program folder>record/<letter>/". Always with a trailing '/'.
std::string RecordDriveFolder(const std::string& programFolder, char letter);

}  // namespace kv
