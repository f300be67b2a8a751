#pragma once
// Writes the rows of a list into a new .xlsx file: one worksheet, a header row, every value as
// text, at most eight columns.
#include <ctime>
#include <string>
#include <vector>

class CExcelExport {
public:
    static constexpr std::size_t kMaxColumns = 8;

    // "YYYYMMDDhhmmss.xlsx" of the local time.
    static std::string DefaultFileName(const std::tm& local);

    // Replaces `path` (its folders made) with a workbook whose sheet `sheetName` holds the
    // headers and the rows. Nothing is written for no rows. False when the file cannot be made.
    static bool ExportRows(const std::string& path, const std::string& sheetName,
                           const std::vector<std::string>& headers,
                           const std::vector<std::vector<std::string>>& rows);
};
