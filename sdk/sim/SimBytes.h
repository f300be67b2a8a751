#pragma once
// Little-endian field writer and bounds-checked reader for the simulator's wire formats.
// The reader never reads past its buffer: every getter fails (and latches the failure)
// instead, so a decoder checks Ok() once at the end.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::sim {

class ByteWriter {
public:
    void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void U16(uint16_t v) { Le(v, 2); }
    void U32(uint32_t v) { Le(v, 4); }
    void U64(uint64_t v) { Le(v, 8); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void Bytes(std::string_view b) { out_.append(b.data(), b.size()); }
    // A fixed char[n] field: the text cut to n - 1 bytes, zero-filled.
    void Text(std::string_view s, size_t n);
    void Zero(size_t n) { out_.append(n, '\0'); }
    const std::string& Data() const { return out_; }
    std::string Take() { return std::move(out_); }

private:
    void Le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    std::string out_;
};

class ByteReader {
public:
    explicit ByteReader(std::string_view in) : in_(in) {}
    uint8_t U8() { return static_cast<uint8_t>(Le(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Le(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
    uint64_t U64() { return Le(8); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int64_t I64() { return static_cast<int64_t>(U64()); }
    // A fixed char[n] field, read up to its first zero byte.
    std::string Text(size_t n);
    std::string_view Bytes(size_t n);
    std::string_view Rest();
    void Skip(size_t n) { (void)Bytes(n); }
    size_t Left() const { return ok_ ? in_.size() - pos_ : 0; }
    bool Ok() const { return ok_; }
    // True when everything was read and nothing is left over.
    bool Done() const { return ok_ && pos_ == in_.size(); }

private:
    uint64_t Le(int n);
    std::string_view in_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace kv::sim
