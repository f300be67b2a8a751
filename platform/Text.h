#pragma once
// Text helpers shared by every layer: UTF-8 checks and cuts, GBK decoding and fixed fields.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

bool IsValidUtf8(std::string_view s);

// Longest prefix of s that is at most maxBytes long and does not split a UTF-8 character.
std::string_view Utf8Prefix(std::string_view s, std::size_t maxBytes);

// GBK (CP936) bytes to UTF-8; invalid sequences become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

// Bytes read from an outside text file: kept when valid UTF-8, else decoded as GBK.
std::string DecodeLegacyText(std::string_view bytes);

// Writes text into a fixed char[fieldSize] field: at most fieldSize-1 bytes, cut on a
// character boundary, NUL-terminated, the rest of the field zeroed.
void CopyToField(char* field, std::size_t fieldSize, std::string_view text);

// ASCII letters lowered, every other byte kept: how Windows-style names (INI sections and
// keys, registry paths) compare without regard to case.
std::string AsciiLower(std::string_view s);

// Reads a fixed char field: up to the first NUL or the field's end.
std::string FieldToString(const char* field, std::size_t fieldSize);

}  // namespace kv
