#pragma once
// The file writer of the PlayCtrl family's picture capture: it writes whole buffers into one
// file, created anew at the first write, and stops writing once 10 MiB were written.
#include <cstddef>
#include <cstdint>
#include <string>

class CLogFile {
public:
    static constexpr std::uint64_t kMaxBytes = 10485760;

    CLogFile() = default;
    ~CLogFile() { Close(); }
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Paths of 260 characters or more are refused.
    bool SetPath(const std::string& path);
    // False when nothing (or not all) was written.
    bool Write(const void* data, std::size_t size);
    void Close();

private:
    int fd_ = -1;
    std::uint64_t written_ = 0;
    bool stopped_ = false;
    std::string path_;
};
