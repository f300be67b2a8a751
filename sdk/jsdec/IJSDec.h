#pragma once
// The calls the JS adapter makes into the vendor's decoder library ("JSDec.dll"): it is only
// started and released; decoding and drawing happen inside the network library's sessions.
namespace kv::js {

class IJSDec {
public:
    virtual ~IJSDec() = default;
    virtual int Startup(int flags) = 0;  // 2
    virtual int Release() = 0;           // 3
};

// The process's decoder library.
IJSDec& DefaultJSDec();

}  // namespace kv::js
