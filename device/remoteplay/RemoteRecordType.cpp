/*
 * Maps a dialog record-type choice to a vendor code by looking it up in one of three fixed
 * six-entry tables.
 */
#include "device/remoteplay/RemoteRecordType.h"

namespace kv::remote {

std::optional<int> VendorRecordType(RecordTypeColumn column, int index) {
    // all, manual, timer, linkage, detection, sensor
    static const int hikI8[kRecordTypeChoices] = {0xFF, 6, 0, 2, 1, 2};
    static const int xiongMai[kRecordTypeChoices] = {0, 4, 3, 1, 2, 1};
    static const int langChi[kRecordTypeChoices] = {0xFF, 1, 8, 4, 2, 4};
    // The index is checked before any table is read. An enum value outside the three cases also
    // yields nothing.
    if (index < 0 || index >= kRecordTypeChoices) return std::nullopt;
    switch (column) {
        case RecordTypeColumn::HikI8:
            return hikI8[index];
        case RecordTypeColumn::XiongMai:
            return xiongMai[index];
        case RecordTypeColumn::LangChi:
            return langChi[index];
    }
    return std::nullopt;
}

}  // namespace kv::remote
