#pragma once
// Process-wide state of the Brisolt library: the active language table and where the
// library's own diagnostics go. The single tip windows join this state with their controls.
#include <functional>
#include <string_view>

#include "skinlib/BrisoltExport.h"

class CLanguageCfg;

// Brisolt carries its own copy of the platform layer, so a program that wants the library's
// diagnostics in its debug log hands the library the same sink it installs for itself.
BRISOLT_EXPORT void BrisoltSetLogSink(std::function<void(std::string_view line)> sink);

namespace brisolt {

// The table that ConvertString, SetWndStaticText and GetStringFromFile use; null until a Load.
CLanguageCfg* ActiveLanguage() noexcept;
void SetActiveLanguage(CLanguageCfg* table) noexcept;
// Clears the active table when it is `table` (a table being destroyed must not stay active).
void ForgetActiveLanguage(const CLanguageCfg* table) noexcept;

}  // namespace brisolt
