#pragma once
// Builds text and writes it to a file descriptor with nothing but write(2): usable inside a
// signal handler, where the C library's formatting is not.
#include <cstddef>
#include <cstdint>

namespace kv::crash {

class SignalSafeWriter {
public:
    explicit SignalSafeWriter(int fd) : fd_(fd) {}
    ~SignalSafeWriter() { Flush(); }
    SignalSafeWriter(const SignalSafeWriter&) = delete;
    SignalSafeWriter& operator=(const SignalSafeWriter&) = delete;

    SignalSafeWriter& Text(const char* s);
    SignalSafeWriter& Text(const char* s, std::size_t n);
    SignalSafeWriter& Char(char c);
    // Decimal, at least `width` digits (zero-padded).
    SignalSafeWriter& Dec(std::uint64_t v, int width = 0);
    // Upper-case hexadecimal, at least `width` digits (zero-padded).
    SignalSafeWriter& Hex(std::uint64_t v, int width = 0);
    void Flush();

private:
    int fd_;
    char buffer_[512];
    std::size_t used_ = 0;
};

// The same formatting into a caller's buffer (always zero-terminated); the length written.
std::size_t FormatDec(char* out, std::size_t size, std::uint64_t v, int width = 0);
std::size_t FormatHex(char* out, std::size_t size, std::uint64_t v, int width = 0);

}  // namespace kv::crash
