#pragma once
// The rows of the add-device dialog's search list without the list control: which records are
// listed (one per device ID, a MAC standing in for an empty ID), their column texts, the red
// rows of a repeated address, the sort by a column, the check marks and "select all".
#include <functional>
#include <string>
#include <vector>

#include "wire/NetDeviceAddr.h"

namespace kv {

class SearchList {
public:
    struct Row {
        _stNetDeviceAddr record{};
        std::vector<std::string> texts;  // one per column
        bool checked = false;
        bool red = false;
    };
    // Whether the found device is registered already ("Added"); its device ID is filled in.
    using IsAdded = std::function<bool(const _stNetDeviceAddr& record)>;
    // Translates a source text (column texts "Yes", "No", type names).
    using Translate = std::function<std::string(const char*)>;

    // Local login shows 7 columns with addresses; platform login (LoginType 0) 8 with the
    // server name and no addresses.
    explicit SearchList(int loginType, Translate translate = {});

    int ColumnCount() const { return platform_ ? 8 : 7; }
    // Heading (source text) and width in pixels of a column.
    static const char* Heading(int column, bool platform);
    static int Width(int column, bool platform);
    // The type column's text of a vendor type code (source text; QV and JS are not translated).
    static std::string TypeName(std::uint32_t type, const Translate& translate);

    // Appends the record unless a row holds its device ID; false when dropped.
    bool Add(_stNetDeviceAddr record, const IsAdded& isAdded);
    void Clear() { rows_.clear(); }

    int Count() const { return static_cast<int>(rows_.size()); }
    const Row& At(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    Row& At(int row) { return rows_[static_cast<std::size_t>(row)]; }
    const std::vector<Row>& Rows() const { return rows_; }

    // Byte-wise by the column's text, greatest first; column 0 keeps its numbers while the rest
    // of the rows move (so each click on it exchanges rows again).
    void SortByColumn(int column);
    // The "select all" toggle: checks every row (true) or unchecks every row; the button's new
    // label.
    const char* ToggleSelectAll();

private:
    bool platform_;
    Translate translate_;
    std::vector<Row> rows_;
    bool selectAll_ = false;
};

// The exchange sort both lists use: for each row i, each later row j whose key is greater
// changes places with it (`swap(i, j)`).
void ExchangeSort(int count, const std::function<std::string(int)>& key,
                  const std::function<void(int, int)>& swap);

}  // namespace kv
