#pragma once
// What the recorder tests share: small file systems of their own (tmpfs, where the machine
// lets the test mount), numbered stream packets, and reading recordings back.
#include <cstdint>
#include <string>
#include <vector>

#include "record/CRecordDatabase.h"
#include "record/RecordDrives.h"

namespace kvtest {

// A tmpfs of `megabytes` mounted on a fresh folder, unmounted and removed at the end; or an
// ext4 file system in an image file of that size on a loop device (a disk's file system, with
// direct writes). Where mounting is not permitted, Mounted() is false and Reason() says why
// (tests skip then).
class ScratchMount {
public:
    enum class Kind { Tmpfs, Ext4 };
    explicit ScratchMount(std::uint64_t megabytes, Kind kind = Kind::Tmpfs);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    const std::string& Folder() const { return folder_; }
    void Unmount();

private:
    std::string folder_;
    std::string image_;  // the ext4 image file
    std::string reason_;
    bool mounted_ = false;
};

// Video packets of one channel whose payload begins with a running number (u64), so that a
// recording read back shows every packet and its order. Every `gop`-th packet is a key frame.
class NumberedPackets {
public:
    explicit NumberedPackets(std::size_t payloadBytes = 4000, int gop = 25, std::uint8_t channel = 0)
        : payload_(payloadBytes), gop_(gop), channel_(channel) {}
    std::vector<std::uint8_t> Next(std::uint32_t time);
    std::uint64_t Count() const { return next_; }

private:
    std::size_t payload_;
    int gop_;
    std::uint8_t channel_;
    std::uint64_t next_ = 0;
};

// The running number of a packet of NumberedPackets, or -1 for another packet.
std::int64_t PacketNumber(const std::vector<std::uint8_t>& payload);

struct ReadBack {
    bool opened = false;
    std::string error;
    std::vector<std::int64_t> numbers;  // of the whole packets, in file order
    std::uint64_t damaged = 0;          // skipped bytes and damaged regions
    std::uint64_t incompleteTail = 0;
    std::uint32_t start = 0, end = 0, dataLength = 0;
    bool indexAgrees = false;
    std::size_t indexEntries = 0;
    std::uint64_t fileSize = 0;
};
// Reads a recording file with the program's reader.
ReadBack ReadRecording(const std::string& nativePath);

// Every recording file under `folder` (recursively), sorted by name.
std::vector<std::string> RecordingFilesUnder(const std::string& folder);

}  // namespace kvtest
