/*
 * Wraps a minizip handle held as an opaque pointer. OpenZip opens the archive, GotoFirstFile and
 * GotoNextFile move a cursor through the central directory, and GetFileInfo and the two read
 * methods act on the member under that cursor. Reads go through StreamCurrentFile, which inflates
 * in 64 KiB chunks, counts the real bytes against a limit and reports the CRC check made when the
 * member is closed. An archive holding no members opens successfully without a handle, so the
 * other methods then return zero, false or ReadError.
 */
#include "shell/config/CUnzipper.h"

#include <unzip.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

unzFile Unz(void* p) {
    return static_cast<unzFile>(p);
}

constexpr unsigned kChunk = 64 * 1024;
constexpr int kMadeByUnix = 3;
constexpr std::uint32_t kUnixTypeMask = 0170000u;
constexpr std::uint32_t kUnixSymlink = 0120000u;
constexpr std::uint32_t kUnixFolder = 0040000u;
constexpr std::uint32_t kDosFolder = 0x10;

}  // namespace

bool CUnzipper::FileInfo::IsFolder() const {
    // A trailing separator marks a folder whatever the system; otherwise the Unix type bits in the
    // upper half of the attributes decide, and last the DOS folder bit in the low byte.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
    if (madeBySystem == kMadeByUnix && ((externalAttributes >> 16) & kUnixTypeMask) == kUnixFolder)
        return true;
    return (externalAttributes & kDosFolder) != 0;
}

bool CUnzipper::FileInfo::IsSymbolicLink() const {
    // Only archives made on Unix carry a mode in the upper 16 bits, so links from other systems
    // are not recognised.
    return madeBySystem == kMadeByUnix && ((externalAttributes >> 16) & kUnixTypeMask) == kUnixSymlink;
}

CUnzipper::~CUnzipper() {
    CloseZip();
}

namespace {

// An archive without members is its end record alone (with its comment). minizip takes an end
// record at the very start of the file for none at all, so it is recognised here.
bool IsEmptyArchive(const std::string& path) {
    constexpr std::size_t kEndRecord = 22;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::array<unsigned char, kEndRecord> end{};
    const bool read = std::fread(end.data(), 1, end.size(), f) == end.size();
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    // The first 22 bytes must be an end record: its signature, a total entry count of zero (bytes
    // 10 and 11, little-endian), and a file size equal to 22 plus the comment length (bytes 20 and
    // 21). Example: a 30-byte file whose comment length is 8 passes. A file shorter than 22 bytes
    // fails the read.
    if (!read || end[0] != 0x50 || end[1] != 0x4B || end[2] != 0x05 || end[3] != 0x06) return false;
    const unsigned entries = end[10] | (end[11] << 8);
    const unsigned comment = end[20] | (end[21] << 8);
    return entries == 0 && size == static_cast<long>(kEndRecord + comment);
}

}  // namespace

bool CUnzipper::OpenZip(const std::string& path) {
    CloseZip();
    unz_ = unzOpen64(path.c_str());
    // Consulted only when minizip refuses the file, so a normal archive never pays for the extra
    // read.
    empty_ = !unz_ && IsEmptyArchive(path);
    return unz_ != nullptr || empty_;
}

void CUnzipper::CloseZip() {
    if (unz_) unzClose(Unz(unz_));
    unz_ = nullptr;
    empty_ = false;
}

std::uint64_t CUnzipper::GetFileCount() const {
    if (!unz_) return 0;
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(Unz(unz_), &info) != UNZ_OK) return 0;
    return info.number_entry;
}

bool CUnzipper::GotoFirstFile() {
    return unz_ && unzGoToFirstFile(Unz(unz_)) == UNZ_OK;
}

bool CUnzipper::GotoNextFile() {
    return unz_ && unzGoToNextFile(Unz(unz_)) == UNZ_OK;
}

bool CUnzipper::GetFileInfo(FileInfo& out) {
    if (!unz_) return false;
    unz_file_info64 info{};
    // Names are at most 64 KiB in the format; read the length first, then the name.
    if (unzGetCurrentFileInfo64(Unz(unz_), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // One extra byte keeps the buffer non-empty for a zero-length name; the name is then taken by
    // its length, not by a terminator.
    std::vector<char> name(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(Unz(unz_), &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return false;
    out.name.assign(name.data(), info.size_filename);
    out.uncompressedSize = info.uncompressed_size;
    out.externalAttributes = static_cast<std::uint32_t>(info.external_fa);
    // The host system is the high byte of the version-made-by field; for example, 0x031E gives 3,
    // Unix.
    out.madeBySystem = static_cast<int>((info.version >> 8) & 0xFF);
    out.encrypted = (info.flag & 1) != 0;
    std::tm t{};
    t.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    t.tm_min = static_cast<int>(info.tmu_date.tm_min);
    t.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    t.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    // minizip already counts months from 0, as std::tm does; only the year needs rebasing.
    t.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    t.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    // -1 lets mktime decide whether daylight saving applies to the stored local time.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    // A time that mktime cannot represent becomes 0, the unknown value.
    out.modifiedTime = when == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(when);
    return true;
}

CUnzipper::ReadResult CUnzipper::ReadCurrentFile(std::string& out, std::uint64_t maxBytes) {
    out.clear();
    const ReadResult result = StreamCurrentFile(
        [&out](const char* data, std::size_t size) {
            out.append(data, size);
            return true;
        },
        maxBytes);
    // A partial or unverified member is never handed back.
    if (result != ReadResult::Ok) out.clear();
    return result;
}

CUnzipper::ReadResult CUnzipper::StreamCurrentFile(const Sink& sink, std::uint64_t maxBytes) {
    if (!unz_ || unzOpenCurrentFile(Unz(unz_)) != UNZ_OK) return ReadResult::ReadError;
    std::vector<char> buffer(kChunk);
    std::uint64_t total = 0;
    ReadResult result = ReadResult::Ok;
    for (;;) {
        const int n = unzReadCurrentFile(Unz(unz_), buffer.data(), kChunk);
        if (n < 0) {
            result = n == UNZ_CRCERROR ? ReadResult::CrcError : ReadResult::ReadError;
            break;
        }
        if (n == 0) break;
        // The size in the header is the archive's claim: the bytes themselves are counted.
        total += static_cast<std::uint64_t>(n);
        // Checked before the sink runs, so no byte beyond the limit reaches it. Example: maxBytes
        // 100000 with 64 KiB chunks stops on the second chunk at 131072, after the sink took
        // 65536.
        if (total > maxBytes) {
            result = ReadResult::TooLarge;
            break;
        }
        if (!sink(buffer.data(), static_cast<std::size_t>(n))) {
            result = ReadResult::Stopped;
            break;
        }
    }
    const int closed = unzCloseCurrentFile(Unz(unz_));
    // The close status matters only when reading finished. A read cut short by the limit or by the
    // sink leaves the member unchecked, and its own result is kept.
    if (result == ReadResult::Ok && closed == UNZ_CRCERROR)
        result = ReadResult::CrcError;
    else if (result == ReadResult::Ok && closed != UNZ_OK)
        result = ReadResult::ReadError;
    return result;
}
