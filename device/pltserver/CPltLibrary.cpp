/*
 * Holds the callback slots and settings pointer shared by platform clients. Each setter stores a
 * function and its user pointer under one recursive mutex, and each Call helper takes the same
 * mutex and calls its slot only when set, so a setter waits out a call in progress and a cleared
 * slot is never called afterwards.
 */
#include "device/pltserver/CPltLibrary.h"

#include "platform/Log.h"

CPltLibrary::~CPltLibrary() = default;

void CPltLibrary::SetMessageCallback(DeviceMessageFunc func, void* user) {
    std::lock_guard<std::recursive_mutex> l(callbackMutex_);
    messageFunc_ = func;
    messageUser_ = user;
    // Only the user pointer is logged, on every change of the message slot.
    kv::LogLine("pContext%p", user);
}

void CPltLibrary::SetUserCallback(PltUserRecordFunc func, void* user) {
    std::lock_guard<std::recursive_mutex> l(callbackMutex_);
    userFunc_ = func;
    userUser_ = user;
}

void CPltLibrary::SetGroupCallback(PltGroupRecordFunc func, void* user) {
    std::lock_guard<std::recursive_mutex> l(callbackMutex_);
    groupFunc_ = func;
    groupUser_ = user;
}

void CPltLibrary::SetDeviceRecordCallback(PltDeviceRecordFunc func, void* user) {
    std::lock_guard<std::recursive_mutex> l(callbackMutex_);
    deviceFunc_ = func;
    deviceUser_ = user;
}

void CPltLibrary::SetListDoneCallback(PltListDoneFunc func, void* user) {
    std::lock_guard<std::recursive_mutex> l(callbackMutex_);
    listDoneFunc_ = func;
    listDoneUser_ = user;
}

int CPltLibrary::Cleanup() {
    return 0;
}

void CPltLibrary::SetConfig(CPlatformData* settings) {
    // A null pointer is ignored: the stored settings stay as they were.
    if (settings) settings_ = settings;
}

void CPltLibrary::CallMessage(std::uint16_t code, const char* text, std::uint16_t length) {
    std::lock_guard<std::recursive_mutex> l(callbackMutex_);
    // The first argument is always 0 here; the code goes with the text and its length.
    if (messageFunc_) messageFunc_(0, code, text, length, messageUser_);
}

void CPltLibrary::CallUser(const _stPltUserRecord& record) {
    std::lock_guard<std::recursive_mutex> l(callbackMutex_);
    if (userFunc_) userFunc_(&record, userUser_);
}

void CPltLibrary::CallGroup(const _stPltGroupRecord& record) {
    std::lock_guard<std::recursive_mutex> l(callbackMutex_);
    if (groupFunc_) groupFunc_(&record, groupUser_);
}

void CPltLibrary::CallDevice(const _stPltDeviceRecord& record) {
    std::lock_guard<std::recursive_mutex> l(callbackMutex_);
    if (deviceFunc_) deviceFunc_(&record, deviceUser_);
}

// The payload is passed as given and may be null, as for a completed list.
void CPltLibrary::CallListDone(int command, const void* payload) {
    std::lock_guard<std::recursive_mutex> l(callbackMutex_);
    if (listDoneFunc_) listDoneFunc_(command, payload, listDoneUser_);
}
