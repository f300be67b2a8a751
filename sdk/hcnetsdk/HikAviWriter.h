#pragma once
// Writes a downloaded recording as an AVI file: the device's access units copied as they are,
// one per frame at the recording's frame rate. The file is written under a temporary name and
// renamed when it is finished; an abandoned file is removed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kv::hik {

class HikAviWriter {
public:
    enum class Codec { H264, H265 };
    HikAviWriter();
    ~HikAviWriter();  // Abandon() unless Finish() ran
    HikAviWriter(const HikAviWriter&) = delete;
    HikAviWriter& operator=(const HikAviWriter&) = delete;

    // The header is written with the first unit, whose codec it needs.
    bool Open(const std::string& path, int fps);
    bool Write(std::string_view unit, bool key, Codec codec);
    // Writes the index, renames the file into place. False when nothing usable was written.
    bool Finish();
    void Abandon();
    std::uint64_t Frames() const { return frames_; }
    const std::string& LastError() const { return error_; }

private:
    struct Av;
    bool Start(std::string_view unit, Codec codec);
    std::string path_;
    std::string temp_;
    int fps_ = 25;
    std::unique_ptr<Av> av_;
    bool started_ = false;
    bool waitingKey_ = true;
    std::uint64_t frames_ = 0;
    std::string error_;
};

}  // namespace kv::hik
