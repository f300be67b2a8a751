// The layout codec's parts of variable length and its value rules, on small messages written
// for the test: bytes pinned by hand, and hostile input refused without reading past the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestUtil.h"
#include "wire/LayoutCodec.h"

namespace {

using kvtest::FromHex;

enum class Shade : std::uint8_t { Dark = 0, Light = 1, Bright = 2 };

struct Item {
    static constexpr std::size_t kSize = 6;
    std::uint16_t id = 0;
    std::uint32_t value = 0;
    bool operator==(const Item&) const = default;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.id);
        io.Field(b + 2, v.value);
    }
};

// A head of fixed fields with every value rule, a text, then a counted list.
struct Listing {
    Shade shade = Shade::Dark;  // at most Bright
    bool flagged = false;       // bit 1 of a flags byte
    Shade wide = Shade::Dark;   // a one-byte enum in a 32-bit field
    std::string label;          // char[6]
    std::vector<Item> items;    // u16 count, then the items
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.UpTo(b + 0, v.shade, Shade::Bright);
        io.Masked(b + 1, v.flagged, 0x02);
        io.Zero(b + 2, 2);
        io.template FieldAs<std::uint32_t>(b + 4, v.wide);
        io.Text(b + 8, v.label, 6);
        io.template List<std::uint16_t>(b + 14, v.items);
    }
};

// A length-prefixed piece after one fixed field.
struct Piece {
    std::uint16_t index = 0;
    std::string data;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.index);
        io.template Sized<std::uint8_t>(b + 2, v.data);
    }
};

// One fixed field, then everything to the end.
struct Tail {
    std::uint32_t id = 0;
    std::string rest;
    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.id);
        io.Rest(b + 4, v.rest);
    }
};

const std::string kListing = FromHex(R"(
    02              # shade: bright
    02              # flags: bit 1 set
    0000            # reserved
    01000000        # wide enum: light
    6c6f6262 7900   # "lobby", terminated
    0200            # two items
    0700 0a000000   # item 7, value 10
    0800 0b000000   # item 8, value 11
)");

TEST(LayoutCodec, AMessageWithACountedListRoundTripsByteForByte) {
    Listing v;
    v.shade = Shade::Bright;
    v.flagged = true;
    v.wide = Shade::Light;
    v.label = "lobby";
    v.items = {{7, 10}, {8, 11}};
    EXPECT_EQ(kv::EncodeMessage(v), kListing);

    Listing back;
    ASSERT_TRUE(kv::DecodeMessage(kListing, back));
    EXPECT_EQ(back.shade, Shade::Bright);
    EXPECT_TRUE(back.flagged);
    EXPECT_EQ(back.wide, Shade::Light);
    EXPECT_EQ(back.label, "lobby");
    EXPECT_EQ(back.items, v.items);

    // An empty list is a count of zero and nothing after it.
    v.items.clear();
    const std::string empty = kv::EncodeMessage(v);
    EXPECT_EQ(empty, kListing.substr(0, 14) + FromHex("0000"));
    ASSERT_TRUE(kv::DecodeMessage(empty, back));
    EXPECT_TRUE(back.items.empty());
}

TEST(LayoutCodec, HostileMessagesAreRefusedAndLeaveTheValue) {
    auto with = [](std::size_t at, char byte) {
        std::string b = kListing;
        b[at] = byte;
        return b;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a count above the items carried", with(14, '\x03')},
        {"a count below the items carried", with(14, '\x01')},
        {"a count of 65282 items", with(15, '\xff')},
        {"a byte left over", kListing + "x"},
        {"the last item cut short", kListing.substr(0, kListing.size() - 1)},
        {"input ending inside the head", kListing.substr(0, 9)},
        {"nothing at all", ""},
        {"a value above its bound", with(0, '\x03')},
    };
    for (const auto& c : cases) {
        Listing v;
        v.label = "kept";
        EXPECT_FALSE(kv::DecodeMessage(c.bytes, v)) << c.what;
        EXPECT_EQ(v.label, "kept") << c.what;
    }
}

TEST(LayoutCodec, FieldRulesReadWhatTheirTableSays) {
    // The flags byte's other bits are not the flag; the wide field keeps its low byte.
    Listing v;
    std::string b = kListing;
    b[1] = '\xfd';  // every bit but bit 1
    b[4] = '\x02';
    b[5] = '\x01';  // 0x0102 in the 32-bit field
    ASSERT_TRUE(kv::DecodeMessage(b, v));
    EXPECT_FALSE(v.flagged);
    EXPECT_EQ(v.wide, Shade::Bright);

    // A text is cut to leave its terminator, and at a zero byte of its own.
    v.label = "vestibule";
    EXPECT_EQ(kv::EncodeMessage(v).substr(8, 6), std::string("vesti") + '\0');
    v.label = std::string("ab\0cd", 5);
    EXPECT_EQ(kv::EncodeMessage(v).substr(8, 6), std::string("ab\0\0\0\0", 6));
    // Read up to its first zero byte, whatever follows it.
    b = kListing;
    b[10] = '\0';
    ASSERT_TRUE(kv::DecodeMessage(b, v));
    EXPECT_EQ(v.label, "lo");
}

TEST(LayoutCodec, ALengthFieldMustMatchItsBytes) {
    EXPECT_EQ(kv::EncodeMessage(Piece{3, "xyz"}), FromHex("0300 03 78797a"));
    Piece p;
    ASSERT_TRUE(kv::DecodeMessage(FromHex("0300 03 78797a"), p));
    EXPECT_EQ(p.data, "xyz");
    EXPECT_FALSE(kv::DecodeMessage(FromHex("0300 04 78797a"), p));  // longer than its data
    EXPECT_FALSE(kv::DecodeMessage(FromHex("0300 02 78797a"), p));  // and shorter
    EXPECT_FALSE(kv::DecodeMessage(FromHex("0300"), p));

    // More than the field can count is cut to what it counts, so the message stays whole.
    const std::string encoded = kv::EncodeMessage(Piece{1, std::string(300, 'p')});
    ASSERT_EQ(encoded.size(), 3u + 255u);
    EXPECT_EQ(static_cast<std::uint8_t>(encoded[2]), 255);
    ASSERT_TRUE(kv::DecodeMessage(encoded, p));
    EXPECT_EQ(p.data, std::string(255, 'p'));
}

TEST(LayoutCodec, ATailTakesEverythingAfterTheHead) {
    EXPECT_EQ(kv::EncodeMessage(Tail{9, "ab"}), FromHex("09000000 6162"));
    Tail t;
    ASSERT_TRUE(kv::DecodeMessage(FromHex("09000000"), t));
    EXPECT_TRUE(t.rest.empty());
    ASSERT_TRUE(kv::DecodeMessage(FromHex("09000000 616263"), t));
    EXPECT_EQ(t.rest, "abc");
    EXPECT_FALSE(kv::DecodeMessage(FromHex("090000"), t));
}

}  // namespace
