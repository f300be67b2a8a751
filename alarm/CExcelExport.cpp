#include "alarm/CExcelExport.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

std::string CExcelExport::DefaultFileName(const std::tm& t) {
    char name[40];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d.xlsx", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

bool CExcelExport::ExportRows(const std::string& path, const std::string& sheetName,
                              const std::vector<std::string>& headers,
                              const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return false;
    std::error_code ec;
    const std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    std::filesystem::remove(target, ec);
    if (std::filesystem::exists(target)) return false;
    lxw_workbook* book = workbook_new(path.c_str());
    if (!book) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.c_str());
    if (!sheet) {
        workbook_close(book);
        return false;
    }
    const std::size_t columns = std::min(headers.size(), kMaxColumns);
    for (std::size_t c = 0; c < columns; ++c)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), headers[c].c_str(), nullptr);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < columns && c < rows[r].size(); ++c)
            // Text as it stands: an apostrophe or a number-like text stays a string.
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r + 1), static_cast<lxw_col_t>(c),
                                   rows[r][c].c_str(), nullptr);
    return workbook_close(book) == LXW_NO_ERROR;
}
