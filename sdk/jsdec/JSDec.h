#pragma once
// The stand-in for the JS decoder library: the media engine decodes for the sessions, so this
// only counts its users.
#include <mutex>

#include "sdk/jsdec/IJSDec.h"

namespace kv::js {

class JSDec final : public IJSDec {
public:
    int Startup(int flags) override;
    int Release() override;
    int Users() const;

private:
    mutable std::mutex m_;
    int users_ = 0;
};

}  // namespace kv::js
