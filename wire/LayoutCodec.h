#pragma once
// Walks a fixed little-endian layout field by field. One description of a record serves both
// directions: a static member template `T::Layout(io, value, base)` calls io.Field(offset, member) for each
// field in order, and the writer or reader checks that every field starts at the offset of its table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kv {

// Aborts on a layout whose fields do not meet their stated offsets: a programming error that the
// golden-fixture tests catch at once, never a condition of outside input.
[[noreturn]] void LayoutMismatch(const char* what, std::size_t expected, std::size_t actual);

class LayoutWriter {
public:
    explicit LayoutWriter(std::span<std::uint8_t> out) : out_(out) {}

    void Field(std::size_t offset, std::uint8_t v) { Put(offset, &v, 1); }
    void Field(std::size_t offset, std::uint16_t v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        Put(offset, b, 2);
    }
    void Field(std::size_t offset, std::uint32_t v) {
        std::uint8_t b[4];
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        Put(offset, b, 4);
    }
    void Field(std::size_t offset, std::int32_t v) { Field(offset, static_cast<std::uint32_t>(v)); }
    void Field(std::size_t offset, std::uint64_t v) {
        std::uint8_t b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        Put(offset, b, 8);
    }
    template <std::size_t N>
    void Field(std::size_t offset, const std::array<std::uint8_t, N>& v) {
        Put(offset, v.data(), N);
    }
    template <std::size_t N>
    void Field(std::size_t offset, const std::array<char, N>& v) {
        Put(offset, reinterpret_cast<const std::uint8_t*>(v.data()), N);
    }
    template <std::size_t M, std::size_t N>
    void Field(std::size_t offset, const std::array<std::array<char, M>, N>& v) {
        for (std::size_t i = 0; i < N; ++i)
            Field(offset + i * M, v[i]);
    }
    template <class T, std::size_t N>
    void Field(std::size_t offset, const std::array<T, N>& items) {
        for (std::size_t i = 0; i < N; ++i)
            T::Layout(*this, items[i], offset + i * T::kSize);
    }
    // A nested record of fixed size (its own Layout takes the base offset).
    template <class T>
    void Record(std::size_t offset, const T& v) {
        T::Layout(*this, v, offset);
    }
    void End(std::size_t size) const {
        if (pos_ != size) LayoutMismatch("layout end", size, pos_);
    }
    std::size_t Pos() const { return pos_; }

private:
    void Put(std::size_t offset, const std::uint8_t* p, std::size_t n) {
        if (offset != pos_) LayoutMismatch("field offset", offset, pos_);
        if (pos_ + n > out_.size()) LayoutMismatch("buffer size", pos_ + n, out_.size());
        for (std::size_t i = 0; i < n; ++i)
            out_[pos_ + i] = p[i];
        pos_ += n;
    }
    std::span<std::uint8_t> out_;
    std::size_t pos_ = 0;
};

// Reads a layout from a buffer that the caller has already checked to hold the whole record.
class LayoutReader {
public:
    explicit LayoutReader(std::span<const std::uint8_t> in) : in_(in) {}

    void Field(std::size_t offset, std::uint8_t& v) { v = *Take(offset, 1); }
    void Field(std::size_t offset, std::uint16_t& v) {
        const std::uint8_t* b = Take(offset, 2);
        v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    void Field(std::size_t offset, std::uint32_t& v) {
        const std::uint8_t* b = Take(offset, 4);
        v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | b[i];
    }
    void Field(std::size_t offset, std::int32_t& v) {
        std::uint32_t u;
        Field(offset, u);
        v = static_cast<std::int32_t>(u);
    }
    void Field(std::size_t offset, std::uint64_t& v) {
        const std::uint8_t* b = Take(offset, 8);
        v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | b[i];
    }
    template <std::size_t N>
    void Field(std::size_t offset, std::array<std::uint8_t, N>& v) {
        const std::uint8_t* b = Take(offset, N);
        for (std::size_t i = 0; i < N; ++i)
            v[i] = b[i];
    }
    template <std::size_t N>
    void Field(std::size_t offset, std::array<char, N>& v) {
        const std::uint8_t* b = Take(offset, N);
        for (std::size_t i = 0; i < N; ++i)
            v[i] = static_cast<char>(b[i]);
    }
    template <std::size_t M, std::size_t N>
    void Field(std::size_t offset, std::array<std::array<char, M>, N>& v) {
        for (std::size_t i = 0; i < N; ++i)
            Field(offset + i * M, v[i]);
    }
    template <class T, std::size_t N>
    void Field(std::size_t offset, std::array<T, N>& items) {
        for (std::size_t i = 0; i < N; ++i)
            T::Layout(*this, items[i], offset + i * T::kSize);
    }
    template <class T>
    void Record(std::size_t offset, T& v) {
        T::Layout(*this, v, offset);
    }
    void End(std::size_t size) const {
        if (pos_ != size) LayoutMismatch("layout end", size, pos_);
    }
    std::size_t Pos() const { return pos_; }

private:
    const std::uint8_t* Take(std::size_t offset, std::size_t n) {
        if (offset != pos_) LayoutMismatch("field offset", offset, pos_);
        if (pos_ + n > in_.size()) LayoutMismatch("buffer size", pos_ + n, in_.size());
        const std::uint8_t* p = in_.data() + pos_;
        pos_ += n;
        return p;
    }
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
};

// Encodes a record with a `T::Layout(io, value, base)` description into exactly T::kSize bytes.
template <class T>
void EncodeLayout(const T& value, std::span<std::uint8_t> out) {
    if (out.size() < T::kSize) LayoutMismatch("encode buffer", T::kSize, out.size());
    LayoutWriter w(out.first(T::kSize));
    T::Layout(w, value, 0);
    w.End(T::kSize);
}

// Decodes T::kSize bytes; false (and value untouched) when the input is shorter.
template <class T>
bool DecodeLayout(std::span<const std::uint8_t> in, T& value) {
    if (in.size() < T::kSize) return false;
    T tmp{};
    LayoutReader r(in.first(T::kSize));
    T::Layout(r, tmp, 0);
    r.End(T::kSize);
    value = tmp;
    return true;
}

template <class T>
std::array<std::uint8_t, T::kSize> EncodeToArray(const T& value) {
    std::array<std::uint8_t, T::kSize> out{};
    EncodeLayout(value, out);
    return out;
}

}  // namespace kv
