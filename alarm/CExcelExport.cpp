/*
 * Writes string rows into an xlsx workbook through libxlsxwriter in constant-memory mode,
 * splitting them over as many sheets as the per-sheet row limit needs. Each header and cell passes
 * through CellText, and SheetName numbers and shortens each added sheet's name. Any failure
 * removes the partly written file.
 */
#include "alarm/CExcelExport.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

// tm_year counts from 1900 and tm_mon from 0, hence the offsets.
std::string CExcelExport::DefaultFileName(const std::tm& t) {
    char name[40];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d.xlsx", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

std::string CExcelExport::CellText(const std::string& text) {
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs the seven characters "_xHHHH_" starting at i; example: "_x0041_" is written as
        // "_x005F_x0041_".
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) && hex(text[i + 3]) &&
            hex(text[i + 4]) && hex(text[i + 5]) && text[i + 6] == '_')
            out += "_x005F";
        out += text[i];
    }
    return out;
}

std::string CExcelExport::SheetName(const std::string& base, std::size_t n) {
    const std::string suffix = n > 1 ? " (" + std::to_string(n) + ")" : std::string();
    // Example: n = 2 gives the suffix " (2)" of 4 characters, so up to 27 characters of base are
    // kept; n = 1 adds no suffix and keeps 31.
    const std::size_t keep = kMaxSheetName - suffix.size();
    std::size_t end = 0, count = 0;
    while (end < base.size() && count < keep) {
        ++end;
        // UTF-8 continuation bytes (10xxxxxx) stay with their lead byte, so a multi-byte character
        // is never split and counts as one.
        while (end < base.size() && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80)
            ++end;
        ++count;
    }
    return base.substr(0, end) + suffix;
}

bool CExcelExport::ExportRows(const std::string& path, const std::string& sheetName,
                              const std::vector<std::string>& headers,
                              const std::vector<std::vector<std::string>>& rows, std::size_t sheetRows) {
    // With sheetRows below 2 there is no room for data beside the header, and the sheet loop below
    // would not advance.
    if (rows.empty() || sheetRows < 2) return false;
    std::error_code ec;
    const std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    std::filesystem::remove(target, ec);
    // A file that could not be removed fails the export instead of being overwritten.
    if (std::filesystem::exists(target)) return false;
    // Rows go to disk as they are written: a day of a million rows does not sit in memory.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    if (!book) return false;
    const std::size_t columns = std::min(headers.size(), kMaxColumns);
    // Example: 5 rows with sheetRows 3 give perSheet 2 and three sheets, holding rows 0–1, 2–3 and
    // 4.
    const std::size_t perSheet = sheetRows - 1;
    bool ok = true;
    for (std::size_t first = 0, n = 1; ok && first < rows.size(); first += perSheet, ++n) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, SheetName(sheetName, n).c_str());
        if (!sheet) {
            ok = false;
            break;
        }
        // Constant-memory mode needs rows written in order, so header row 0 goes first on each
        // sheet.
        for (std::size_t c = 0; c < columns; ++c)
            ok &= worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), CellText(headers[c]).c_str(),
                                         nullptr) == LXW_NO_ERROR;
        const std::size_t last = std::min(rows.size(), first + perSheet);
        for (std::size_t r = first; ok && r < last; ++r)
            for (std::size_t c = 0; c < columns && c < rows[r].size(); ++c)
                // Text as it stands: an apostrophe or a number-like text stays a string.
                ok &= worksheet_write_string(sheet, static_cast<lxw_row_t>(r - first + 1), static_cast<lxw_col_t>(c),
                                             CellText(rows[r][c]).c_str(), nullptr) == LXW_NO_ERROR;
    }
    ok &= workbook_close(book) == LXW_NO_ERROR;
    if (!ok) std::filesystem::remove(target, ec);
    return ok;
}
