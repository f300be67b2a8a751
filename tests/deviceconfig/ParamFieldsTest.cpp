/*
 * Tests the parameter pages, where each PageSpec maps one device parameter block onto Fields with
 * an offset, a width and a kind. FillPage reads every field of a block into FieldValues, and
 * SavePage writes a value vector back over a copy of the block read, so bytes no field covers keep
 * their value. ReadField, WriteField, FieldText, ParseFieldText, CheckValues and FieldUnavailable
 * act on single fields. Seeded random blocks check that an unchanged save returns the block and
 * that an edit changes only its own field's bytes. Hand-written blocks check particular layouts,
 * refusals, texts, Wi-Fi keys, IPv4 conversion and default ports.
 */
#include "deviceconfig/ParamFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "wire/DeviceParams.h"
#include "wire/Ipv4Address.h"

namespace kv::cfg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each byte takes the low 8 bits of one generator draw; the fixed seeds below make every run use
// the same blocks.
Bytes RandomBlock(std::size_t size, std::mt19937& rng) {
    Bytes b(size);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

// Reads pairs of hex digits and skips spaces between them, so a pair must not be split by a space.
// The loop runs while two characters remain, so a trailing lone digit is dropped.
Bytes FromHex(const std::string& hex) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return b;
}

// The bytes a page may change on its own: the record block keeps byte 0 equal to byte 1.
std::set<std::size_t> Normalised(const PageSpec& page) {
    // Every other page returns an empty set, so each of its bytes must survive a save.
    if (page.mirrorByte0) return {0};
    return {};
}

TEST(ParamPages, FillThenSaveUnchangedGivesTheBlockBack) {
    std::mt19937 rng(20261215);
    for (const PageSpec& page : AllPages()) {
        SCOPED_TRACE(page.title);
        // The spec's size must match the wire-level block size, or the random blocks below would
        // not be real blocks.
        ASSERT_EQ(page.blockSize, ParamBlockSize(page.type));
        for (int round = 0; round < 200; ++round) {
            const Bytes read = RandomBlock(page.blockSize, rng);
            Bytes saved = read;
            // The save starts from a copy of the block read. Random bytes must be accepted, since
            // values taken from the device go back unchecked.
            ASSERT_TRUE(SavePage(page, FillPage(page, read), saved));
            for (std::size_t i = 0; i < read.size(); ++i) {
                if (!Normalised(page).count(i)) {
                    ASSERT_EQ(saved[i], read[i]) << "byte " << i;
                }
            }
            // On a mirrored page, the one byte allowed to change must end up equal to byte 1.
            if (page.mirrorByte0) {
                EXPECT_EQ(saved[0], saved[1]);
            }
        }
    }
}

// A value the field can take that differs from the one read.
FieldValue OtherValue(const Field& f, const FieldValue& v) {
    // Flags toggle between 0 and 1. A number jumps between its bounds: with min 3 and max 60, a
    // value of 3 becomes 60 and any other value becomes 3. A choice swaps its first two codes, so
    // every choice field needs at least two. An address is XORed so that every octet changes, and
    // a text alternates between "ab" and "cd".
    FieldValue o = v;
    switch (f.kind) {
        case FieldKind::Check:
        case FieldKind::InvertedCheck:
        case FieldKind::Bit:
        case FieldKind::DigitFlag:
            o.number = v.number ? 0 : 1;
            break;
        case FieldKind::Number:
            o.number = v.number == f.min ? f.max : f.min;
            break;
        case FieldKind::Choice:
            o.number = v.number == f.codes[0] ? f.codes[1] : f.codes[0];
            break;
        case FieldKind::Ipv4:
            o.number = v.number ^ 0x01020304;
            break;
        case FieldKind::Text:
            o.text = v.text == "ab" ? "cd" : "ab";
            break;
        case FieldKind::Mac:
            o.text = std::string("\x00\x11\x22\x33\x44\x55", 6);
            break;
    }
    return o;
}

// Catches wrong offsets and widths: an edit lands inside its own field and nowhere else, and
// reads back as the value written.
TEST(ParamPages, AnEditChangesOnlyItsOwnFieldsBytes) {
    std::mt19937 rng(7);
    for (const PageSpec& page : AllPages()) {
        for (std::size_t i = 0; i < page.fields.size(); ++i) {
            const Field& f = page.fields[i];
            SCOPED_TRACE(std::string(page.title) + " / " + f.label);
            // Read-only fields are covered by the next test.
            if (f.readOnly) continue;
            Bytes read = RandomBlock(page.blockSize, rng);
            // A digit flag needs a byte whose other digits leave room for the change.
            if (f.kind == FieldKind::DigitFlag) read[static_cast<std::size_t>(f.offset)] = 10;
            // A field of one mode only is edited in that mode.
            if (f.when) {
                const Field& mode = page.fields[static_cast<std::size_t>(FieldIndexOf(page, f.when))];
                // The mode field gets the first code under which this field applies, before
                // FillPage, so the values read already show that mode.
                ASSERT_TRUE(WriteField(mode, FieldValue{f.whenCodes.front(), {}}, read));
            }
            std::vector<FieldValue> values = FillPage(page, read);
            // Only this one value differs from the values read, so any other byte that changes
            // points at a wrong offset or width.
            values[i] = OtherValue(f, values[i]);
            Bytes saved = read;
            ASSERT_TRUE(SavePage(page, values, saved));
            // The edited field must read back from the saved block as the value written.
            EXPECT_EQ(ReadField(f, saved), values[i]);
            for (std::size_t b = 0; b < read.size(); ++b) {
                // The field owns the bytes from offset up to, but not including, offset plus
                // width.
                const bool inField = b >= static_cast<std::size_t>(f.offset) &&
                                     b < static_cast<std::size_t>(f.offset + f.width);
                if (!inField && !Normalised(page).count(b)) {
                    ASSERT_EQ(saved[b], read[b]) << "byte " << b;
                }
            }
            // Something must have changed, so a field that writes nothing fails here.
            EXPECT_NE(saved, read);
        }
    }
}

TEST(ParamPages, ReadOnlyFieldsAndPagesNeverWrite) {
    for (const PageSpec& page : AllPages()) {
        // A constant fill byte keeps any write visible against the copy.
        Bytes read(page.blockSize, 0x5A);
        std::vector<FieldValue> values = FillPage(page, read);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (page.fields[i].readOnly || page.readOnly) values[i] = OtherValue(page.fields[i], values[i]);
        Bytes saved = read;
        if (page.readOnly) {
            // A read-only page must mark each of its fields read-only as well.
            for (const Field& f : page.fields)
                EXPECT_TRUE(f.readOnly) << page.title << " / " << f.label;
        }
        ASSERT_TRUE(SavePage(page, values, saved));
        EXPECT_EQ(saved, read) << page.title;
    }
}

struct Refusal {
    int type;
    const char* label;
    FieldValue value;
};

// A refused save returns false and reports the index of the offending field through the last
// argument.
TEST(ParamPages, ValuesOutsideAFieldAreRefusedAndNamed) {
    const Refusal cases[] = {
        {PARAM_CAPTURE, "time interval(s)", {2, ""}},  // below 3 seconds
        {PARAM_NETWORK, "control port", {0, ""}},
        {PARAM_NETWORK, "control port", {65536, ""}},
        {PARAM_NETWORK, "DDNS", {2, ""}},  // the codes are 0, 1 and 3
        {PARAM_RS_EX, "baud rate", {1200, ""}},
        {PARAM_NETWORK, "server port", {65536, ""}},
        {PARAM_NETWORK, "platform type", {2, ""}},  // the codes are 0 and 1
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        // The pointer is dereferenced unchecked, so each type listed must have a page.
        const PageSpec& page = *PageForType(c.type);
        // A value as read goes back unchecked: the block must hold another one.
        Bytes read(page.blockSize, 0x11);
        std::vector<FieldValue> values = FillPage(page, read);
        int index = -1;
        // The field is found by its label; if a label were repeated, the last match would be used.
        for (std::size_t i = 0; i < page.fields.size(); ++i)
            if (std::string(page.fields[i].label) == c.label) index = static_cast<int>(i);
        ASSERT_GE(index, 0);
        values[static_cast<std::size_t>(index)] = c.value;
        int bad = -1;
        // The block passed in is the one read, since a refused save is only checked for its result
        // and the reported field.
        EXPECT_FALSE(SavePage(page, values, read, &bad));
        EXPECT_EQ(bad, index);
    }
}

// Throws when no field has the label, so a renamed field fails the test instead of reading past
// the list.
const Field& FieldOf(const PageSpec& page, const std::string& label) {
    for (const Field& f : page.fields)
        if (label == f.label) return f;
    throw std::runtime_error("no field " + label);
}

// Golden blocks written from the byte layouts: one per kind of binding.
TEST(ParamPages, GoldenBlocksReadAsThePageShowsThem) {
    const PageSpec& net = *PageForType(PARAM_NETWORK);
    Bytes n(NetworkParam::kSize, 0);
    // Only the first bytes of the zeroed network block are set; the texts and numbers expected
    // below are how the page must show them.
    const Bytes head = FromHex(
        "01 03 01 00 0A 01 A8 C0 00 FF FF FF 01 00 00 0A 00 00 00 00 88 13 89 13 00 00 50 00 "
        "00 1A 2B 3C 4D 5E");
    std::copy(head.begin(), head.end(), n.begin());
    EXPECT_EQ(FieldText(FieldOf(net, "IP address"), ReadField(FieldOf(net, "IP address"), n)),
              "192.168.1.10");
    EXPECT_EQ(FieldText(FieldOf(net, "gateway"), ReadField(FieldOf(net, "gateway"), n)), "10.0.0.1");
    EXPECT_EQ(FieldText(FieldOf(net, "subnet mask"), ReadField(FieldOf(net, "subnet mask"), n)),
              "255.255.255.0");
    EXPECT_EQ(ReadField(FieldOf(net, "control port"), n).number, 5000);
    EXPECT_EQ(ReadField(FieldOf(net, "web port"), n).number, 80);
    EXPECT_EQ(ReadField(FieldOf(net, "DDNS"), n).number, 3);
    EXPECT_EQ(FieldText(FieldOf(net, "MAC address"), ReadField(FieldOf(net, "MAC address"), n)),
              "00-1a-2b-3c-4d-5e");
    // The MAC address is shown but never written back.
    EXPECT_TRUE(FieldOf(net, "MAC address").readOnly);

    // A typed address goes out first octet most significant.
    FieldValue ip;
    ASSERT_TRUE(ParseFieldText(FieldOf(net, "IP address"), "10.0.0.1", ip));
    Bytes out = n;
    ASSERT_TRUE(WriteField(FieldOf(net, "IP address"), ip, out));
    // The IP address field takes bytes 4 to 7 of the block.
    EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 8), FromHex("01 00 00 0A"));

    const PageSpec& rec = *PageForType(PARAM_RECORD);
    Bytes r(RecordParam::kSize, 0);
    r[3] = 10;  // SD card on, FTP upload off
    EXPECT_EQ(ReadField(FieldOf(rec, "sd card"), r).number, 1);
    EXPECT_EQ(ReadField(FieldOf(rec, "upload to ftp"), r).number, 0);
    // Enable and FTP upload are switched on. Byte 3 goes from 10 to 11 with the SD card flag kept,
    // and byte 0 mirrors byte 1.
    std::vector<FieldValue> v = FillPage(rec, r);
    v[static_cast<std::size_t>(FieldIndexOf(rec, "enable"))].number = 1;
    v[static_cast<std::size_t>(FieldIndexOf(rec, "upload to ftp"))].number = 1;
    ASSERT_TRUE(SavePage(rec, v, r));
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), FromHex("01 01 00 0B"));

    const PageSpec& cap = *PageForType(PARAM_CAPTURE);
    Bytes c(CaptureParam::kSize, 0);
    // Limit count is stored inverted: with its bit clear in this byte it reads as 1.
    c[12] = 0x05;                                                         // e-mail and SD card
    EXPECT_EQ(ReadField(FieldOf(cap, "limit count"), c).number, 1);  // 0 means the limit applies
    EXPECT_EQ(ReadField(FieldOf(cap, "send email"), c).number, 1);
    EXPECT_EQ(ReadField(FieldOf(cap, "upload to ftp"), c).number, 0);
    EXPECT_EQ(ReadField(FieldOf(cap, "sd card"), c).number, 1);
    // An interval below 3 seconds is shown as 3, and a save without change sends 3.
    c[2] = 1;
    EXPECT_EQ(ReadField(FieldOf(cap, "time interval(s)"), c).number, 3);
    std::vector<FieldValue> cv = FillPage(cap, c);
    ASSERT_TRUE(SavePage(cap, cv, c));
    // The saved interval goes out as 3 and the byte after it stays 0.
    EXPECT_EQ(c[2], 3);
    EXPECT_EQ(c[3], 0);

    // The audio page shows any non-zero encoding as "AMR" and the rate times 1000.
    const PageSpec& audio = *PageForType(PARAM_AUDIO);
    const Bytes a = FromHex("02 01 08 00");
    EXPECT_EQ(ReadField(FieldOf(audio, "encode type"), a).number, 1);
    EXPECT_EQ(ReadField(FieldOf(audio, "audio switch"), a).number, 1);
    EXPECT_EQ(FieldText(FieldOf(audio, "rate"), ReadField(FieldOf(audio, "rate"), a)), "8000");
}

// The alarm outputs a field switches against the count the device reports: outputs it lacks
// are refused with a reason, every other field is left alone.
TEST(ParamPages, FieldsOfAlarmOutputsTheDeviceLacksAreUnavailable) {
    struct Case {
        // An outputs count of -1 means the count is not known, in which case every field stays
        // available.
        int type;
        const char* field;
        int outputs;
        bool available;
    };
    const Case cases[] = {
        {PARAM_SENSOR, "linkage alarm output", 1, true},
        {PARAM_SENSOR, "alarm output 2", 1, false},
        {PARAM_SENSOR, "alarm output 2", 2, true},
        {PARAM_SENSOR, "linkage alarm output", 0, false},
        {PARAM_SENSOR, "alarm output 2", -1, true},  // count not known
        {PARAM_VLOSS, "alarm output 2", 1, false},
        {PARAM_MOTION, "linkage relay output", 0, false},
        {PARAM_MOTION, "linkage relay output", 1, true},
        {PARAM_SENSOR, "record channel 4", 0, true},
        {PARAM_SENSOR, "alarm check", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " outputs " + std::to_string(c.outputs));
        DeviceLimits limits;
        limits.alarmOutputs = c.outputs;
        // A null reason means the field is available; any other result must be the fixed reason
        // below.
        const char* why = FieldUnavailable(FieldOf(*PageForType(c.type), c.field), limits);
        EXPECT_EQ(why == nullptr, c.available);
        if (why) {
            EXPECT_STREQ(why, "the device has no such alarm output");
        }
    }
}

// The 3G block: byte 0 is the dial mode (0 manual, 1 dial at power-on), byte 24 the service
// state whose "in service" is 11.
TEST(ParamPages, ThreeGModeAndServiceReadAsTheDeviceMeansThem) {
    const PageSpec& g = *PageForType(PARAM_3G);
    const Field& mode = FieldOf(g, "dial-up");
    const Field& service = FieldOf(g, "3G status");
    Bytes b(Param3G::kSize, 0);
    // Maps a stored code to the entry the field shows, through the parallel codes and entries
    // lists; a code not listed gives an empty string.
    const auto entryOf = [](const Field& f, std::int64_t code) -> std::string {
        const auto it = std::find(f.codes.begin(), f.codes.end(), code);
        if (it == f.codes.end()) return std::string();
        return std::string(f.entries[static_cast<std::size_t>(it - f.codes.begin())]);
    };
    const Field& sim = FieldOf(g, "sim card status");
    const Field& connected = FieldOf(g, "connect type");
    struct Case {
        std::uint8_t mode, operatorCode, connection, serviceCode;
        const char *modeText, *simText, *connectText, *serviceText;
    };
    const Case cases[] = {
        {1, 2, 1, 11, "power auto dial", "telecom", "connect", "Services are effective"},
        {0, 0, 0, 1, "manual dialing", "not support", "not connect", "Downtime"},
        {0, 1, 0, 0, "manual dialing", "unicom", "not connect", "card not find"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serviceText);
        // Only the dial mode, operator, connection and service bytes are set; the rest of the
        // block stays zero.
        b[0] = c.mode, b[1] = c.operatorCode, b[23] = c.connection, b[24] = c.serviceCode;
        EXPECT_EQ(entryOf(mode, ReadField(mode, b).number), c.modeText);
        EXPECT_EQ(entryOf(sim, ReadField(sim, b).number), c.simText);
        EXPECT_EQ(entryOf(connected, ReadField(connected, b).number), c.connectText);
        EXPECT_EQ(entryOf(service, ReadField(service, b).number), c.serviceText);
    }
}

TEST(ParamPages, TextsAreCutToTheirFieldAndDecodedFromTheDevice) {
    const PageSpec& base = *PageForType(PARAM_BASE);
    const Field& name = FieldOf(base, "device name");
    // The 0xEE fill shows any write outside the name field, which spans bytes 24 to 47.
    Bytes b(BaseParam::kSize, 0xEE);
    const std::string gbk = "\xC9\xE3\xCF\xF1\xBB\xFA";  // "camera" in GBK
    std::copy(gbk.begin(), gbk.end(), b.begin() + 24);
    b[24 + gbk.size()] = 0;
    // The name is stored in GBK and shown in UTF-8; the NUL after the six bytes ends the text
    // before the fill.
    EXPECT_EQ(FieldText(name, ReadField(name, b)), "\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA");

    FieldValue typed;
    // 24 characters are refused because the terminator must fit within the field's 24 bytes, while
    // 23 characters fit.
    EXPECT_FALSE(ParseFieldText(name, std::string(24, 'x'), typed));  // no room for the NUL
    ASSERT_TRUE(ParseFieldText(name, std::string(23, 'x'), typed));
    ASSERT_TRUE(WriteField(name, typed, b));
    // The terminator lands in the field's last byte.
    EXPECT_EQ(b[24 + 23], 0);
    EXPECT_EQ(b[23], 0xEE);  // the byte before the field
    EXPECT_EQ(b[48], 0xEE);  // the byte after it
}

// The Wi-Fi block takes the WEP settings in WEP mode only and the shared key in the WPA modes
// only; the other mode's bytes go back as read.
TEST(ParamPages, WifiWritesTheKeysOfItsSecurityModeOnly) {
    const PageSpec& page = *PageForType(PARAM_WIFI);
    // Turns a field label into its index in the page's value vector.
    const auto at = [&](const char* label) { return static_cast<std::size_t>(FieldIndexOf(page, label)); };
    const std::size_t mode = at("safe mode"), format = at("key type"), key1 = at("key1"),
                      shared = at("share key");
    struct Case {
        int mode;
        bool wep, wpa;
    };
    // Mode 0 writes neither key set, mode 1 writes the WEP settings, and modes 2 to 5 write the
    // shared key.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true},
                          {3, false, true},  {4, false, true}, {5, false, true}};
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Bytes read = RandomBlock(page.blockSize, rng);
        std::vector<FieldValue> values = FillPage(page, read);
        values[mode].number = c.mode;
        // The key type is chosen to differ from byte 4 as read, so a write of it always shows.
        values[format].number = read[4] == 0 ? 1 : 0;
        values[key1].text = "k1";
        values[shared].text = "wpa secret";
        Bytes saved = read;
        ASSERT_TRUE(SavePage(page, values, saved));
        // The security mode itself is stored at byte 2 and is written in every mode.
        EXPECT_EQ(saved[2], c.mode);
        // Compares the half-open byte range from..to of the saved block with the block read.
        const auto same = [&](std::size_t from, std::size_t to) {
            return std::equal(read.begin() + from, read.begin() + to, saved.begin() + from);
        };
        // The key format at byte 4 and key 1 at bytes 9 to 27 change only in WEP mode; the shared
        // key at bytes 152 to 183 changes only in the WPA modes.
        EXPECT_EQ(!same(4, 5), c.wep) << "key format";
        EXPECT_EQ(!same(9, 28), c.wep) << "key 1";
        EXPECT_EQ(!same(152, 184), c.wpa) << "shared key";
        if (c.wep) {
            EXPECT_EQ(ReadField(page.fields[key1], saved).text, "k1");
        }
        if (c.wpa) {
            EXPECT_EQ(ReadField(page.fields[shared], saved).text, "wpa secret");
        }
        EXPECT_TRUE(same(28, 152)) << "keys 2 to 4 and the name were not edited";
    }
}

}  // namespace
}  // namespace kv::cfg

namespace kv::cfg {
namespace {

// The address bytes as the block's table gives them, never produced by our own encoder.
TEST(Ipv4Fields, DottedTextAndBlockBytesConvertBothWays) {
    // Each case pairs a dotted address with its four block bytes as given by the block's table.
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"192.168.1.10", "0A 01 A8 C0"}, {"10.0.0.1", "01 00 00 0A"},      {"127.0.0.11", "0B 00 00 7F"},
        {"0.0.0.0", "00 00 00 00"},      {"255.255.255.0", "00 FF FF FF"},
    };
    const PageSpec& net = *PageForType(PARAM_NETWORK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same conversion must hold for every address field of the network page.
        for (const char* label : {"IP address", "subnet mask", "gateway", "multicast address"}) {
            const Field& f = FieldOf(net, label);
            Bytes block(NetworkParam::kSize, 0x5A);
            FieldValue typed;
            ASSERT_TRUE(ParseFieldText(f, c.text, typed));
            ASSERT_TRUE(WriteField(f, typed, block));
            // Only the field's own four bytes change, to the table's bytes.
            Bytes expected(NetworkParam::kSize, 0x5A);
            const Bytes golden = FromHex(c.bytes);
            std::copy(golden.begin(), golden.end(), expected.begin() + f.offset);
            EXPECT_EQ(block, expected) << label;
            EXPECT_EQ(FieldText(f, ReadField(f, block)), c.text) << label;
        }
        // The library parser and block reader must agree with the table; a failed parse gives 1
        // rather than an empty optional.
        EXPECT_EQ(kv::ParseIpv4Text(c.text).value_or(1), kv::BlockIpv4(FromHex(c.bytes), 0));
    }
    // Refused forms: empty, too few or too many parts, an octet over 255, a leading zero, spaces
    // at either end, an empty part, letters, a sign and four digits.
    for (const char* wrong : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.4 ", " 1.2.3.4",
                              "1..2.3", "a.b.c.d", "1.2.3.-4", "1.2.3.1000"}) {
        SCOPED_TRACE(wrong);
        FieldValue v;
        EXPECT_FALSE(ParseFieldText(FieldOf(net, "gateway"), wrong, v));
        EXPECT_FALSE(kv::ParseIpv4Text(wrong));
    }
}

// Values the device cannot use are refused when the operator gives them, naming the field;
// what the device sent is its own and goes back untouched.
TEST(ParamPages, ValuesTheDeviceCannotUseAreRefusedByField) {
    const PageSpec& net = *PageForType(PARAM_NETWORK);
    const PageSpec& mail = *PageForType(PARAM_MAIL);
    Bytes n(NetworkParam::kSize, 0);
    // The mask goes in at offset 8, and the ports as the bytes shown, so the filled values form a
    // valid baseline.
    kv::PutBlockIpv4(n, 8, 0xFFFFFF00u);
    n[20] = 0x88, n[21] = 0x13;  // control port 5000
    n[22] = 0x89, n[23] = 0x13;  // data port 5001
    // These filled vectors stand for what the device sent, against which CheckValues compares the
    // edited values.
    const std::vector<FieldValue> netFilled = FillPage(net, n);
    Bytes m(MailParam::kSize, 0);
    const std::vector<FieldValue> mailFilled = FillPage(mail, m);

    struct Case {
        const char* name;
        const PageSpec* page;
        const char* field;
        FieldValue value;
        const char* refusedField;  // nullptr: accepted
        const char* text;
    };
    const Case cases[] = {
        {"data port equal to the control port",
         &net,
         "data port",
         {5000, ""},
         "data port",
         "the control port and the data port must differ"},
        {"control port equal to the data port",
         &net,
         "control port",
         {5001, ""},
         "data port",
         "the control port and the data port must differ"},
        {"mask with a hole",
         &net,
         "subnet mask",
         {0xFF00FF00, ""},
         "subnet mask",
         "the subnet mask is not contiguous"},
        {"mask whose ones trail",
         &net,
         "subnet mask",
         {0x000000FF, ""},
         "subnet mask",
         "the subnet mask is not contiguous"},
        {"contiguous mask", &net, "subnet mask", {0xFFFFFFFC, ""}, nullptr, nullptr},
        {"DNS server that is no address",
         &net,
         "DNS server",
         {0, "dns.example"},
         "DNS server",
         "invalid value"},
        {"DNS server address", &net, "DNS server", {0, "8.8.8.8"}, nullptr, nullptr},
        {"receiver without @", &mail, "reciver email3", {0, "abc"}, "reciver email3", "email format error"},
        {"sender without @", &mail, "sender email", {0, "camera"}, "sender email", "email format error"},
        {"receiver with @", &mail, "reciver email1", {0, "a@b"}, nullptr, nullptr},
        {"empty receiver", &mail, "reciver email4", {0, ""}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FieldValue>& filled = c.page == &net ? netFilled : mailFilled;
        std::vector<FieldValue> values = filled;
        values[static_cast<std::size_t>(FieldIndexOf(*c.page, c.field))] = c.value;
        // CheckValues returns the index of the refused field, -1 when all values pass, with its
        // reason text.
        const FieldProblem p = CheckValues(*c.page, values, filled);
        if (!c.refusedField) {
            EXPECT_EQ(p.field, -1);
            continue;
        }
        // A clash of the two ports is always reported on the data port, whichever of them was
        // edited.
        EXPECT_EQ(p.field, FieldIndexOf(*c.page, c.refusedField));
        EXPECT_STREQ(p.text, c.text);
    }
    // Every address is checked, also one the device sent, and told alone in a box.
    Bytes stored = m;
    // Four characters copy "abc" with its NUL into the bytes of the third receiver address.
    std::copy_n("abc", 4, stored.begin() + 192);
    const std::vector<FieldValue> storedFilled = FillPage(mail, stored);
    std::vector<FieldValue> newPort = storedFilled;
    // Only the server port is edited, yet the malformed stored address is still reported, and
    // flagged to be told on its own.
    newPort[static_cast<std::size_t>(FieldIndexOf(mail, "server port"))].number = 2525;
    const FieldProblem stale = CheckValues(mail, newPort, storedFilled);
    EXPECT_EQ(stale.field, FieldIndexOf(mail, "reciver email3"));
    EXPECT_STREQ(stale.text, "email format error");
    EXPECT_TRUE(stale.alone);
    // A device that holds equal ports and a holed mask still takes a save of another field.
    Bytes odd = n;
    kv::PutBlockIpv4(odd, 8, 0xFF00FF00u);
    odd[22] = 0x88, odd[23] = 0x13;
    const std::vector<FieldValue> oddFilled = FillPage(net, odd);
    std::vector<FieldValue> renamed = oddFilled;
    renamed[static_cast<std::size_t>(FieldIndexOf(net, "DHCP"))].number = 1;
    EXPECT_EQ(CheckValues(net, renamed, oddFilled).field, -1);
}

// Port 0 in the FTP and mail blocks is shown and sent as the protocol's port, typed or stored.
TEST(ParamPages, FtpAndMailPortZeroIsTheirDefaultPort) {
    // The port offset in each block, the default it stands for, and the field's label.
    const struct {
        int type;
        std::size_t size;
        int offset;
        int port;
        const char* label;
    } cases[] = {{PARAM_FTP, FtpParam::kSize, 64, 21, "port"},
                 {PARAM_MAIL, MailParam::kSize, 384, 25, "server port"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const PageSpec& page = *PageForType(c.type);
        const Field& port = FieldOf(page, c.label);
        Bytes block(c.size, 0);
        const std::vector<FieldValue> filled = FillPage(page, block);
        // A stored 0 is shown as the default port.
        EXPECT_EQ(FieldText(port, ReadField(port, block)), std::to_string(c.port));
        // Saved untouched: the default goes out.
        Bytes saved = block;
        ASSERT_TRUE(SavePage(page, filled, saved));
        // The byte at the port offset holds the default and the byte after it is 0.
        EXPECT_EQ(saved[static_cast<std::size_t>(c.offset)], c.port);
        EXPECT_EQ(saved[static_cast<std::size_t>(c.offset) + 1], 0);
        // A 0 typed over another port goes out as the default too.
        Bytes other = block;
        // A non-zero port is stored first, so the typed 0 is a real edit.
        other[static_cast<std::size_t>(c.offset)] = 0x90,
        other[static_cast<std::size_t>(c.offset) + 1] = 0x1F;
        std::vector<FieldValue> typed = FillPage(page, other);
        FieldValue zero;
        ASSERT_TRUE(ParseFieldText(port, "0", zero));
        typed[static_cast<std::size_t>(FieldIndexOf(page, c.label))] = zero;
        ASSERT_TRUE(SavePage(page, typed, other));
        // The typed 0 is also sent as the default, not as 0.
        EXPECT_EQ(other[static_cast<std::size_t>(c.offset)], c.port);
        EXPECT_EQ(other[static_cast<std::size_t>(c.offset) + 1], 0);
    }
}

}  // namespace
}  // namespace kv::cfg
