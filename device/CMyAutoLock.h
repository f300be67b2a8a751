#pragma once
// Holds a CMyLock for the life of the object.
#include "device/CMyLock.h"

class CMyAutoLock {
public:
    explicit CMyAutoLock(CMyLock& lock) : lock_(lock) { lock_.Lock(); }
    virtual ~CMyAutoLock() { lock_.Unlock(); }
    CMyAutoLock(const CMyAutoLock&) = delete;
    CMyAutoLock& operator=(const CMyAutoLock&) = delete;

private:
    CMyLock& lock_;
};
