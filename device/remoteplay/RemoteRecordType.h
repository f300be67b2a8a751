#pragma once
// The record-type choice of the playback dialog (index 0-5) and each vendor's file-type code
// for it.
#include <optional>

namespace kv::remote {

enum class RecordTypeColumn {
    HikI8,  // the two families share their codes
    XiongMai,
    LangChi,  // a bit mask
};

constexpr int kRecordTypeChoices = 6;

// Nothing for an index outside 0-5.
std::optional<int> VendorRecordType(RecordTypeColumn column, int index);

}  // namespace kv::remote
