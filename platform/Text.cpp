#include "platform/Text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace kv {

namespace {

// Length of the UTF-8 sequence starting at s[i] when it is well-formed (no overlong forms,
// no surrogates, nothing above U+10FFFF); 0 otherwise.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    const std::size_t left = s.size() - i;
    const auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
        if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        if (c == 0xF0 && b(i + 1) < 0x90) return 0;   // overlong
        if (c == 0xF4 && b(i + 1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

class IconvHandle {
public:
    // glibc knows the code page as "GBK" and as "CP936"; either will do.
    IconvHandle() : cd_(iconv_open("UTF-8", "GBK")) {
        if (!Valid()) cd_ = iconv_open("UTF-8", "CP936");
    }
    ~IconvHandle() {
        if (Valid()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string_view Utf8Prefix(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    // Walk whole characters; a malformed byte counts as one character of its own so that
    // broken input is still cut at maxBytes rather than dropped.
    std::size_t end = 0;
    while (end < s.size()) {
        std::size_t n = Utf8SequenceLength(s, end);
        if (n == 0) n = 1;
        if (end + n > maxBytes) break;
        end += n;
    }
    return s.substr(0, end);
}

std::string GbkToUtf8(std::string_view gbk) {
    IconvHandle cd;
    if (!cd.Valid()) {
        // No converter at all: keep the ASCII and mark every other byte as unreadable.
        std::string out;
        for (char c : gbk) {
            if (static_cast<unsigned char>(c) < 0x80)
                out += c;
            else
                out += kReplacement;
        }
        return out;
    }
    std::string out;
    out.reserve(gbk.size() * 3 / 2 + 8);
    char* in = const_cast<char*>(gbk.data());
    std::size_t inLeft = gbk.size();
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        const std::size_t r = iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (r != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or a truncated character at the end: one byte becomes U+FFFD and decoding
        // resumes at the next byte, so an ASCII byte after a bad lead byte survives.
        out += kReplacement;
        ++in;
        --inLeft;
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string DecodeLegacyText(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return GbkToUtf8(bytes);
}

void CopyToField(char* field, std::size_t fieldSize, std::string_view text) {
    if (fieldSize == 0) return;
    const std::string_view cut = Utf8Prefix(text, fieldSize - 1);
    std::memcpy(field, cut.data(), cut.size());
    std::memset(field + cut.size(), 0, fieldSize - cut.size());
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string FieldToString(const char* field, std::size_t fieldSize) {
    return std::string(field, strnlen(field, fieldSize));
}

}  // namespace kv
