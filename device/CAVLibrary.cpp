#include "device/CAVLibrary.h"

void CAVLibrary::SetSearchCallback(NetDeviceSearchFunc func, void* user) {
    std::lock_guard lock(searchMutex_);
    searchFunc_ = func;
    searchUser_ = user;
}

void CAVLibrary::ReportFound(const _stNetDeviceAddr& record) {
    // Held across the call so that clearing the callback waits for a report in progress; the
    // receiver only copies the record, and may re-enter to clear its callback.
    std::lock_guard lock(searchMutex_);
    if (searchFunc_) searchFunc_(&record, searchUser_);
}
