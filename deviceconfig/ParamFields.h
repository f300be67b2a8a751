#pragma once
// The parameter pages as data: each page is a list of field bindings over its block's bytes.
// A page reads its fields from the block it got, and writes back only the fields whose value
// the operator changed; every other byte (reserved, unknown, unchanged) goes back as read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv::cfg {

enum class FieldKind {
    Check,          // 1 checked, anything else unchecked
    InvertedCheck,  // 0 checked
    Bit,            // one bit of an unsigned number
    DigitFlag,      // one decimal digit of a byte is 1
    Number,         // unsigned little-endian number within [min, max]
    Choice,         // unsigned number out of a list of codes
    Text,           // char[width], NUL-terminated, device text
    Ipv4,           // u32 whose most significant byte is the first octet (wire/Ipv4Address.h)
    Mac,            // six bytes shown as hex pairs
};

struct Field {
    const char* label = "";  // language-table key; also the field's name for lookups
    // The text shown beside the control when it differs from the label (two fields may show
    // the same text: "account" under PPPoE and under DDNS); a language-table key.
    const char* caption = nullptr;
    // A heading shown above the field's row (the group it opens); a language-table key.
    const char* heading = nullptr;
    FieldKind kind = FieldKind::Number;
    int offset = 0;
    int width = 1;  // bytes
    int bit = 0;    // Bit: bit index; DigitFlag: 0 units, 1 tens
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::vector<int> codes;            // Choice: the code of each entry
    std::vector<const char*> entries;  // Choice: language-table keys of the entries
    bool readOnly = false;
    // Shown and written only while the choice labelled `when` holds one of `whenCodes` (the
    // Wi-Fi keys of one security mode); otherwise its bytes go back as read. Choosing such a
    // value shows the field as the page's copy of the block holds it.
    const char* when = nullptr;
    std::vector<int> whenCodes;
    // Choice: what picking each entry puts into the text field labelled `fills` (empty: nothing).
    const char* fills = nullptr;
    std::vector<const char*> fillTexts;
    // The device's alarm output (from 1) this field switches; 0 for any other field.
    int alarmOutput = 0;
    // Number: a stored 0 is shown as this and sent as it, and a typed 0 too (0: no default).
    std::int64_t zeroAs = 0;
    // Number: a value below `min`, stored, is shown as `min` (and written so).
    bool belowMinAsMin = false;
    // Number: the shown value is the stored one times this (display only).
    int scale = 1;
    // Choice: any non-zero stored value selects the entry of code 1 (display only).
    bool nonZeroAsOne = false;
    // Kept in the block and carried through a save, never shown.
    bool hidden = false;
    // Shown in the row of the field before it (no label of its own); `text` is a check box's own
    // text, `hint` a text right of the control (`heading`, above, opens the row's group).
    bool beside = false;
    const char* text = nullptr;
    const char* hint = nullptr;
    // Number: up and down arrows beside the edit step the value by one within [0, spinMax]
    // (0: none); the edit itself takes any value of the field.
    int spinMax = 0;
    // Text: the edit holds at most this many characters (0: as many as typed; a text too long
    // for the field is refused on saving).
    int maxChars = 0;
    // Shown read-only as a bar over [min, max] rather than a number.
    bool bar = false;
    // Choice, read-only: shown as the entry's text in a read-only line; a code without an entry
    // shows as its number, so an earlier read's text never stays for a state the device did
    // not report.
    bool asText = false;
    // A typed value the field cannot take is refused with this text alone, in a message box
    // with this icon (QMessageBox::Icon); nullptr: "invalid value" and the field in the page.
    const char* refusal = nullptr;
    int refusalIcon = 0;
    // What a value must also be for the device to use it.
    enum class Rule { None, Email, Mask, Ipv4OrEmpty } rule = Rule::None;
    // Number: must differ from the field with this label (a port pair).
    const char* differsFrom = nullptr;
};

// Where a block's first argument comes from.
enum class BlockArg { ConfigChannel, Channel, Port };

struct PageSpec {
    int type = 0;  // the block's parameter type code
    std::size_t blockSize = 0;
    const char* title = "";
    BlockArg arg = BlockArg::Channel;
    std::vector<Field> fields;
    bool readOnly = false;       // the device takes no write of this block
    bool mirrorByte0 = false;    // the record block keeps byte 0 equal to byte 1
    bool silentFailure = false;  // a failed write is not announced
    // The weekly schedule: Sunday to Saturday as 8-byte day segments from here, the every-day
    // segment right after them; -1 for a page without one.
    int scheduleOffset = -1;
    const char* successText = "updated success";
    // The heading above the weekly schedule; the schedule's row follows the field of this index
    // (-1: after every field).
    const char* scheduleHeading = nullptr;
    int scheduleAfter = -1;
    // A display-only list "channel select" holding the channel counted from 1.
    bool channelList = false;
    // The save button's text, and whether it shows only from the operator's pick of a list entry
    // until the next fill or the next save that passed the checks (whatever its outcome).
    const char* saveText = "save";
    bool saveOnlyWhenChanged = false;
    // A page that writes nothing still shows its save button, disabled.
    bool disabledSave = false;
};

// A field's value: numbers (checks 0/1, choices their code, IPv4 the u32) or text.
struct FieldValue {
    std::int64_t number = 0;
    std::string text;
    bool operator==(const FieldValue&) const = default;
};

// The language-table key of the text shown for a field.
inline const char* CaptionOf(const Field& f) {
    return f.caption ? f.caption : f.label;
}

FieldValue ReadField(const Field& f, std::span<const std::uint8_t> block);
// Writes v into the block unless the block already holds it; false for a value the field
// cannot take (a number out of range, a code not in the list, a malformed address).
bool WriteField(const Field& f, const FieldValue& v, std::span<std::uint8_t> block);
// The text of a field's value as the page shows it in a line.
std::string FieldText(const Field& f, const FieldValue& v);
// Parses a line typed for a field; false when it is no value of the field.
bool ParseFieldText(const Field& f, const std::string& text, FieldValue& out);

// Whether field `index` is in use with these values of the page's fields (see Field::when).
bool FieldApplies(const PageSpec& page, std::size_t index, const std::vector<FieldValue>& values);
// The index of the field with that label; -1 when there is none.
int FieldIndexOf(const PageSpec& page, const char* label);

// Takes the page's values back into a copy of the block as read: only changed fields change.
// False with the failing field's index when a value is refused.
bool SavePage(const PageSpec& page, const std::vector<FieldValue>& values, std::span<std::uint8_t> block,
              int* badField = nullptr);
std::vector<FieldValue> FillPage(const PageSpec& page, std::span<const std::uint8_t> block);

// What a device reports of itself that decides which fields it can use.
struct DeviceLimits {
    int alarmOutputs = -1;  // -1: not known, every output offered
};
// Why the device cannot use a field (a language-table key), or nullptr when it can.
const char* FieldUnavailable(const Field& f, const DeviceLimits& limits);
// A value the device cannot use: the field and the language-table key of what is said.
struct FieldProblem {
    int field = -1;
    const char* text = nullptr;
    bool alone = false;  // told alone in a message box, without the field's name
};
// The first value that the operator changed (from `filled`) and that the device cannot use;
// field -1 when there is none. Values left as read are the device's own and go back as they came,
// except e-mail addresses: every one of them must hold "@", read or typed.
FieldProblem CheckValues(const PageSpec& page, const std::vector<FieldValue>& values,
                         const std::vector<FieldValue>& filled);

// Every page the configuration shows, by type code; nullptr for a type without a page.
const PageSpec* PageForType(int type);
const std::vector<PageSpec>& AllPages();

}  // namespace kv::cfg
