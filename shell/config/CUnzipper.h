#pragma once
// Reads a zip archive over minizip: its members in order, their names and attributes, and the
// bytes of the current member with the archive's CRC checked. Extraction into files is the
// caller's: it decides which members may become which files.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CUnzipper {
public:
    struct FileInfo {
        std::string name;  // as stored (any separators)
        std::uint64_t uncompressedSize = 0;
        std::uint32_t externalAttributes = 0;
        int madeBySystem = 0;  // high byte of "version made by": 0 DOS/Windows, 3 Unix
        bool encrypted = false;
        // Modification time from the member's date and time (local time), 0 when unknown.
        std::int64_t modifiedTime = 0;
        bool IsFolder() const;
        bool IsSymbolicLink() const;
    };
    enum class ReadResult { Ok, TooLarge, CrcError, ReadError, Stopped };
    // Takes the inflated bytes piece by piece; false stops the read (Stopped).
    using Sink = std::function<bool(const char* data, std::size_t size)>;

    CUnzipper() = default;
    ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    // False when the file is not a readable zip archive.
    bool OpenZip(const std::string& path);
    void CloseZip();
    // Number of members the central directory lists.
    std::uint64_t GetFileCount() const;
    bool GotoFirstFile();
    bool GotoNextFile();
    bool GetFileInfo(FileInfo& info);
    // The whole current member; more than maxBytes is refused without reading further.
    ReadResult ReadCurrentFile(std::string& out, std::uint64_t maxBytes);
    // The current member in pieces of at most 64 KiB, so that only one piece is held at a
    // time; more than maxBytes is refused without inflating further. The CRC is checked at the
    // end, so a sink that keeps the bytes must drop them unless the result is Ok.
    ReadResult StreamCurrentFile(const Sink& sink, std::uint64_t maxBytes);

private:
    void* unz_ = nullptr;
    bool empty_ = false;  // an archive without members
};
