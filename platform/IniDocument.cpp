/*
 * Splits INI text into Line records that keep each line's raw text and its own line end, and
 * classifies each line as section header, key or other. Reindex builds two hash maps for
 * case-insensitive lookups: the first header of each section name, and the first key of each name
 * inside that first section. Edits change lines_ directly, walking from a header to SectionEnd.
 * Every edit that inserts or erases lines ends with Reindex, because the stored indices shift.
 * Serialize joins text and ends again, so lines that no edit touched come back byte for byte.
 */
#include "platform/IniDocument.h"

#include <algorithm>

#include "platform/Text.h"

namespace kv {

namespace {

// The UTF-8 byte-order mark: Parse removes it and sets bom_, and Serialize writes it back in
// front.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// No '\n' here, as lines are already split at LF; '\r' counts as blank, so a stray CR at either
// edge of a name or value is trimmed away.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The '\n' separator cannot occur in a stored name, since lines are split at LF and the Valid
// checks reject line breaks, so two different section and key pairs never share an id.
std::string KeyId(std::string_view section, std::string_view key) {
    return AsciiLower(section) + '\n' + AsciiLower(key);
}

bool HasLineBreakOrNul(std::string_view s) {
    // The explicit length 3 puts the NUL into the set; a view built from the literal alone would
    // stop before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

}  // namespace

// The text is stored unchanged; only kind, name and value are derived. Blank lines, lines starting
// with ';', a '[' with no ']' after it, and lines with no '=' or an empty name stay kOther. A '#'
// line is not a comment here: "#a=1" reads as key "#a".
IniDocument::Line IniDocument::ParseLine(std::string text) {
    Line line;
    line.text = std::move(text);
    const std::string_view t = Trim(line.text);
    if (t.empty() || t.front() == ';') return line;
    if (t.front() == '[') {
        // The last ']' closes the header, so an earlier ']' stays in the name: "[a]b]" gives
        // section "a]b", and "[]" gives an empty name.
        const auto close = t.rfind(']');
        if (close != std::string_view::npos) {
            line.kind = Kind::kSection;
            line.name = std::string(Trim(t.substr(1, close - 1)));
        }
        return line;
    }
    // The first '=' splits the line, so the value may hold more of them: " k = a=b " gives key "k"
    // and value "a=b".
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return line;
    const std::string_view name = Trim(t.substr(0, eq));
    if (name.empty()) return line;
    line.kind = Kind::kKey;
    line.name = std::string(name);
    line.value = std::string(Trim(t.substr(eq + 1)));
    return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument doc;
    if (text.substr(0, kBom.size()) == kBom) {
        doc.bom_ = true;
        text.remove_prefix(kBom.size());
    }
    const auto firstLf = text.find('\n');
    // New lines take the style of the first line only; firstLf > 0 keeps the index in range, and a
    // file without any LF gets LF.
    doc.crlf_ = firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r';
    std::size_t pos = 0;
    // Each LF ends one line and the loop stops at the last byte, so "a\r\nb\n" gives "a" ended by
    // CR LF and "b" ended by LF, with no empty line after; only a final piece without LF gets an
    // empty end.
    while (pos < text.size()) {
        auto lf = text.find('\n', pos);
        std::string_view raw =
            text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        std::string_view end;
        if (lf != std::string_view::npos) {
            const bool cr = !raw.empty() && raw.back() == '\r';
            if (cr) raw.remove_suffix(1);
            end = text.substr(lf - cr, 1 + cr);
        }
        Line line = ParseLine(std::string(raw));
        line.end = std::string(end);
        doc.lines_.push_back(std::move(line));
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
    }
    doc.Reindex();
    return doc;
}

std::string IniDocument::Serialize() const {
    std::string out;
    if (bom_) out += kBom;
    for (const Line& l : lines_) {
        out += l.text;
        out += l.end;
    }
    return out;
}

IniDocument::Line IniDocument::NewLine(std::string text) const {
    Line line = ParseLine(std::move(text));
    line.end = crlf_ ? "\r\n" : "\n";
    return line;
}

// Without this, a line pushed after a last line that lacks its LF would be serialized glued onto
// it.
void IniDocument::EndLastLine() {
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = crlf_ ? "\r\n" : "\n";
}

// Keys are indexed only while the current section is the first of its name, and emplace keeps the
// first of equal ids, so keys in later duplicate sections, later duplicate keys and keys above any
// header are never found by Get, FindKey or Keys.
void IniDocument::Reindex() {
    sectionIndex_.clear();
    keyIndex_.clear();
    std::string current;
    bool firstOccurrence = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == Kind::kSection) {
            current = AsciiLower(l.name);
            firstOccurrence = sectionIndex_.emplace(current, i).second;
        } else if (l.kind == Kind::kKey && firstOccurrence) {
            keyIndex_.emplace(current + '\n' + AsciiLower(l.name), i);
        }
    }
}

long IniDocument::FindSection(std::string_view section) const {
    const auto it = sectionIndex_.find(AsciiLower(Trim(section)));
    return it == sectionIndex_.end() ? -1 : static_cast<long>(it->second);
}

// Any header ends the section, a later one of the same name included.
std::size_t IniDocument::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::kSection)
        ++i;
    return i;
}

long IniDocument::FindKey(std::size_t header, std::string_view key) const {
    const auto it = keyIndex_.find(KeyId(lines_[header].name, Trim(key)));
    return it == keyIndex_.end() ? -1 : static_cast<long>(it->second);
}

// Quotes are dropped only when both ends hold the same quote mark: 'x' gives x, while a value
// opened with one kind and closed with the other stays as it is.
std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    const auto it = keyIndex_.find(KeyId(Trim(section), Trim(key)));
    if (it == keyIndex_.end()) return std::nullopt;
    std::string_view v = lines_[it->second].value;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

bool IniDocument::HasSection(std::string_view section) const {
    return FindSection(section) >= 0;
}

// sectionIndex_ has no order, so the names are sorted by their header line to get file order.
std::vector<std::string> IniDocument::Sections() const {
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const auto& [lower, index] : sectionIndex_)
        found.emplace_back(index, lines_[index].name);
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found)
        names.push_back(std::move(f.second));
    return names;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
    std::vector<std::string> names;
    const long header = FindSection(section);
    if (header < 0) return names;
    const std::size_t end = SectionEnd(static_cast<std::size_t>(header));
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i) {
        // Only the first of duplicate keys is visible, as for Get.
        if (lines_[i].kind == Kind::kKey &&
            FindKey(static_cast<std::size_t>(header), lines_[i].name) == static_cast<long>(i))
            names.push_back(lines_[i].name);
    }
    return names;
}

bool IniDocument::ValidSectionName(std::string_view section) {
    return !Trim(section).empty() && !HasLineBreakOrNul(section);
}

bool IniDocument::ValidKeyName(std::string_view key) {
    const std::string_view t = Trim(key);
    // An '=' would split the key when it is read back, and a leading ';' or '[' would make the
    // line a comment or a header.
    return !t.empty() && !HasLineBreakOrNul(key) && t.find('=') == t.npos && t.front() != ';' &&
           t.front() != '[';
}

// Values are written after '=' as given, but ParseLine trims them on reading, so blanks around a
// value do not survive a round trip.
bool IniDocument::ValidValue(std::string_view value) {
    return !HasLineBreakOrNul(value);
}

void IniDocument::AppendSectionHeader(std::string_view section) {
    EndLastLine();
    // A blank line keeps sections apart, as the profile functions write them.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(NewLine(""));
    lines_.push_back(NewLine("[" + std::string(Trim(section)) + "]"));
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (!ValidSectionName(section) || !ValidKeyName(key) || !ValidValue(value)) return false;
    const std::string_view k = Trim(key);
    long header = FindSection(section);
    if (header < 0) {
        AppendSectionHeader(section);
        lines_.push_back(NewLine(std::string(k) + "=" + std::string(value)));
        Reindex();
        return true;
    }
    const long existing = FindKey(static_cast<std::size_t>(header), k);
    if (existing >= 0) {
        // The line is rebuilt as name=value with the key's spelling from the file, not the
        // caller's; the old spacing and any other text on the line are lost.
        Line& l = lines_[static_cast<std::size_t>(existing)];
        std::string end = std::move(l.end);  // the line keeps its own end
        l = ParseLine(l.name + "=" + std::string(value));
        l.end = std::move(end);
        Reindex();
        return true;
    }
    // After the section's last key, so blank lines and comments that lead into the next
    // section stay with it.
    std::size_t insertAt = static_cast<std::size_t>(header) + 1;
    // For "[a]", "x=1", a blank line, a comment and "[b]", the key goes in at index 2, after "x=1"
    // and ahead of the blank line; a section with no keys gets it right after its header.
    const std::size_t end = SectionEnd(static_cast<std::size_t>(header));
    for (std::size_t i = insertAt; i < end; ++i)
        if (lines_[i].kind == Kind::kKey) insertAt = i + 1;
    // Only an insertion at the very end can follow a line without LF; every earlier line already
    // has an end.
    if (insertAt == lines_.size()) EndLastLine();
    lines_.insert(lines_.begin() + static_cast<long>(insertAt),
                  NewLine(std::string(k) + "=" + std::string(value)));
    Reindex();
    return true;
}

bool IniDocument::AddSection(std::string_view section) {
    if (!ValidSectionName(section)) return false;
    if (FindSection(section) >= 0) return true;
    AppendSectionHeader(section);
    Reindex();
    return true;
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    const long header = FindSection(section);
    if (header < 0) return false;
    const long line = FindKey(static_cast<std::size_t>(header), key);
    if (line < 0) return false;
    // Only the first of duplicate keys goes; after Reindex a second call finds the next one.
    lines_.erase(lines_.begin() + line);
    Reindex();
    return true;
}

bool IniDocument::RemoveSection(std::string_view section) {
    const long header = FindSection(section);
    if (header < 0) return false;
    const std::size_t end = SectionEnd(static_cast<std::size_t>(header));
    // Comments and blank lines up to the next header go with it; only the first section of the
    // name is removed per call.
    lines_.erase(lines_.begin() + header, lines_.begin() + static_cast<long>(end));
    Reindex();
    return true;
}

}  // namespace kv
