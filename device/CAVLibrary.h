#pragma once
// The holder of one vendor's SDK as a whole: started once by the hub, cleaned up at shut-down,
// and asked for LAN searches whose results arrive at the search callback. What only some
// families' libraries do (network change, text search records, library-wide relays) is a
// capability interface of device/DeviceCapabilities.h, asked for with As<Cap>().
#include <mutex>

#include "wire/NetDeviceAddr.h"

class CAVLibrary {
public:
    explicit CAVLibrary(int vendorType = 0) : vendorType_(vendorType) {}
    virtual ~CAVLibrary() = default;
    CAVLibrary(const CAVLibrary&) = delete;
    CAVLibrary& operator=(const CAVLibrary&) = delete;

    virtual int Init() = 0;
    virtual int Cleanup() = 0;
    virtual int Search() = 0;

    // Stores the found-device callback. Once it returns, the previous pair is never called
    // again, so a search dialog may clear it and go away.
    void SetSearchCallback(NetDeviceSearchFunc func, void* user);
    int GetVendorType() const { return vendorType_; }

    // The library capability `Cap` (device/DeviceCapabilities.h) when the family's library has
    // it, else null.
    template <class Cap>
    Cap* As() {
        return dynamic_cast<Cap*>(this);
    }

protected:
    // Hands one found device to the search callback (on the vendor's search thread).
    void ReportFound(const _stNetDeviceAddr& record);

private:
    const int vendorType_;
    std::recursive_mutex searchMutex_;
    NetDeviceSearchFunc searchFunc_ = nullptr;
    void* searchUser_ = nullptr;
};
