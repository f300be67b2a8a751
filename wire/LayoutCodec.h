#pragma once
// Walks a little-endian layout field by field. One description of a record serves both
// directions: a static member template `T::Layout(io, value, base)` calls io.Field(offset, member)
// for each field in order, and the writer or reader checks that every field starts at the offset
// of its table.
//
// Fixed records (a `T::kSize`) go through EncodeLayout/DecodeLayout. Messages whose tail varies
// in length go through EncodeMessage/DecodeMessage; their variable part comes last and is one of
// Rest (the bytes up to the end), Sized (a length field, then that many bytes) or List (a count,
// then that many fixed records). Reading a message never trusts its bytes: short input, a count
// or length that does not match what follows, or a value above its bound makes the read fail.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kv {

// Aborts on a layout whose fields do not meet their stated offsets: a programming error that the
// golden-fixture tests catch at once, never a condition of outside input.
[[noreturn]] void LayoutMismatch(const char* what, std::size_t expected, std::size_t actual);

namespace layout_detail {

// The integer a field of type T is held in: itself, an enum's underlying type, a bool's byte.
template <class T>
auto Raw(T v) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<std::underlying_type_t<T>>(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return static_cast<std::uint8_t>(v ? 1 : 0);
    } else {
        return v;
    }
}
template <class T>
using RawOf = decltype(Raw(T{}));

// A field value from its integer: an enum by its underlying value, a bool from any nonzero byte.
template <class T, class I>
T FromRaw(I raw) {
    if constexpr (std::is_same_v<T, bool>) {
        return raw != 0;
    } else {
        return static_cast<T>(raw);
    }
}

}  // namespace layout_detail

class LayoutWriter {
public:
    // Into a buffer of fixed size; writing past it is a layout mismatch.
    explicit LayoutWriter(std::span<std::uint8_t> out) : out_(out) {}
    // Appending to a message that grows as it is written.
    explicit LayoutWriter(std::string& grow) : grow_(&grow) {}

    void Field(std::size_t offset, std::uint8_t v) { Put(offset, &v, 1); }
    void Field(std::size_t offset, std::uint16_t v) { PutLe(offset, v, 2); }
    void Field(std::size_t offset, std::uint32_t v) { PutLe(offset, v, 4); }
    void Field(std::size_t offset, std::uint64_t v) { PutLe(offset, v, 8); }
    void Field(std::size_t offset, std::int32_t v) { Field(offset, static_cast<std::uint32_t>(v)); }
    void Field(std::size_t offset, std::int64_t v) { Field(offset, static_cast<std::uint64_t>(v)); }
    // A bool is one byte, 1 or 0; an enum is its underlying integer.
    void Field(std::size_t offset, bool v) { Field(offset, layout_detail::Raw(v)); }
    template <class E>
    requires std::is_enum_v<E>
    void Field(std::size_t offset, E v) { Field(offset, layout_detail::Raw(v)); }
    template <std::size_t N>
    void Field(std::size_t offset, const std::array<std::uint8_t, N>& v) {
        Put(offset, v.data(), N);
    }
    template <std::size_t N>
    void Field(std::size_t offset, const std::uint8_t (&v)[N]) {
        Put(offset, v, N);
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
    // A value held in an integer of width W (an enum of one byte in a 32-bit field).
    template <class W, class T>
    void FieldAs(std::size_t offset, const T& v) {
        Field(offset, static_cast<W>(layout_detail::Raw(v)));
    }
    // A value in the bits of `mask` of a byte (a bool sets them all); the byte's other bits are zero.
    template <class T>
    void Masked(std::size_t offset, const T& v, std::uint8_t mask) {
        if constexpr (std::is_same_v<T, bool>) {
            Field(offset, static_cast<std::uint8_t>(v ? mask : 0));
        } else {
            Field(offset, static_cast<std::uint8_t>(static_cast<std::uint8_t>(layout_detail::Raw(v)) & mask));
        }
    }
    // A value that may not exceed `max`; a reader refuses a larger one.
    template <class T>
    void UpTo(std::size_t offset, const T& v, T) {
        Field(offset, v);
    }
    // Reserved bytes: written as zero, skipped when read.
    void Zero(std::size_t offset, std::size_t n) { Fill(offset, n); }
    // A char[n] text: cut to n - 1 bytes (and at a zero byte), zero-filled.
    void Text(std::size_t offset, std::string_view s, std::size_t n) {
        if (n == 0) return;
        std::size_t len = std::min(s.size(), n - 1);
        len = std::min(len, s.find('\0'));
        Put(offset, reinterpret_cast<const std::uint8_t*>(s.data()), len);
        Fill(offset + len, n - len);
    }
    // A nested record of fixed size (its own Layout takes the base offset).
    template <class T>
    void Record(std::size_t offset, const T& v) {
        T::Layout(*this, v, offset);
    }

    // The variable tail of a message: the bytes up to its end.
    void Rest(std::size_t offset, std::string_view bytes) {
        Put(offset, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    // A length field of type L, then that many bytes; bytes beyond what L can count are cut.
    template <class L>
    void Sized(std::size_t offset, std::string_view bytes) {
        const auto n = static_cast<L>(std::min<std::size_t>(bytes.size(), std::numeric_limits<L>::max()));
        Field(offset, n);
        Rest(offset + sizeof(L), bytes.substr(0, n));
    }
    // A count field of type C, then that many records of T::kSize bytes.
    template <class C, class T>
    void List(std::size_t offset, const std::vector<T>& items) {
        const auto n = static_cast<C>(std::min<std::size_t>(items.size(), std::numeric_limits<C>::max()));
        Field(offset, n);
        for (std::size_t i = 0; i < n; ++i)
            T::Layout(*this, items[i], offset + sizeof(C) + i * T::kSize);
    }

    void End(std::size_t size) const {
        if (pos_ != size) LayoutMismatch("layout end", size, pos_);
    }
    std::size_t Pos() const { return pos_; }

private:
    void PutLe(std::size_t offset, std::uint64_t v, std::size_t n) {
        std::uint8_t b[8];
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        Put(offset, b, n);
    }
    void Fill(std::size_t offset, std::size_t n) {
        static constexpr std::uint8_t kZeros[64] = {};
        for (std::size_t done = 0; done < n;) {
            const std::size_t step = std::min(n - done, sizeof kZeros);
            Put(offset + done, kZeros, step);
            done += step;
        }
    }
    void Put(std::size_t offset, const std::uint8_t* p, std::size_t n) {
        if (offset != pos_) LayoutMismatch("field offset", offset, pos_);
        if (grow_) {
            grow_->append(reinterpret_cast<const char*>(p), n);
        } else {
            if (pos_ + n > out_.size()) LayoutMismatch("buffer size", pos_ + n, out_.size());
            std::copy(p, p + n, out_.begin() + static_cast<std::ptrdiff_t>(pos_));
        }
        pos_ += n;
    }
    std::span<std::uint8_t> out_;
    std::string* grow_ = nullptr;
    std::size_t pos_ = 0;
};

// Reads a layout from bytes. Input that ends early, or a count, length or value that the layout
// refuses, makes Ok() false (the fields read then are zero); a field that does not start at its
// stated offset is a layout mismatch.
class LayoutReader {
public:
    explicit LayoutReader(std::span<const std::uint8_t> in) : in_(in) {}
    explicit LayoutReader(std::string_view in)
        : in_(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()) {}

    void Field(std::size_t offset, std::uint8_t& v) { v = static_cast<std::uint8_t>(TakeLe(offset, 1)); }
    void Field(std::size_t offset, std::uint16_t& v) { v = static_cast<std::uint16_t>(TakeLe(offset, 2)); }
    void Field(std::size_t offset, std::uint32_t& v) { v = static_cast<std::uint32_t>(TakeLe(offset, 4)); }
    void Field(std::size_t offset, std::uint64_t& v) { v = TakeLe(offset, 8); }
    void Field(std::size_t offset, std::int32_t& v) { v = static_cast<std::int32_t>(TakeLe(offset, 4)); }
    void Field(std::size_t offset, std::int64_t& v) { v = static_cast<std::int64_t>(TakeLe(offset, 8)); }
    void Field(std::size_t offset, bool& v) { v = TakeLe(offset, 1) != 0; }
    template <class E>
    requires std::is_enum_v<E>
    void Field(std::size_t offset, E& v) {
        std::underlying_type_t<E> raw{};
        Field(offset, raw);
        v = static_cast<E>(raw);
    }
    template <std::size_t N>
    void Field(std::size_t offset, std::array<std::uint8_t, N>& v) {
        Copy(offset, v.data(), N);
    }
    template <std::size_t N>
    void Field(std::size_t offset, std::uint8_t (&v)[N]) {
        Copy(offset, v, N);
    }
    template <std::size_t N>
    void Field(std::size_t offset, std::array<char, N>& v) {
        Copy(offset, reinterpret_cast<std::uint8_t*>(v.data()), N);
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
    template <class W, class T>
    void FieldAs(std::size_t offset, T& v) {
        W raw{};
        Field(offset, raw);
        v = layout_detail::FromRaw<T>(raw);
    }
    template <class T>
    void Masked(std::size_t offset, T& v, std::uint8_t mask) {
        std::uint8_t raw = 0;
        Field(offset, raw);
        v = layout_detail::FromRaw<T>(static_cast<std::uint8_t>(raw & mask));
    }
    template <class T>
    void UpTo(std::size_t offset, T& v, T max) {
        layout_detail::RawOf<T> raw{};
        Field(offset, raw);
        if (raw > layout_detail::Raw(max)) ok_ = false;
        v = layout_detail::FromRaw<T>(raw);
    }
    void Zero(std::size_t offset, std::size_t n) { Take(offset, n); }
    void Text(std::size_t offset, std::string& s, std::size_t n) {
        const auto* b = reinterpret_cast<const char*>(Take(offset, n));
        if (b) {
            s.assign(b, std::find(b, b + n, '\0'));
        } else {
            s.clear();
        }
    }
    template <class T>
    void Record(std::size_t offset, T& v) {
        T::Layout(*this, v, offset);
    }

    void Rest(std::size_t offset, std::string& bytes) {
        const std::size_t n = Left();
        const std::uint8_t* p = Take(offset, n);
        if (p) {
            bytes.assign(reinterpret_cast<const char*>(p), n);
        } else {
            bytes.clear();
        }
    }
    template <class L>
    void Sized(std::size_t offset, std::string& bytes) {
        L n{};
        Field(offset, n);
        if (Left() != n) ok_ = false;
        Rest(offset + sizeof(L), bytes);
    }
    // The count must match the bytes that follow, so a hostile count cannot make us allocate.
    template <class C, class T>
    void List(std::size_t offset, std::vector<T>& items) {
        C count{};
        Field(offset, count);
        items.clear();
        if (Left() != static_cast<std::uint64_t>(count) * T::kSize) {
            ok_ = false;
            return;
        }
        items.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            T::Layout(*this, items[i], offset + sizeof(C) + i * T::kSize);
    }

    void End(std::size_t size) const {
        if (pos_ != size) LayoutMismatch("layout end", size, pos_);
    }
    std::size_t Pos() const { return pos_; }
    bool Ok() const { return ok_; }
    // True when every byte was read and the layout accepted them.
    bool Done() const { return ok_ && pos_ == in_.size(); }
    std::size_t Left() const { return pos_ < in_.size() ? in_.size() - pos_ : 0; }

private:
    // The n bytes at offset, or null (and the read failed) when the input ends before them.
    const std::uint8_t* Take(std::size_t offset, std::size_t n) {
        if (offset != pos_) LayoutMismatch("field offset", offset, pos_);
        const bool have = ok_ && n <= Left();
        if (!have) ok_ = false;
        const std::uint8_t* p = have ? in_.data() + pos_ : nullptr;
        // A failed read still moves on, so that the offsets of the fields after it hold.
        pos_ += n;
        return p;
    }
    std::uint64_t TakeLe(std::size_t offset, std::size_t n) {
        const std::uint8_t* b = Take(offset, n);
        std::uint64_t v = 0;
        if (b)
            for (std::size_t i = n; i-- > 0;)
                v = (v << 8) | b[i];
        return v;
    }
    void Copy(std::size_t offset, std::uint8_t* out, std::size_t n) {
        const std::uint8_t* b = Take(offset, n);
        if (b) {
            std::copy(b, b + n, out);
        } else {
            std::fill(out, out + n, std::uint8_t{0});
        }
    }
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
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
    // The bytes were all there: a failure is the layout's own (a field past its size).
    if (!r.Ok()) LayoutMismatch("decode buffer", T::kSize, r.Pos());
    value = tmp;
    return true;
}

template <class T>
std::array<std::uint8_t, T::kSize> EncodeToArray(const T& value) {
    std::array<std::uint8_t, T::kSize> out{};
    EncodeLayout(value, out);
    return out;
}

// Encodes a message: a layout of fixed fields that may end in a variable part.
template <class T>
std::string EncodeMessage(const T& value) {
    std::string out;
    LayoutWriter w(out);
    T::Layout(w, value, 0);
    return out;
}

// Decodes a whole message; false (and value untouched) when the bytes are short, malformed or
// longer than the message.
template <class T>
bool DecodeMessage(std::string_view in, T& value) {
    T tmp{};
    LayoutReader r(in);
    T::Layout(r, tmp, 0);
    if (!r.Done()) return false;
    value = std::move(tmp);
    return true;
}

}  // namespace kv
