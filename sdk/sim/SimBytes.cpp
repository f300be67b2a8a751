/*
 * Out-of-line writer and reader routines. Each reader getter checks bounds before it moves, and a
 * failure leaves the position unchanged.
 */
#include "sdk/sim/SimBytes.h"

#include <cstring>

namespace kv::sim {

// Always writes exactly n bytes: Text("abc", 3) writes 'a', 'b' and a zero. The text also stops at
// an embedded zero.
void ByteWriter::Text(std::string_view s, size_t n) {
    if (n == 0) return;
    size_t len = std::min(s.size(), n - 1);
    size_t nul = s.find('\0');
    if (nul != std::string_view::npos) len = std::min(len, nul);
    out_.append(s.data(), len);
    out_.append(n - len, '\0');
}

uint64_t ByteReader::Le(int n) {
    // Comparing n against the bytes left, rather than pos_ + n against the size, cannot overflow
    // because pos_ never passes the end.
    if (!ok_ || in_.size() - pos_ < static_cast<size_t>(n)) {
        ok_ = false;
        return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<uint64_t>(static_cast<uint8_t>(in_[pos_ + i])) << (8 * i);
    pos_ += n;
    return v;
}

std::string_view ByteReader::Bytes(size_t n) {
    if (!ok_ || in_.size() - pos_ < n) {
        ok_ = false;
        return {};
    }
    std::string_view v = in_.substr(pos_, n);
    pos_ += n;
    return v;
}

std::string ByteReader::Text(size_t n) {
    std::string_view b = Bytes(n);
    size_t nul = b.find('\0');
    return std::string(nul == std::string_view::npos ? b : b.substr(0, nul));
}

std::string_view ByteReader::Rest() {
    return Bytes(Left());
}

}  // namespace kv::sim
