/*
 * Builds and orders the rows of the search list. Add turns a record into column texts, Heading and
 * Width describe the two column layouts, and SortByColumn and ToggleSelectAll reorder and check
 * rows in place. The layout is fixed at construction from the login type and Add builds each row's
 * texts for it, so ColumnCount matches every row's text count.
 */
#include "devicetree/SearchList.h"

#include "devicetree/SearchRecord.h"

namespace kv {

namespace {

struct Column {
    const char* heading;
    int width;
};
// Local layout, 7 columns, in the order of the texts Add builds.
constexpr Column kLocal[] = {{"NO.", 40},  {"MAC address", 110}, {"type", 60},     {"Added", 50},
                             {"port", 60}, {"IP address", 100},  {"device ID", 90}};
// Platform layout, 8 columns: the same seven plus the server name.
constexpr Column kPlatform[] = {{"NO.", 40},  {"MAC address", 110}, {"type", 60},       {"Added", 50},
                                {"port", 60}, {"IP address", 100},  {"device ID", 100}, {"ServerName", 85}};

// Identity translation, used when the constructor is given no translator.
std::string Same(const char* text) {
    return text;
}

}  // namespace

// Gives descending order: each i is compared with every later j and exchanged when key(j) is
// greater. Keys b, a, c become c, a, b on the first pass and c, b, a on the second. The key is
// read again after each swap, so it must look at the current rows.
void ExchangeSort(int count, const std::function<std::string(int)>& key,
                  const std::function<void(int, int)>& swap) {
    for (int i = 0; i + 1 < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (key(i) < key(j)) swap(i, j);
}

SearchList::SearchList(int loginType, Translate translate)
    : platform_(loginType == 0), translate_(translate ? std::move(translate) : Translate(Same)) {}

// Out-of-range columns give an empty heading (or width 0) instead of indexing past the tables.
const char* SearchList::Heading(int column, bool platform) {
    if (platform) return column >= 0 && column < 8 ? kPlatform[column].heading : "";
    return column >= 0 && column < 7 ? kLocal[column].heading : "";
}

int SearchList::Width(int column, bool platform) {
    if (platform) return column >= 0 && column < 8 ? kPlatform[column].width : 0;
    return column >= 0 && column < 7 ? kLocal[column].width : 0;
}

// Types 10 and 11 return an untranslated text; any type not listed gives an empty string.
std::string SearchList::TypeName(std::uint32_t type, const Translate& translate) {
    switch (type) {
        case 1:
        case 2:
            return translate("IPC");
        case 3:
            return translate("NVR");
        case 5:
            return translate("IPC-HI NEW");
        case 10:
        case 11:
            return "IPC";
        default:
            return {};
    }
}

bool SearchList::Add(_stNetDeviceAddr record, const IsAdded& isAdded) {
    // A record without a device ID takes its MAC as the ID before the duplicate check, so both the
    // stored record and the ID column show the MAC.
    if (RecordDeviceId(record).empty()) SetRecordDeviceId(record, RecordMac(record));
    const std::string id = RecordDeviceId(record);
    for (const Row& r : rows_)
        if (RecordDeviceId(r.record) == id) return false;
    Row row;
    row.record = record;
    const std::string ip = RecordIp(record);
    // The number column counts from 1 by the row count at insertion; in platform mode the IP
    // column is empty.
    row.texts = {std::to_string(rows_.size() + 1),
                 RecordMac(record),
                 TypeName(record.vendorType, translate_),
                 translate_(isAdded && isAdded(record) ? "Yes" : "No"),
                 std::to_string(record.controlPort),
                 platform_ ? std::string() : ip,
                 id};
    if (platform_) {
        row.texts.push_back(RecordServerName(record));
    } else {
        // In local mode the new row turns red when an earlier row has the same IP; the earlier row
        // is not marked.
        for (const Row& r : rows_)
            if (RecordIp(r.record) == ip) row.red = true;
    }
    rows_.push_back(std::move(row));
    return true;
}

void SearchList::SortByColumn(int column) {
    if (column < 0 || column >= ColumnCount()) return;
    ExchangeSort(
        Count(),
        [this, column](int i) {
            return rows_[static_cast<std::size_t>(i)].texts[static_cast<std::size_t>(column)];
        },
        [this](int i, int j) {
            Row& a = rows_[static_cast<std::size_t>(i)];
            Row& b = rows_[static_cast<std::size_t>(j)];
            // Exchanging the number texts first cancels their exchange in the whole-row swap that
            // follows.
            std::swap(a.texts[0], b.texts[0]);  // the numbers stay where they are
            std::swap(a, b);
        });
}

// Individual check marks are ignored: one call checks every row whatever its state, the next
// unchecks every row.
const char* SearchList::ToggleSelectAll() {
    selectAll_ = !selectAll_;
    for (Row& r : rows_)
        r.checked = selectAll_;
    return selectAll_ ? "cancel select" : "select all";
}

}  // namespace kv
