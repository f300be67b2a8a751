/*
 * Gives the recorder tests scratch file systems, numbered video packets and a summary of a
 * recording read back. ScratchMount makes its folder and mount in the constructor and undoes both
 * in the destructor. NumberedPackets writes a running number into each payload, and PacketNumber
 * reads it back, which ReadRecording does for every packet it can read. RecordingFilesUnder
 * collects the recording files a test then passes to ReadRecording.
 */
#include "record/support/RecorderTestKit.h"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "record/RecordFileName.h"
#include "record/RecordFileReader.h"
#include "record/support/RecordingFixture.h"

namespace kvtest {

ScratchMount::ScratchMount(std::uint64_t megabytes, Kind kind) {
    char pattern[] = "/tmp/kv-drive-XXXXXX";
    // mkdtemp replaces the XXXXXX in pattern in place; on failure folder_ stays empty, so the
    // destructor removes nothing.
    if (!::mkdtemp(pattern)) {
        reason_ = std::string("no scratch folder: ") + std::strerror(errno);
        return;
    }
    folder_ = pattern;
    if (kind == Kind::Ext4) {
        // The folder name is mkdtemp's: no character the shell would read.
        image_ = folder_ + ".img";
        const std::string make = "truncate -s " + std::to_string(megabytes) + "M " + image_ +
                                 " && mkfs.ext4 -q -F " + image_ + " >/dev/null 2>&1 && mount -o loop " + image_ +
                                 " " + folder_ + " >/dev/null 2>&1";
        // Any step of the && chain that fails makes the whole command return nonzero.
        if (std::system(make.c_str()) != 0) {
            reason_ = "this machine does not let the test make and mount an ext4 image on a loop device; run "
                      "as root with mkfs.ext4 and loop devices";
            return;
        }
        mounted_ = true;
        return;
    }
    // The size is in megabytes ("m"), so 64 gives "size=64m,mode=0755".
    const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0755";
    if (::mount("kvtest", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = "this machine does not let the test mount a file system (" +
                  std::string(std::strerror(errno)) + "); run as root on a machine that allows mounts";
        return;
    }
    mounted_ = true;
}

ScratchMount::~ScratchMount() {
    // Unmount comes first, so remove_all deletes the emptied mount point rather than the mounted
    // file system's contents; the error_code overloads keep the destructor from throwing.
    Unmount();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    // The loop device lets the image go once the lazy unmount is through.
    if (!image_.empty()) std::filesystem::remove(image_, ec);
}

void ScratchMount::Unmount() {
    // MNT_DETACH detaches even while files are open; clearing mounted_ makes a second call do
    // nothing.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    mounted_ = false;
}

std::vector<std::uint8_t> NumberedPackets::Next(std::uint32_t time) {
    // Payloads are at least 8 bytes so the number always fits; the rest is filler.
    std::vector<std::uint8_t> payload(std::max<std::size_t>(payload_, 8), 0x5A);
    const std::uint64_t n = next_++;
    for (int i = 0; i < 8; ++i)
        payload[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    // Packet n is a key frame when n is a multiple of gop_, so with gop 25 packets 0, 25 and 50
    // are keys.
    return VideoPacket(payload, time, n % static_cast<std::uint64_t>(gop_) == 0, channel_);
}

std::int64_t PacketNumber(const std::vector<std::uint8_t>& payload) {
    // Any payload of 8 bytes or more yields a number, whatever packet it came from.
    if (payload.size() < 8) return -1;
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
        n |= static_cast<std::uint64_t>(payload[static_cast<std::size_t>(i)]) << (8 * i);
    return static_cast<std::int64_t>(n);
}

ReadBack ReadRecording(const std::string& nativePath) {
    ReadBack r;
    auto reader = kv::RecordFileReader::Open(nativePath, &r.error);
    if (!reader) return r;
    r.opened = true;
    // Skipped bytes and damaged regions are added into one count.
    r.damaged = reader->SkippedBytes() + reader->DamagedRegions();
    r.incompleteTail = reader->IncompleteTail();
    r.start = reader->Header().startTime;
    r.end = reader->Header().endTime;
    r.dataLength = reader->Header().dataLength;
    r.fileSize = reader->FileSize();
    r.indexEntries = reader->StoredIndex().size();
    r.indexAgrees = reader->StoredIndexAgrees();
    std::vector<std::uint8_t> payload;
    for (std::size_t i = 0; i < reader->Packets().size(); ++i) {
        // Reading stops at the first payload that fails, so numbers can be shorter than the packet
        // list.
        if (!reader->ReadPayload(i, payload)) break;
        r.numbers.push_back(PacketNumber(payload));
    }
    return r;
}

std::vector<std::string> RecordingFilesUnder(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error_code form, a missing folder gives an empty list instead of an exception, and
    // the walk stops at the first error.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && kv::RecordFileName::IsRecordingName(it->path().filename().string()))
            out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kvtest
