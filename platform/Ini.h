#pragma once
// INI files with the semantics of the Windows profile functions: section and key names are
// case-insensitive, a missing key gives the default, writing one key rewrites it in place and
// keeps every other line (comments, order, unknown keys). Files are read as UTF-8, or as GBK
// when they are not valid UTF-8, and written as UTF-8 (atomically).
#include <string>
#include <string_view>
#include <vector>

class CIni {
public:
    CIni() = default;
    explicit CIni(std::string path) : path_(std::move(path)) {}

    void SetPathName(std::string path) { path_ = std::move(path); }
    const std::string& GetPathName() const { return path_; }

    // GetPrivateProfileString: the value with surrounding blanks and one pair of enclosing
    // quotes removed; the default when the key is missing or its value is empty.
    std::string GetString(std::string_view section, std::string_view key, std::string_view def = "") const;
    // GetPrivateProfileInt: leading decimal digits (optional sign) of the value, or the default.
    int GetInt(std::string_view section, std::string_view key, int def = 0) const;

    // Section names in file order; the key names of one section in file order.
    std::vector<std::string> GetSectionNames() const;
    std::vector<std::string> GetKeyNames(std::string_view section) const;

    // WritePrivateProfileString: creates the file, section or key as needed (not the folder).
    // False when the file cannot be read or written, or when a name or the value holds a
    // line break or NUL, or the key holds '=' or starts with ';' or '['.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInt(std::string_view section, std::string_view key, int value);
    // Several keys of one section in one rewrite of the file (a crash leaves all or none of
    // them), set in the order given. False, with nothing written, when one cannot be stored.
    bool WriteStrings(std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& values);
    // Removes one key, or (key empty) a whole section.
    bool DeleteKey(std::string_view section, std::string_view key);

    // Mode of a newly created file. Settings files are private to the user by default (0600):
    // "Orvik.ini" may carry camera passwords. An existing file keeps its mode, except that a
    // private create mode removes group and other access from it.
    void SetCreateMode(unsigned mode) { mode_ = mode; }

private:
    std::string path_;
    unsigned mode_ = 0600;
};
