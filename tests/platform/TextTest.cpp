#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct PrefixCase {
    const char* name;
    std::string text;
    std::size_t max;
    std::string expected;
};

// "é" is 2 bytes, "中" 3, "😀" 4: every cut position inside each of them is tried.
TEST(Utf8Prefix, NeverSplitsACharacter) {
    const std::string e = "\xC3\xA9", zh = "\xE4\xB8\xAD", smile = "\xF0\x9F\x98\x80";
    const PrefixCase cases[] = {
        {"ascii shorter", "abc", 5, "abc"},
        {"ascii exact", "abc", 3, "abc"},
        {"ascii cut", "abcdef", 4, "abcd"},
        {"zero", "abc", 0, ""},
        {"2-byte whole", "a" + e, 3, "a" + e},
        {"2-byte cut", "a" + e + "b", 2, "a"},
        {"3-byte after 1", "a" + zh, 2, "a"},
        {"3-byte after 2", "a" + zh, 3, "a"},
        {"3-byte whole", "a" + zh + "b", 4, "a" + zh},
        {"4-byte after 1", smile + "x", 1, ""},
        {"4-byte after 3", smile + "x", 3, ""},
        {"4-byte whole", smile + "x", 4, smile},
        {"two 3-byte", zh + zh, 5, zh},
        // A stray byte in broken text counts as one character, so the cut stays close to max.
        {"stray continuation",
         "ab\x80"
         "cd",
         4,
         "ab\x80"
         "c"},
        {"truncated lead at end", "ab\xE4\xB8", 3, "ab\xE4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::Utf8Prefix(c.text, c.max), c.expected) << c.name;
}

TEST(Utf8Validation, AcceptsWellFormedOnly) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
        {"\xCE\xDE", false},             // GBK "无"
        {"\xC0\xAF", false},             // overlong '/'
        {"\xE0\x80\xAF", false},         // overlong, 3 bytes
        {"\xED\xA0\x80", false},         // surrogate half
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xE4\xB8", false},             // truncated
        {"a\x80", false},                // lone continuation
        {std::string("a\0b", 3), true},  // NUL is a character
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(kv::IsValidUtf8(text), valid) << testing::PrintToString(text);
}

TEST(GbkDecoding, ConvertsAndReplacesInvalidBytes) {
    EXPECT_EQ(kv::GbkToUtf8("\xCE\xDE"), "无");
    EXPECT_EQ(kv::GbkToUtf8("COM1 \xD6\xD0\xCE\xC4!"), "COM1 中文!");
    // A lead byte followed by a byte that cannot trail it: the lead becomes U+FFFD and the
    // ASCII survives ("\x81" "A" would be a valid pair).
    EXPECT_EQ(kv::GbkToUtf8("\x81"
                            "0"),
              "\xEF\xBF\xBD"
              "0");
    EXPECT_EQ(kv::GbkToUtf8("\x81"
                            "A"),
              "丄");
    // A lead byte cut off at the end of the text.
    EXPECT_EQ(kv::GbkToUtf8("ok\xCE"), "ok\xEF\xBF\xBD");
    EXPECT_EQ(kv::GbkToUtf8("\xFF"), "\xEF\xBF\xBD");
    EXPECT_EQ(kv::GbkToUtf8(""), "");
    // Longer than the converter's buffer, to cross chunk boundaries.
    std::string many, expected;
    for (int i = 0; i < 2000; ++i) {
        many += "\xCE\xDE";
        expected += "无";
    }
    EXPECT_EQ(kv::GbkToUtf8(many), expected);
}

TEST(GbkDecoding, LegacyTextKeepsUtf8AndDecodesTheRest) {
    EXPECT_EQ(kv::DecodeLegacyText("中文"), "中文");
    EXPECT_EQ(kv::DecodeLegacyText("\xD6\xD0\xCE\xC4"), "中文");
    // "é" in UTF-8 happens to be valid GBK too; UTF-8 wins.
    EXPECT_EQ(kv::DecodeLegacyText("\xC3\xA9"), "\xC3\xA9");
}

TEST(FixedField, CopyCutsOnCharacterAndZeroesTheRest) {
    char field[8];
    std::memset(field, 'X', sizeof field);
    kv::CopyToField(field, sizeof field, "ab");
    EXPECT_EQ(std::string(field, 8), std::string("ab\0\0\0\0\0\0", 8));

    // 7 bytes fit: "a" + two 3-byte characters = 7 bytes, the third does not.
    std::memset(field, 'X', sizeof field);
    kv::CopyToField(field, sizeof field, "a中中中");
    EXPECT_EQ(std::string(field, 8), std::string("a\xE4\xB8\xAD\xE4\xB8\xAD\0", 8));

    // 6 bytes + a 3-byte character: the cut leaves 6 and zeroes two bytes.
    std::memset(field, 'X', sizeof field);
    kv::CopyToField(field, sizeof field, "abcdef中");
    EXPECT_EQ(std::string(field, 8), std::string("abcdef\0\0", 8));

    char one[1] = {'X'};
    kv::CopyToField(one, 1, "abc");
    EXPECT_EQ(one[0], '\0');
}

TEST(FixedField, ReadStopsAtNulOrFieldEnd) {
    const char withNul[6] = {'a', 'b', '\0', 'c', 'd', 'e'};
    EXPECT_EQ(kv::FieldToString(withNul, sizeof withNul), "ab");
    const char full[3] = {'x', 'y', 'z'};  // no terminator at all
    EXPECT_EQ(kv::FieldToString(full, sizeof full), "xyz");

    char field[16];
    kv::CopyToField(field, sizeof field, "设备名称");
    EXPECT_EQ(kv::FieldToString(field, sizeof field), "设备名称");
}

}  // namespace
