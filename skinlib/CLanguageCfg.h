#pragma once
// The language table: every text an operator sees is written in its source form and passes
// through ConvertString before it is shown. The table maps source texts to translations and is
// filled at start-up from the language file that "Orvik.ini" [LanguageType] Language selects:
//   0 "language.ini" (no translation), 1 "elt_Chinese.ini", 2 "elt_French.ini",
//   3 "elt_Turkey.ini", anything else as 0.
// File format: one text per line, "source=translation", split at the first '='; nothing is
// trimmed; a line without '=' is stored under the empty key; a later line wins; a byte-order
// mark stays part of the first key. Everything in the table is UTF-8: "elt_Chinese.ini" may
// still be in GBK and is then decoded, keys included, so that it matches our UTF-8 sources.
//
// This part has no Qt: non-GUI code translates through it. The widget side (SetWndStaticText
// and a QString ConvertString) is in skinlib/WindowText.h.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CLanguageCfg {
public:
    // A translation holds at most this many bytes; a longer one is cut on a character boundary.
    static constexpr std::size_t kMaxTranslation = 255;

    CLanguageCfg();
    // A destroyed table stops being the active one (texts then pass unchanged).
    ~CLanguageCfg();
    CLanguageCfg(const CLanguageCfg&) = delete;
    CLanguageCfg& operator=(const CLanguageCfg&) = delete;

    // Makes `table` the active table, chooses the language file from "Orvik.ini" in the program
    // folder and reads it into this table's entries. Always 1, also when the file is missing.
    int Load(CLanguageCfg& table);
    // The programs' form: this table becomes the program's active table and is filled. The
    // program owns the table (its application object creates it) for the whole run.
    int Load();
    // Writes the active table's language number (1 to 3, anything else as 0) back to
    // "Orvik.ini"; the rest of the file is kept. Always 1.
    int Save();

    // Adds the lines of the active table's language file to this table's entries (a second
    // read adds to the first). The argument is not used. Always 0.
    unsigned long GetStringToMap(const char* unused = nullptr);
    // 1 and the translation in `buffer` (cut to size - 1 bytes on a character boundary, with
    // its terminating zero) when `key` is in this table; else 0 with the buffer untouched.
    unsigned long GetStringFromMap(const char* key, char* buffer, std::size_t size) const;

    // The translation of `key` in this table's entries, whatever the language type.
    std::optional<std::string> Find(std::string_view key) const;
    int GetLanguageType() const { return type_; }
    const std::string& GetLanguageFile() const { return file_; }
    std::size_t GetEntryCount() const { return entries_.size(); }

    // The active table, or null before the first Load.
    static CLanguageCfg* GetActive();
    // Language file name and type for a `Language` number of "Orvik.ini".
    static const char* LanguageFileName(int language);
    static int LanguageType(int language);

private:
    // Looked up by string_view without building a key string for every translated text.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };
    std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>> entries_;
    int type_ = 0;
    std::string file_;
};

// The translation of `text` in the active table; the text itself when no table is active, the
// active type is 0 or the text has no entry. A null text gives "".
BRISOLT_EXPORT std::string ConvertString(const char* text);
BRISOLT_EXPORT std::string ConvertString(const std::string& text);

// Looks `key` up in the active table's language file itself and copies the text after '=' of
// the FIRST matching line into `buffer`, as the file holds it (no length limit of the table,
// no later duplicate), cut to size - 1 bytes on a character boundary and zero-terminated.
// 1 when found; 0 when not found, when no table is active, the file cannot be read or the
// buffer has no room (size 0).
BRISOLT_EXPORT unsigned long GetStringFromFile(const char* key, char* buffer, std::size_t size);
