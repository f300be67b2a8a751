#pragma once
// The text of an INI file as lines, with lookups and in-place edits that follow the Windows
// profile functions. Every line the edits do not touch is kept byte for byte (comments,
// unknown lines, order, blank lines, the line-end style). CIni and the registry store share it.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv {

class IniDocument {
public:
    // text is UTF-8; lines end in LF or CR LF, each line keeping its own (files edited on both
    // systems mix them); any other byte, a lone CR included, is the line's text. A leading
    // byte-order mark is kept aside.
    static IniDocument Parse(std::string_view text);
    std::string Serialize() const;

    // The value with blanks around it removed and one pair of enclosing quotes dropped.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;
    // Section names as written, in file order (the first of duplicates only).
    std::vector<std::string> Sections() const;
    // Key names as written in the first section of that name, in file order.
    std::vector<std::string> Keys(std::string_view section) const;

    // Rewrites the key's line in place, or adds the key after the section's last key, or
    // adds the section at the end. False when a name or the value cannot be stored
    // (line ends, NUL, a key with '=' or starting with ';' or '[').
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    // Adds an empty section at the end when there is none of that name.
    bool AddSection(std::string_view section);
    // True when something was removed.
    bool RemoveKey(std::string_view section, std::string_view key);
    // Removes the section's header and every line up to the next section.
    bool RemoveSection(std::string_view section);

    static bool ValidSectionName(std::string_view section);
    static bool ValidKeyName(std::string_view key);
    static bool ValidValue(std::string_view value);

private:
    enum class Kind { kOther, kSection, kKey };
    struct Line {
        std::string text;
        std::string end;  // "\r\n", "\n", or nothing for a last line without one
        Kind kind = Kind::kOther;
        std::string name;   // section or key name, blanks trimmed
        std::string value;  // key value, blanks trimmed
    };
    static Line ParseLine(std::string text);
    // A new line, ended like the file's first line.
    Line NewLine(std::string text) const;
    // Before a line is added behind it, the last line gets an end if it had none.
    void EndLastLine();
    void Reindex();
    // Index of the header line of the first section of that name, or -1.
    long FindSection(std::string_view section) const;
    // One past the section's last line (the next header or the end).
    std::size_t SectionEnd(std::size_t header) const;
    long FindKey(std::size_t header, std::string_view key) const;
    void AppendSectionHeader(std::string_view section);

    std::vector<Line> lines_;
    bool crlf_ = false;  // the style of new lines
    bool bom_ = false;
    // Lower-cased section name -> header line of its first occurrence.
    std::unordered_map<std::string, std::size_t> sectionIndex_;
    // Lower-cased "section\nkey" -> line of its first occurrence within the first section.
    std::unordered_map<std::string, std::size_t> keyIndex_;
};

}  // namespace kv
