/*
 * Counts the non-null windows and sliders passed in with an atomic counter; Shutdown does nothing,
 * and Attached reports the count.
 */
#include "shell/SkinEngine.h"

#include <atomic>

namespace {

std::atomic<int> gAttached{0};

}  // namespace

void SkinEngine::Attach(QWidget* window) {
    if (window) ++gAttached;
}

void SkinEngine::AttachSlider(QWidget* slider) {
    if (slider) ++gAttached;
}

void SkinEngine::Shutdown() {}

int SkinEngine::Attached() {
    return gAttached.load();
}
