/*
 * Walks the bytes line by line after dropping a leading UTF-8 byte-order mark, strips a CR before
 * each LF, and classifies each line. Damaged lines are only counted; every other line is appended
 * to the text with an LF. Key lines are counted only once some header has been kept.
 */
#include "platform/IniSalvage.h"

#include "platform/IniDocument.h"

namespace kv {

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Tab is the one control byte allowed; bytes from 0x80 up pass, so UTF-8 or GBK text is kept.
bool HasControlBytes(std::string_view s) {
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t') || b == 0x7F) return true;
    }
    return false;
}

enum class LineKind { kBlank, kComment, kSection, kKey, kDamaged };

LineKind Classify(std::string_view line) {
    if (HasControlBytes(line)) return LineKind::kDamaged;
    const std::string_view t = TrimBlanks(line);
    if (t.empty()) return LineKind::kBlank;
    // '#' is accepted as a comment here, as well as ';'.
    if (t.front() == ';' || t.front() == '#') return LineKind::kComment;
    // A header must end in ']' exactly, and a key line needs a name before its first '=' that
    // IniDocument::ValidKeyName accepts.
    if (t.front() == '[')
        return t.back() == ']' && IniDocument::ValidSectionName(t.substr(1, t.size() - 2))
                   ? LineKind::kSection
                   : LineKind::kDamaged;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos || !IniDocument::ValidKeyName(t.substr(0, eq)))
        return LineKind::kDamaged;
    return LineKind::kKey;
}

}  // namespace

IniSalvage SalvageIniText(std::string_view bytes) {
    IniSalvage out;
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    bool inSection = false;
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        switch (Classify(line)) {
            case LineKind::kDamaged:
                ++out.dropped;
                out.damaged = true;
                // Keys after a damaged stretch may belong to a section whose header was lost.
                continue;
            case LineKind::kSection:
                inSection = true;
                break;
            case LineKind::kKey:
                // Keys above any header are kept but not counted.
                if (inSection) ++out.keys;
                break;
            default:
                break;
        }
        out.text.append(line).push_back('\n');
    }
    return out;
}

}  // namespace kv
