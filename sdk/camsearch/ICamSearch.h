#pragma once
// The calls the LangChi library holder makes into the vendor's search library
// ("CamSearch.dll"), by role; the ordinal of each stays in its comment.
#include <cstdint>

namespace kv::lc {

// One found camera: (unused, identifier, IP address, six MAC bytes, second port, port, subnet
// mask, gateway, text B, text A, value, channel count). The texts live for the call.
using SearchFunc = void (*)(std::uint32_t unused, const char* identifier, const char* ip,
                            const std::uint8_t* mac, std::uint16_t port2, std::uint16_t port,
                            const char* mask, const char* gateway, const char* textB, const char* textA,
                            std::uint16_t value, std::uint32_t channels);

class ICamSearch {
public:
    virtual ~ICamSearch() = default;

    virtual int Init() = 0;     // 1
    virtual int Release() = 0;  // 2: ends searches in progress; no result arrives afterwards
    // Start a search round; results arrive at the callback on a thread of the library.
    virtual int Search(int waitMs, SearchFunc func, int flag) = 0;       // 3
    virtual int SearchAgain(int waitMs, SearchFunc func, int flag) = 0;  // 4
    // Changes the network settings of the camera with these MAC bytes. The camera checks that
    // the identifier, text B, text A and value are its own. Nonzero on success.
    virtual int ModifyNetParam(const std::uint8_t* mac, const char* identifier, const char* ip,
                               const char* mask, const char* gateway, const char* textB, const char* textA,
                               std::uint16_t port2, std::uint16_t port, std::uint16_t value,
                               int flag) = 0;  // 5
};

// The process's library.
ICamSearch& DefaultCamSearch();

}  // namespace kv::lc
