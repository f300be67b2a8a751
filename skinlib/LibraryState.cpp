#include "skinlib/LibraryState.h"

#include <atomic>
#include <utility>

#include "platform/Log.h"

namespace {
// Filled once at start-up on the GUI thread, then read from any thread.
std::atomic<CLanguageCfg*> g_activeLanguage{nullptr};
}  // namespace

void BrisoltSetLogSink(std::function<void(std::string_view line)> sink) {
    kv::SetLogSink(std::move(sink));
}

namespace brisolt {

CLanguageCfg* ActiveLanguage() noexcept {
    return g_activeLanguage.load(std::memory_order_acquire);
}

void SetActiveLanguage(CLanguageCfg* table) noexcept {
    g_activeLanguage.store(table, std::memory_order_release);
}

void ForgetActiveLanguage(const CLanguageCfg* table) noexcept {
    CLanguageCfg* expected = const_cast<CLanguageCfg*>(table);
    g_activeLanguage.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

}  // namespace brisolt
