/*
 * Formats numbers into a caller's buffer, or collects text in a 512-byte buffer handed to write(2)
 * when full, on Flush and in the destructor. FormatDec and FormatHex share one digit routine. The
 * writer depends on no allocation or library formatting, so the crash handler can use it.
 */
#include "program/crash/SignalSafeWriter.h"

#include <unistd.h>

#include <cerrno>

namespace kv::crash {

namespace {

// Produces digits least-significant first into tmp, pads them to width with zeros, then copies
// them out in reverse. For example, v=5 with width 2 gives "05". Width is capped at 24, and a
// short out keeps the leading digits.
std::size_t Format(char* out, std::size_t size, std::uint64_t v, int width, unsigned base) {
    static const char kDigits[] = "0123456789ABCDEF";
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = kDigits[v % base];
        v /= base;
    } while (v != 0 && n < static_cast<int>(sizeof tmp));
    while (n < width && n < static_cast<int>(sizeof tmp))
        tmp[n++] = '0';
    std::size_t len = 0;
    while (n > 0 && len + 1 < size)
        out[len++] = tmp[--n];
    // When size is 0, nothing is written and the result is 0.
    if (size > 0) out[len] = '\0';
    return len;
}

}  // namespace

std::size_t FormatDec(char* out, std::size_t size, std::uint64_t v, int width) {
    return Format(out, size, v, width, 10);
}

std::size_t FormatHex(char* out, std::size_t size, std::uint64_t v, int width) {
    return Format(out, size, v, width, 16);
}

SignalSafeWriter& SignalSafeWriter::Text(const char* s) {
    if (!s) return *this;
    std::size_t n = 0;
    while (s[n])
        ++n;
    return Text(s, n);
}

SignalSafeWriter& SignalSafeWriter::Text(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        Char(s[i]);
    return *this;
}

SignalSafeWriter& SignalSafeWriter::Char(char c) {
    // Flushing before the store means a full buffer never overflows, however long the text is.
    if (used_ == sizeof buffer_) Flush();
    buffer_[used_++] = c;
    return *this;
}

SignalSafeWriter& SignalSafeWriter::Dec(std::uint64_t v, int width) {
    char digits[32];
    return Text(digits, FormatDec(digits, sizeof digits, v, width));
}

SignalSafeWriter& SignalSafeWriter::Hex(std::uint64_t v, int width) {
    char digits[32];
    return Text(digits, FormatHex(digits, sizeof digits, v, width));
}

// Retries interrupted writes. On an error or a zero-length write, the rest of the buffer is
// dropped. used_ is reset either way, so later text is not blocked.
void SignalSafeWriter::Flush() {
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
}

}  // namespace kv::crash
