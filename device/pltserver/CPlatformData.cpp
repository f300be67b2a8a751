#include "device/pltserver/CPlatformData.h"

#include <string.h>

// The record holds a password: do not leave it in freed memory.
CPlatformData::~CPlatformData() {
    explicit_bzero(Psd.data(), Psd.size());
}
