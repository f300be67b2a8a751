#pragma once
// Writes the rows of a list into a new .xlsx file: a header row, every value as text, at most
// eight columns. Rows past a sheet's limit continue on further sheets, each with the header.
#include <ctime>
#include <string>
#include <vector>

class CExcelExport {
public:
    static constexpr std::size_t kMaxColumns = 8;
    // The rows a worksheet holds, its header row included.
    static constexpr std::size_t kMaxSheetRows = 1048576;
    // A sheet's name is at most this many characters.
    static constexpr std::size_t kMaxSheetName = 31;

    // "YYYYMMDDhhmmss.xlsx" of the local time.
    static std::string DefaultFileName(const std::tm& local);

    // Replaces `path` (its folders made) with a workbook whose sheet `sheetName` holds the
    // headers and the rows; rows past `sheetRows` (header included) go on to sheets named
    // "<sheetName> (2)", "(3)", ... Nothing is written for no rows. False when the file cannot
    // be made or a row could not be written.
    static bool ExportRows(const std::string& path, const std::string& sheetName,
                           const std::vector<std::string>& headers,
                           const std::vector<std::vector<std::string>>& rows,
                           std::size_t sheetRows = kMaxSheetRows);
    // The text as a cell stores it: a literal "_xHHHH_" would read back as the character it
    // names, so its underscore is itself escaped ("_x005F_").
    static std::string CellText(const std::string& text);
    // The name of the n-th sheet (from 1), cut to the format's length between two characters.
    static std::string SheetName(const std::string& base, std::size_t n);
};
