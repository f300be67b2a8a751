/*
 * Describes every parameter block page as a list of fields, each a typed view of bytes at an
 * offset, and converts between those bytes, the values and the text shown to the operator.
 * FillPage reads one value per field in field order. CheckValues then vets the edited values
 * against those filled, and SavePage writes them back into the same block. A field whose value
 * still reads back unchanged leaves its bytes alone, and bytes that no field covers go back as
 * read. MakePages builds the page table once, and AllPages and PageForType look it up.
 */
#include "deviceconfig/ParamFields.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/Text.h"
#include "wire/DeviceParams.h"
#include "wire/Ipv4Address.h"

namespace kv::cfg {
namespace {

// Little-endian: the byte at offset holds the lowest 8 bits. Example: bytes 0x34, 0x12 with width
// 2 give 0x1234; width 0 reads nothing and gives 0.
std::uint64_t ReadUnsigned(std::span<const std::uint8_t> b, int offset, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b[static_cast<std::size_t>(offset + i)];
    return v;
}

// Stores the lowest width bytes of v, lowest first; higher bits are dropped, so 0x1234 in width 1
// stores 0x34.
void WriteUnsigned(std::span<std::uint8_t> b, int offset, int width, std::uint64_t v) {
    for (int i = 0; i < width; ++i)
        b[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Gives 10 to the power n, or 1 when n is 0 or below; DigitFlag fields use it to pick one decimal
// digit of a byte.
std::int64_t Power10(int n) {
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Accepts only a whole, non-empty decimal string. from_chars takes a leading minus, so the sign
// test turns "-1" away, and the end-pointer test turns away "12a" or " 12". A number too large for
// int64 fails with an error code.
bool ParseUnsigned(std::string_view s, std::int64_t& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 0;
}

}  // namespace

// Turns a field's bytes into the value the page shows. For a Number, zeroAs is applied first, then
// the minimum clamp, then the scale: a stored 48 with scale 1000 reads as 48000, and the FTP
// port's stored 0 reads as 21.
FieldValue ReadField(const Field& f, std::span<const std::uint8_t> block) {
    FieldValue v;
    switch (f.kind) {
        case FieldKind::Check:
            // Only the exact value 1 reads as checked, so a stored 2 shows as off; InvertedCheck
            // below reads only 0 as checked.
            v.number = ReadUnsigned(block, f.offset, f.width) == 1 ? 1 : 0;
            break;
        case FieldKind::InvertedCheck:
            v.number = ReadUnsigned(block, f.offset, f.width) == 0 ? 1 : 0;
            break;
        case FieldKind::Bit:
            v.number = (ReadUnsigned(block, f.offset, f.width) >> f.bit) & 1u;
            break;
        case FieldKind::DigitFlag:
            // Reads one decimal digit of a single byte, whatever the width. Example: with bit 1,
            // the byte 10 gives (10/10)%10 = 1, which is on; with bit 0 it gives 0, which is off.
            v.number = (block[static_cast<std::size_t>(f.offset)] / Power10(f.bit)) % 10 == 1;
            break;
        case FieldKind::Number:
            v.number = static_cast<std::int64_t>(ReadUnsigned(block, f.offset, f.width));
            if (v.number == 0 && f.zeroAs) v.number = f.zeroAs;
            if (f.belowMinAsMin && v.number < f.min) v.number = f.min;
            v.number *= f.scale;
            break;
        case FieldKind::Choice:
            v.number = static_cast<std::int64_t>(ReadUnsigned(block, f.offset, f.width));
            // The audio encode type reads any non-zero code as 1, so a stored 2 shows as the
            // second entry.
            if (f.nonZeroAsOne && v.number != 0) v.number = 1;
            break;
        case FieldKind::Ipv4:
            v.number = BlockIpv4(block, static_cast<std::size_t>(f.offset));
            break;
        case FieldKind::Text:
            v.text = FieldToString(reinterpret_cast<const char*>(block.data() + f.offset),
                                   static_cast<std::size_t>(f.width));
            break;
        case FieldKind::Mac:
            // Takes the six raw bytes; FieldText formats them for display.
            v.text.assign(reinterpret_cast<const char*>(block.data() + f.offset), 6);
            break;
    }
    return v;
}

// Applies zeroAs to the given value first, so an FTP port left at 0 is written as 21. A value
// equal to what the block already reads is accepted without the range or code checks and leaves
// the bytes untouched, unless the stored number is the 0 or below-minimum value that reads as a
// default.
bool WriteField(const Field& f, const FieldValue& given, std::span<std::uint8_t> block) {
    FieldValue v = given;
    if (f.kind == FieldKind::Number && f.zeroAs && v.number == 0) v.number = f.zeroAs;
    // A stored 0 (or a value below the minimum) reads as the default, which still has to be written.
    const std::uint64_t stored = f.kind == FieldKind::Number ? ReadUnsigned(block, f.offset, f.width) : 0;
    // Example: a capture interval stored as 1 reads as 3. The operator's 3 then equals the read
    // value, but storedZero forces the 3 to be written.
    const bool storedZero = f.kind == FieldKind::Number &&
                            ((f.zeroAs && stored == 0) ||
                             (f.belowMinAsMin && static_cast<std::int64_t>(stored) < f.min));
    if (ReadField(f, block) == v && !storedZero) return true;
    // Text and Mac read width 0 here, so old is 0 for them; the other kinds need old to change
    // single bits or digits.
    const std::uint64_t old =
        ReadUnsigned(block, f.offset, f.kind == FieldKind::Text || f.kind == FieldKind::Mac ? 0 : f.width);
    switch (f.kind) {
        case FieldKind::Check:
            WriteUnsigned(block, f.offset, f.width, v.number ? 1 : 0);
            return true;
        case FieldKind::InvertedCheck:
            WriteUnsigned(block, f.offset, f.width, v.number ? 0 : 1);
            return true;
        case FieldKind::Bit: {
            const std::uint64_t mask = std::uint64_t{1} << f.bit;
            // Only this bit changes; the rest of the word, which other Bit fields share, keeps its
            // read bits.
            WriteUnsigned(block, f.offset, f.width, v.number ? (old | mask) : (old & ~mask));
            return true;
        }
        case FieldKind::DigitFlag: {
            const std::int64_t p = Power10(f.bit);
            const std::int64_t digit = (static_cast<std::int64_t>(old) / p) % 10;
            // Replaces one decimal digit. Example: old 10, bit 0, set: the digit is 0, so next =
            // 10 + 1 = 11. A digit place beyond the byte fails: bit 3 gives p = 1000, which puts
            // next at 1000 or more.
            const std::int64_t next = static_cast<std::int64_t>(old) + ((v.number ? 1 : 0) - digit) * p;
            if (next < 0 || next > 255) return false;
            block[static_cast<std::size_t>(f.offset)] = static_cast<std::uint8_t>(next);
            return true;
        }
        case FieldKind::Number:
            // The value must lie within min and max times the scale and be a whole multiple of the
            // scale: with scale 1000, 48000 stores 48 and 48500 is refused.
            if (v.number < f.min * f.scale || v.number > f.max * f.scale || v.number % f.scale) return false;
            WriteUnsigned(block, f.offset, f.width, static_cast<std::uint64_t>(v.number / f.scale));
            return true;
        case FieldKind::Choice:
            // Only a listed code is written; the baud rate, for example, takes 2400, 4800 or 9600
            // as a four-byte number.
            if (std::find(f.codes.begin(), f.codes.end(), v.number) == f.codes.end()) return false;
            WriteUnsigned(block, f.offset, f.width, static_cast<std::uint64_t>(v.number));
            return true;
        case FieldKind::Ipv4:
            // Refuses numbers outside 32 bits; otherwise PutBlockIpv4's own result is the answer.
            if (v.number < 0 || v.number > 0xFFFFFFFFll) return false;
            return PutBlockIpv4(block, static_cast<std::size_t>(f.offset),
                                static_cast<std::uint32_t>(v.number));
        case FieldKind::Text:
            // The text is copied through CopyToField within the field's width; ParseFieldText is
            // where the length is checked.
            CopyToField(reinterpret_cast<char*>(block.data() + f.offset), static_cast<std::size_t>(f.width),
                        v.text);
            return true;
        case FieldKind::Mac:
            // Anything but exactly six bytes is refused, and a successful ParseFieldText always
            // gives six.
            if (v.text.size() != 6) return false;
            std::copy(v.text.begin(), v.text.end(), block.begin() + f.offset);
            return true;
    }
    // Reached only by a kind outside the enumeration.
    return false;
}

// Example for a MAC: bytes 0x00, 0x1A give "00-1a", lower-case hex joined by '-'. Text goes
// through DecodeLegacyText, and every other kind shows its number in decimal, so a Check shows 0
// or 1.
std::string FieldText(const Field& f, const FieldValue& v) {
    char buf[32];
    switch (f.kind) {
        case FieldKind::Ipv4:
            return Ipv4Text(static_cast<std::uint32_t>(v.number));
        case FieldKind::Mac: {
            std::string s;
            for (std::size_t i = 0; i < v.text.size(); ++i) {
                std::snprintf(buf, sizeof buf, i ? "-%02x" : "%02x", static_cast<unsigned char>(v.text[i]));
                s += buf;
            }
            return s;
        }
        case FieldKind::Text:
            return DecodeLegacyText(v.text);
        default:
            return std::to_string(v.number);
    }
}

bool ParseFieldText(const Field& f, const std::string& text, FieldValue& out) {
    // Resets out, so a successful parse never carries a value from an earlier call.
    out = FieldValue{};
    switch (f.kind) {
        case FieldKind::Ipv4: {
            const std::optional<std::uint32_t> value = ParseIpv4Text(text);
            if (!value) return false;
            out.number = *value;
            return true;
        }
        case FieldKind::Mac: {
            // Needs six hex pairs in 17 characters; each of the first five is followed by '-' or
            // ':', and the two may be mixed. The length already ends the last pair.
            if (text.size() != 17) return false;
            for (int i = 0; i < 6; ++i) {
                unsigned byte = 0;
                const char* p = text.data() + i * 3;
                if (i < 5 && p[2] != '-' && p[2] != ':') return false;
                const auto r = std::from_chars(p, p + 2, byte, 16);
                if (r.ec != std::errc() || r.ptr != p + 2) return false;
                out.text.push_back(static_cast<char>(byte));
            }
            return true;
        }
        case FieldKind::Text:
            out.text = text;
            // Leaves room for the terminating byte, so a 32-byte field takes at most 31
            // characters; the text is kept in out even when refused.
            return text.size() < static_cast<std::size_t>(f.width);
        default:
            // Checks, choices, bits, digit flags and numbers all take a plain decimal; WriteField
            // checks their ranges and codes later.
            return ParseUnsigned(text, out.number);
    }
}

// The values come back index-aligned with page.fields, which CheckValues, FieldApplies and
// SavePage rely on.
std::vector<FieldValue> FillPage(const PageSpec& page, std::span<const std::uint8_t> block) {
    std::vector<FieldValue> values;
    values.reserve(page.fields.size());
    for (const Field& f : page.fields)
        values.push_back(ReadField(f, block));
    return values;
}

// Compares label contents, so the first field with the label wins; returns -1 when no field has
// it.
int FieldIndexOf(const PageSpec& page, const char* label) {
    for (std::size_t i = 0; i < page.fields.size(); ++i)
        if (std::string_view(page.fields[i].label) == label) return static_cast<int>(i);
    return -1;
}

// A field without when always applies. One whose controlling choice is missing, or has no value
// yet, does not apply. Example: the Wi-Fi safe mode at 3 makes the Wpa share key apply and the Wep
// fields not.
bool FieldApplies(const PageSpec& page, std::size_t index, const std::vector<FieldValue>& values) {
    const Field& f = page.fields[index];
    if (!f.when) return true;
    const int choice = FieldIndexOf(page, f.when);
    if (choice < 0 || static_cast<std::size_t>(choice) >= values.size()) return false;
    return std::find(f.whenCodes.begin(), f.whenCodes.end(),
                     values[static_cast<std::size_t>(choice)].number) != f.whenCodes.end();
}

// Returns the first problem in field order, or the empty FieldProblem when there is none.
// Read-only fields and fields that do not apply are skipped. Apart from e-mail addresses, only
// values that differ from filled, or lie past its end, are checked, so a value the device sent
// goes back unchecked.
FieldProblem CheckValues(const PageSpec& page, const std::vector<FieldValue>& values,
                         const std::vector<FieldValue>& filled) {
    const auto changed = [&](std::size_t i) { return i >= filled.size() || !(values[i] == filled[i]); };
    for (std::size_t i = 0; i < page.fields.size() && i < values.size(); ++i) {
        const Field& f = page.fields[i];
        if (f.readOnly || !FieldApplies(page, i, values)) continue;
        const int index = static_cast<int>(i);
        // The pair is checked when either side changed, and the problem goes on the field that
        // names the other. Example: control and data port both 5000 after either is edited flag
        // the data port.
        if (f.differsFrom) {
            const int other = FieldIndexOf(page, f.differsFrom);
            if (other >= 0 && static_cast<std::size_t>(other) < values.size() &&
                (changed(i) || changed(static_cast<std::size_t>(other))) &&
                values[i].number == values[static_cast<std::size_t>(other)].number)
                return {index, "the control port and the data port must differ"};
        }
        // Every address is checked, also one the device sent: the device mails none without "@".
        if (f.rule == Field::Rule::Email) {
            if (!values[i].text.empty() && values[i].text.find('@') == std::string::npos)
                return {index, "email format error", true};
            continue;
        }
        if (!changed(i)) continue;
        switch (f.rule) {
            // Handled above, where the branch always continues; listed so that every rule has a
            // case.
            case Field::Rule::Email:
                break;
            case Field::Rule::Mask:
                // The mask's four bytes are tested as one number; only the network page's subnet
                // mask uses this rule.
                if (!IsContiguousMask(static_cast<std::uint32_t>(values[i].number)))
                    return {index, "the subnet mask is not contiguous"};
                break;
            case Field::Rule::Ipv4OrEmpty:
                // The DNS server and the Wi-Fi IP address are stored as text, so they are checked
                // as text here; an empty one is accepted.
                if (!values[i].text.empty() && !ParseIpv4Text(values[i].text))
                    return {index, "invalid value"};
                break;
            case Field::Rule::None:
                break;
        }
    }
    return {};
}

// Writes the fields in order and stops at the first refused write, setting badField to its index;
// fields before it are already written into block. Read-only and non-applying fields keep their
// bytes: in WPA mode the WEP key bytes go back as read.
bool SavePage(const PageSpec& page, const std::vector<FieldValue>& values, std::span<std::uint8_t> block,
              int* badField) {
    for (std::size_t i = 0; i < page.fields.size() && i < values.size(); ++i) {
        const Field& f = page.fields[i];
        if (f.readOnly || !FieldApplies(page, i, values)) continue;
        if (!WriteField(f, values[i], block)) {
            if (badField) *badField = static_cast<int>(i);
            return false;
        }
    }
    // The record page keeps its enable flag at byte 1 and repeats it in byte 0, so byte 0 follows
    // whatever byte 1 now holds.
    if (page.mirrorByte0 && block.size() > 1) block[0] = block[1];
    return true;
}

namespace {

// The base of every field factory; all other attributes keep the Field defaults.
Field Make(const char* label, FieldKind kind, int offset, int width, int bit = 0) {
    Field f;
    f.label = label;
    f.kind = kind;
    f.offset = offset;
    f.width = width;
    f.bit = bit;
    return f;
}
PageSpec Page(int type, std::size_t size, const char* title, BlockArg arg) {
    PageSpec p;
    p.type = type;
    p.blockSize = size;
    p.title = title;
    p.arg = arg;
    return p;
}
// One byte wide unless given; ReadField takes only the value 1 as checked.
Field Check(const char* label, int offset, int width = 1) {
    return Make(label, FieldKind::Check, offset, width);
}
Field Number(const char* label, int offset, int width, std::int64_t min, std::int64_t max) {
    Field f = Make(label, FieldKind::Number, offset, width);
    f.min = min;
    f.max = max;
    return f;
}
// Read-only fields are shown but skipped by CheckValues and SavePage.
Field Shown(Field f) {
    f.readOnly = true;
    return f;
}
// A state the device reports, in a read-only line.
Field StateText(Field f) {
    f.readOnly = true;
    f.asText = true;
    return f;
}
// In use only while the choice `choice` holds one of `codes`.
Field When(const char* choice, std::vector<int> codes, Field f) {
    // when holds the choice's label, which FieldIndexOf looks up on every FieldApplies, so it must
    // match that field's label exactly.
    f.when = choice;
    f.whenCodes = std::move(codes);
    return f;
}
// The WPA modes' shared key and the WEP settings of the Wi-Fi block.
Field Wpa(Field f) {
    // Codes 2 to 5 are the four WPA entries of the safe mode choice, and code 1 below is its WEP
    // entry.
    return When("safe mode", {2, 3, 4, 5}, std::move(f));
}
Field Wep(Field f) {
    return When("safe mode", {1}, std::move(f));
}
Field MaxChars(int chars, Field f) {
    f.maxChars = chars;
    return f;
}
Field Rule(Field::Rule rule, Field f) {
    f.rule = rule;
    return f;
}
Field Email(Field f) {
    return Rule(Field::Rule::Email, std::move(f));
}
Field ZeroAs(std::int64_t value, Field f) {
    // A stored 0 reads as value, and a 0 given to WriteField is written as value.
    f.zeroAs = value;
    return f;
}
Field DiffersFrom(const char* label, Field f) {
    // CheckValues reports an equal pair on this field, not on the one it names.
    f.differsFrom = label;
    return f;
}
Field Caption(const char* caption, Field f) {
    f.caption = caption;
    return f;
}
Field Heading(const char* heading, Field f) {
    f.heading = heading;
    return f;
}
Field Text(const char* label, int offset, int width) {
    return Make(label, FieldKind::Text, offset, width);
}
Field Ipv4(const char* label, int offset) {
    return Make(label, FieldKind::Ipv4, offset, 4);
}
Field Bit(const char* label, int offset, int width, int bit) {
    return Make(label, FieldKind::Bit, offset, width, bit);
}
Field Choice(const char* label, int offset, int width, std::vector<int> codes,
             std::vector<const char*> entries) {
    Field f = Make(label, FieldKind::Choice, offset, width);
    f.codes = std::move(codes);
    f.entries = std::move(entries);
    return f;
}

Field Hidden(Field f) {
    // Hidden fields are not read-only: SavePage still writes them, and when their values stay as
    // read their bytes go back unchanged.
    f.hidden = true;
    return f;
}
Field Hint(const char* hint, Field f) {
    f.hint = hint;
    return f;
}

// The motion block's automatic alarm clearing minutes, with arrows stepping within 0 to 1000.
Field MotionClearTime(int offset) {
    // Both motion blocks use this field, at offset 12 in the extended block and 6 in the plain
    // one; 0 is a valid value here, unlike in zeroAs fields.
    Field f = Number("auto remove time(1-1000m)", offset, 2, 0, 1000);
    f.spinMax = 1000;
    return f;
}

// The dynamic-DNS service; picking one puts its update server's host into "DDNS server".
Field DdnsChoice() {
    // Entries and fill texts go by position in codes, not by code: code 3 is the third entry,
    // dyndns, and fills members.dyndns.org, while code 0 fills an empty host.
    Field f = Choice("DDNS", 1, 1, {0, 1, 3}, {"disable", "KLY-DDNS", "dyndns"});
    f.fills = "DDNS server";
    f.fillTexts = {"", "members.3322.org", "members.dyndns.org"};
    return f;
}

// Output boxes "1", "2" beside `outputsLabel` and record channel boxes "1" to "4" beside
// "linkage record channel" of the alarm blocks.
void AddLinkage(std::vector<Field>& fields, const char* outputsLabel, int outputs, int channels) {
    // Output boxes are bits 0 and 1 of the byte at outputs, and record channel boxes are bits 0 to
    // 3 of the byte at channels. The first box of each row takes the row's label in place of its
    // key, and the rest sit beside it. alarmOutput numbers the outputs from 1 for
    // FieldUnavailable.
    static constexpr const char* kOutputKey[] = {"alarm output 1", "alarm output 2"};
    static constexpr const char* kChannelKey[] = {"record channel 1", "record channel 2", "record channel 3",
                                                  "record channel 4"};
    static constexpr const char* kNumber[] = {"1", "2", "3", "4"};
    for (int i = 0; i < 2; ++i) {
        Field f = Bit(kOutputKey[i], outputs, 1, i);
        f.text = kNumber[i];
        if (i == 0) f.label = outputsLabel;
        f.beside = i > 0;
        f.alarmOutput = i + 1;
        fields.push_back(f);
    }
    for (int i = 0; i < 4; ++i) {
        Field f = Bit(kChannelKey[i], channels, 1, i);
        f.text = kNumber[i];
        if (i == 0) f.label = "linkage record channel";
        f.beside = i > 0;
        fields.push_back(f);
    }
}

// The page order here is the order AllPages returns. Offsets and widths are byte positions inside
// each block, whose size is the block's kSize.
std::vector<PageSpec> MakePages() {
    std::vector<PageSpec> pages;
    {
        PageSpec p = Page(PARAM_BASE, BaseParam::kSize, "basic parameters", BlockArg::ConfigChannel);
        // Everything here except the device name and the video standard is read-only, shown as the
        // device reports it.
        p.fields = {Shown(Text("device ID", 4, 20)),
                    Text("device name", 24, 24),
                    Caption("standard", Choice("video standard", 48, 1, {0, 1}, {"NTSC", "PAL"})),
                    Caption("video channel the number", Shown(Number("video channels", 50, 1, 0, 255))),
                    Caption("audio channel the number", Shown(Number("audio channels", 51, 1, 0, 255))),
                    Caption("alarm sensor the number", Shown(Number("alarm inputs", 52, 1, 0, 255))),
                    Caption("Alarm Outputs", Shown(Number("alarm outputs", 53, 1, 0, 255))),
                    Shown(Text("software version", 64, 24))};
        pages.push_back(p);
    }
    {
        // The 3G flag (35) and the platform server's address control (36) are kept hidden:
        // their bytes go back as read.
        PageSpec p = Page(PARAM_NETWORK, NetworkParam::kSize, "network parameters", BlockArg::ConfigChannel);
        // The DNS server is a 32-byte text at 296, accepted as an IPv4 address or empty. The data
        // port must differ from the control port.
        p.fields = {Heading("DHCP", Caption("Enable", Check("DHCP", 2))),
                    Caption("device IP", Ipv4("IP address", 4)),
                    Rule(Field::Rule::Mask, Ipv4("subnet mask", 8)),
                    Ipv4("gateway", 12),
                    Caption("DNS", Rule(Field::Rule::Ipv4OrEmpty, Text("DNS server", 296, 32))),
                    Caption("multicase address", Ipv4("multicast address", 16)),
                    Number("control port", 20, 2, 1, 65535),
                    DiffersFrom("control port", Number("data port", 22, 2, 1, 65535)),
                    Caption("multicase port", Number("multicast port", 24, 2, 0, 65535)),
                    Number("web port", 26, 2, 1, 65535),
                    Shown(Make("MAC address", FieldKind::Mac, 28, 6)),
                    Heading("PPPOE parameters", Caption("Enable", Check("PPPoE", 0))),
                    Caption("account", Text("PPPoE account", 72, 32)),
                    Caption("password", Text("PPPoE password", 104, 32)),
                    Caption("DDNS select", DdnsChoice()),
                    Caption("account", Text("DDNS account", 136, 32)),
                    Caption("password", Text("DDNS password", 168, 32)),
                    Caption("  DDNS", Text("DDNS host name", 200, 40)),
                    Text("DDNS server", 240, 32),
                    Choice("platform type", 3, 1, {0, 1}, {"no register", "KLY-VMSP"}),
                    Caption("server IP", Text("register server", 272, 24)),
                    Number("server port", 40, 2, 0, 65535),
                    Text("device ID", 48, 24)};
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_RECORD, RecordParam::kSize, "Timer Recording", BlockArg::Channel);
        p.mirrorByte0 = true;
        p.silentFailure = true;
        p.scheduleOffset = 4;
        p.scheduleAfter = 0;
        // Byte 3 holds two decimal digits, tens for the SD card and units for FTP, so 11 means
        // both and 10 means the card only.
        p.fields = {Heading("recording and time settings", Check("enable", 1)),
                    Heading("other settings", Number("record pack time(second):", 68, 2, 0, 65535)),
                    Check("utomatic coverage(when free space is not enought )", 2),
                    Heading("storage media", Make("sd card", FieldKind::DigitFlag, 3, 1, 1)),
                    Make("upload to ftp", FieldKind::DigitFlag, 3, 1, 0)};
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_AUDIO, AudioParam::kSize, "audio channel", BlockArg::Channel);
        // The page is read-only with saving disabled, and SaveType gives Audio no block to write.
        p.readOnly = true;
        p.disabledSave = true;
        Field encode = Shown(Choice("encode type", 0, 1, {0, 1}, {"MP3", "AMR"}));
        encode.nonZeroAsOne = true;
        Field rate = Shown(Number("rate", 2, 2, 0, 65535));
        rate.scale = 1000;
        p.fields = {encode, Shown(Check("audio switch", 1)), rate};
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_RS, RSParam::kSize, "serial port", BlockArg::Port);
        p.saveText = "application";
        p.saveOnlyWhenChanged = true;
        p.fields = {Choice("PTZ protocol", 3, 1, {0, 1}, {"PELCO-P", "PELCO-D"}),
                    Shown(Number("data bit", 0, 1, 0, 255)),
                    Shown(Number("stop bit", 1, 1, 0, 255)),
                    Shown(Number("check bit", 2, 1, 0, 255)),
                    Choice("baud rate", 4, 4, {2400, 4800, 9600}, {"2400", "4800", "9600"})};
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_SENSOR, SensorParam::kSize, "sensor", BlockArg::Channel);
        p.silentFailure = true;
        p.scheduleOffset = 8;
        p.scheduleHeading = "arm time";
        p.fields = {Check("alarm check", 0), Choice("sensor type", 1, 1, {0, 1}, {"open", "close"})};
        // The sensor's linkage outputs are in byte 2 and its record channels in byte 3; the e-mail
        // flag is a two-byte Check.
        AddLinkage(p.fields, "linkage alarm output", 2, 3);
        p.fields.push_back(Number("auto clear alarm time(m)", 4, 2, 0, 65535));
        p.fields.push_back(Check("email notice", 6, 2));
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_VLOSS, VLossParam::kSize, "video loss parameters", BlockArg::Channel);
        p.silentFailure = true;
        p.fields = {Check("video loss check", 0)};
        AddLinkage(p.fields, "linkage relay output", 1, 2);
        Field minutes = Hint("minute", Number("automatic remove alarm time", 4, 2, 0, 65535));
        // Video loss keeps its linkage in bytes 1 and 2. The arrows stop at 1000 while the field
        // accepts values up to 65535.
        minutes.spinMax = 1000;
        p.fields.push_back(minutes);
        p.fields.push_back(Check("email notice", 6, 2));
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_PAN, PanParam::kSize, "PTZ parameters", BlockArg::Channel);
        p.readOnly = true;
        // Only the address is shown, and it cannot be saved here, since the Pan operation writes
        // the serial block.
        p.fields = {Shown(Number("PTZ address", 0, 1, 0, 255))};
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_CAPTURE, CaptureParam::kSize, "capture parameters", BlockArg::Channel);
        p.channelList = true;
        p.scheduleOffset = 20;
        p.scheduleHeading = "time setting";
        p.scheduleAfter = 2;
        Field interval = Hint("(>2)", Number("time interval(s)", 2, 2, 3, 65535));
        // A stored 0 to 2 reads as 3 and is written back as 3 even when left alone.
        interval.belowMinAsMin = true;
        interval.refusal = "time interval error";
        interval.refusalIcon = 3;  // QMessageBox::Critical
        Field count = Number("limit count number", 0, 2, 0, 65535);
        count.beside = true;
        // The limit count box is on when byte 16 holds 0; the storage flags are bits 2, 1 and 0 of
        // the two-byte word at 12.
        p.fields = {Make("limit count", FieldKind::InvertedCheck, 16, 1),
                    count,
                    interval,
                    Heading("storage setting", Bit("sd card", 12, 2, 2)),
                    Bit("upload to ftp", 12, 2, 1),
                    Bit("send email", 12, 2, 0)};
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_WIFI, WifiParam::kSize, "Wi-Fi", BlockArg::ConfigChannel);
        p.fields = {Check("start wifi network", 0),
                    MaxChars(63, Text("ESSID", 88, 64)),
                    Choice("network type", 1, 1, {0, 1}, {"Infra", "Adhoc"}),
                    Choice("safe mode", 2, 1, {0, 1, 2, 3, 4, 5},
                           {"none", "WEP", "WPA Personal (TKIP)", "WPA Personal (AES)", "WPA2 Personal (AES)",
                            "WPA2 Personal (TKIP)"}),
                    // In the WPA modes the shared key takes the row "check mode" has in WEP mode.
                    Wpa(MaxChars(31, Text("share key", 152, 32))),
                    Wep(Choice("check mode", 3, 1, {0, 1}, {"open system", "share authorization key"})),
                    Wep(Choice("key type", 4, 1, {0, 1}, {"hex", "ASCII code"})),
                    Wep(Choice("select key", 5, 1, {0, 1, 2, 3}, {"1", "2", "3", "4"}))};
        static constexpr const char* kKey[] = {"key1", "key2", "key3", "key4"};
        static constexpr const char* kLength[] = {"key1 length", "key2 length", "key3 length", "key4 length"};
        for (int i = 0; i < 4; ++i) {
            // Each WEP key takes 20 bytes from offset 8: a length choice byte, then 19 text bytes
            // holding at most 18 characters. Key 2's length is at 28 and its text at 29.
            p.fields.push_back(Wep(MaxChars(18, Text(kKey[i], 9 + 20 * i, 19))));
            Field length = Wep(Choice(kLength[i], 8 + 20 * i, 1, {0, 1}, {"64 bits", "128 bits"}));
            length.beside = true;
            p.fields.push_back(length);
        }
        p.fields.push_back(Rule(Field::Rule::Ipv4OrEmpty, Text("IP address", 184, 20)));
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_3G, Param3G::kSize, "3G", BlockArg::ConfigChannel);
        // A value from 0 to 100 shown as a bar; everything on the 3G page except the dial-up
        // choice is read-only.
        Field signal = Shown(Number("signal strength", 2, 1, 0, 100));
        signal.bar = true;
        p.fields = {Choice("dial-up", 0, 1, {0, 1}, {"manual dialing", "power auto dial"}),
                    StateText(Choice("sim card status", 1, 1, {0, 1, 2},
                                     {"not support", "unicom", "telecom"})),
                    signal,
                    Shown(Text("IP address", 3, 20)),
                    StateText(Choice("connect type", 23, 1, {0, 1}, {"not connect", "connect"})),
                    StateText(Choice("3G status", 24, 1, {0, 1, 11},
                                     {"card not find", "Downtime", "Services are effective"}))};
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_FTP, FtpParam::kSize, "FTP settings", BlockArg::ConfigChannel);
        // A stored port 0 reads as 21 and is saved as 21; the three hidden fields still pass
        // through SavePage.
        p.fields = {Text("server", 0, 64),
                    ZeroAs(21, Number("port", 64, 2, 1, 65535)),
                    Text("user name", 68, 32),
                    Text("password", 100, 32),
                    Text("Path", 132, 64),
                    Hidden(Choice("FTP mode", 66, 1, {0, 1}, {"Active mode", "Passive mode"})),
                    Hidden(Check("upload pictures", 67)),
                    Hidden(Number("upload interval", 196, 2, 0, 65535))};
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_MAIL, MailParam::kSize, "E-mail settings", BlockArg::ConfigChannel);
        // Each address is checked on every save, even when unchanged; a stored server port of 0
        // means 25.
        p.fields = {Email(Text("sender email", 0, 64)),
                    Email(Text("reciver email1", 64, 64)),
                    Email(Text("reciver email2", 128, 64)),
                    Email(Text("reciver email3", 192, 64)),
                    Email(Text("reciver email4", 256, 64)),
                    Text("smtp server address", 320, 64),
                    ZeroAs(25, Number("server port", 384, 2, 1, 65535)),
                    Hidden(Text("login name", 388, 64)),
                    Text("email password", 452, 64)};
        pages.push_back(p);
    }
    {
        // The channel name and the OSD items; the video page adds the colours and the encoding.
        PageSpec p = Page(PARAM_VIDEO, VideoParam::kSize, "video parameters", BlockArg::Channel);
        p.successText = "save success";
        // The OSD flags are bits 0 to 2 of the four-byte word at 4, each with its X and Y position
        // as two-byte numbers.
        p.fields = {Text("channel name", 8, 48),
                    Bit("name", 4, 4, 0),
                    Number("name X", 64, 2, 0, 65535),
                    Number("name Y", 66, 2, 0, 65535),
                    Bit("time", 4, 4, 1),
                    Number("time X", 56, 2, 0, 65535),
                    Number("time Y", 58, 2, 0, 65535),
                    Bit("code rate", 4, 4, 2),
                    Number("code rate X", 60, 2, 0, 65535),
                    Number("code rate Y", 62, 2, 0, 65535)};
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_RS_EX, RSParamEx::kSize, "PTZ parameters", BlockArg::Port);
        // Unlike the plain PTZ page, the address at byte 8 can be edited here and is saved with
        // the serial settings in this one block.
        p.fields = {Choice("PTZ protocol", 3, 1, {0, 1}, {"PELCO-P", "PELCO-D"}),
                    Number("PTZ address", 8, 1, 0, 255),
                    Shown(Number("data bit", 0, 1, 0, 255)),
                    Shown(Number("stop bit", 1, 1, 0, 255)),
                    Shown(Number("check bit", 2, 1, 0, 255)),
                    Choice("baud rate", 4, 4, {2400, 4800, 9600}, {"2400", "4800", "9600"})};
        pages.push_back(p);
    }
    {
        // The sensitivity, the detection areas and the per-day flags are the page's own controls.
        PageSpec p =
            Page(PARAM_MOTION_EX, MotionParamEx::kSize, "motion detection parameters", BlockArg::Channel);
        p.silentFailure = true;
        p.scheduleOffset = 16;
        p.fields = {Check("open motion detection", 0), MotionClearTime(12)};
        pages.push_back(p);
    }
    {
        PageSpec p = Page(PARAM_MOTION, MotionParam::kSize, "motion detection parameters", BlockArg::Channel);
        p.scheduleOffset = 240;
        p.fields = {Check("open motion detection", 0), Bit("linkage relay output", 2, 2, 0),
                    MotionClearTime(6)};
        // Picks the Bit field by its position, so reordering the list above moves alarmOutput to
        // another field; alarmOutput 1 makes the relay box unavailable on a device reporting 0
        // alarm outputs.
        p.fields[1].alarmOutput = 1;
        pages.push_back(p);
    }
    {
        // Every field of the mask block is drawn or chosen in the page's mask window.
        PageSpec p = Page(PARAM_MASK, MaskParam::kSize, "Video shielding parameters", BlockArg::Channel);
        // With no fields, FillPage gives an empty list and SavePage changes no byte.
        pages.push_back(p);
    }
    return pages;
}

}  // namespace

const std::vector<PageSpec>& AllPages() {
    // Built on the first call only; C++ initialises the static once even with concurrent callers,
    // so pointers into the table stay valid for the program's life.
    static const std::vector<PageSpec> pages = MakePages();
    return pages;
}

const char* FieldUnavailable(const Field& f, const DeviceLimits& limits) {
    // A negative alarmOutputs means the count is unknown and allows every box. Example: with one
    // output, the field with alarmOutput 2 gets the message and the one with alarmOutput 1 does
    // not; fields with alarmOutput 0 never do.
    if (f.alarmOutput > 0 && limits.alarmOutputs >= 0 && f.alarmOutput > limits.alarmOutputs)
        return "the device has no such alarm output";
    return nullptr;
}

// Returns the first page of that type in AllPages order, or nullptr when no page has it.
const PageSpec* PageForType(int type) {
    for (const PageSpec& p : AllPages())
        if (p.type == type) return &p;
    return nullptr;
}

}  // namespace kv::cfg
