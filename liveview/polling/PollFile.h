#pragma once
// "poll.dat": the polling list, entry after entry, no header, little-endian.
//
//   entry:  +0 u32 mode, +4 char[60] name, +64 u32 dwell, +68 u32 page count (written 0,
//           ignored), +72 N window records, +72+392N u32 dwell again (ignored on reading)
//   window: +0 i32 channel (-1 empty), +4 i32 reserved, +8 char[128] device number,
//           +136 char[128] channel name, +264 char[128] device name
//
// N is the window count of the page the mode gets (CPollItem.h). Texts fill their field with
// zero bytes; a text of 128 bytes has no terminator.
#include <cstddef>
#include <string>
#include <string_view>

#include "hub/stores/StoreFile.h"
#include "liveview/polling/CPoll.h"

namespace kv {

inline constexpr std::size_t kPollEntryHeaderSize = 72;
inline constexpr std::size_t kPollWindowRecordSize = 392;
// Larger files are not poll files and are left alone.
inline constexpr std::size_t kPollFileMaxBytes = 16u << 20;

// Bytes of one entry of the mode: 76 + 392 N.
std::size_t PollEntrySize(std::uint32_t mode);

std::string EncodePollEntry(const CPoll& entry);
std::string EncodePollFile(const PollList& list);

struct PollDecode {
    PollList list;
    // The last entry ended before its page did: it is kept, the windows and fields the file
    // did not hold stay empty.
    bool truncatedLast = false;
    std::size_t truncatedBytes = 0;  // bytes of that last entry the file held
};
PollDecode DecodePollFile(std::string_view bytes);

struct PollFileLoad {
    StoreRead result = StoreRead::kMissing;
    PollDecode decoded;
    std::string detail;  // what the log line says about a file that was not loaded whole
};
// A missing or empty file gives an empty list; one that cannot be read too (the file is kept).
PollFileLoad LoadPollFile(const std::string& path);
// Writes the whole list (atomically); false when the file cannot be written.
bool SavePollFile(const std::string& path, const PollList& list);

}  // namespace kv
