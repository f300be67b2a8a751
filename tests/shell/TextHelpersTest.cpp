/*
 * Tests three text helpers against tables of cases, tagging each failure with its input.
 * Base64Encode is checked for padding and for returning "" on bad input. TrimRight is checked for
 * in-place stripping and the pointer it returns. IsValidIPAddress is checked for strict dotted
 * quads, the empty text and a resolvable name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/TextHelpers.h"

namespace {

// Passes the string's bytes to Base64Encode, narrowing the size to the int length it takes.
std::string B64(const std::string& s) {
    return Base64Encode(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
}

// Each full group of three bytes gives four characters, and a leftover of one or two bytes is
// padded with "==" or "=". For example, "fooba" is five bytes: "foo" gives "Zm9v", and "ba" gives
// "YmE=".
TEST(Base64EncodeTest, PaddingFollowsTheBytesLeftOverAMultipleOfThree) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"admin:12345", "YWRtaW46MTIzNDU="},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
        {std::string("\xFB\xEF\xBE", 3), "++++"},
        {std::string("\x00", 1), "AA=="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(B64(c.in), c.out) << c.in;
}

// Zero length, a negative length and null data each yield the empty text.
TEST(Base64EncodeTest, NoDataOrNegativeLengthGivesTheEmptyText) {
    const unsigned char data[] = {1, 2, 3};
    EXPECT_EQ(Base64Encode(data, 0), "");
    EXPECT_EQ(Base64Encode(data, -4), "");
    EXPECT_EQ(Base64Encode(nullptr, 3), "");
}

TEST(TrimRightTest, StripsBlanksAndTabsAtBothEndsInPlace) {
    const struct {
        const char* in;
        std::size_t offset;  // where the result points
        const char* out;
    } cases[] = {
        {"  word\t", 2, "word"},
        {"word", 0, "word"},
        {"\t two words \t ", 2, "two words"},
        {"", 0, ""},
        {" \t \t", 0, ""},
        {"a", 0, "a"},
        {"x\n", 0, "x\n"},  // only blanks and tabs are stripped
    };
    for (const auto& c : cases) {
        // TrimRight writes into its argument, so each case is copied into a writable buffer large
        // enough for every input in the table.
        char buf[64];
        std::strcpy(buf, c.in);
        char* r = TrimRight(buf);
        // The returned pointer skips the leading blanks and tabs, e.g. 2 for "  word\t".
        EXPECT_EQ(r - buf, static_cast<std::ptrdiff_t>(c.offset)) << '"' << c.in << '"';
        EXPECT_STREQ(r, c.out) << '"' << c.in << '"';
    }
    // Blanks only: the text is ended at its first character.
    char blanks[] = "   ";
    EXPECT_EQ(TrimRight(blanks), blanks);
    EXPECT_EQ(blanks[0], '\0');
    EXPECT_EQ(TrimRight(nullptr), nullptr);
}

// Leading zeros, inner or trailing whitespace, hex, extra or missing parts and values over 255 all
// fail.
TEST(IsValidIPAddressTest, AcceptsOnlyThePlainDottedFormOrAResolvableName) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"192.168.1.10", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"", true},
        {"localhost", true},
        {"192.168.1", false},
        {"192.168.1.256", false},
        {"192.168.01.1", false},
        {"010.1.1.1", false},
        {"192.168.1.10 ", false},
        {"192.168. 1.10", false},
        {"1.2.3.4.5", false},
        {"1..2.3", false},
        {"1.2.3.", false},
        {".1.2.3", false},
        {"192.168.1.-1", false},
        {"99999999999.1.1.1", false},
        {"0x7f.0.0.1", false},
        {"192.168.1.10\t", false},
        {"1.2.3.4444444444444444444444444444", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidIPAddress(c.text), c.valid) << '"' << c.text << '"';
    EXPECT_FALSE(IsValidIPAddress(nullptr));
}

}  // namespace
