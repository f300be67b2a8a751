#pragma once
// Headless runs must never hang on a modal box. KELVANE_MSGBOX=auto answers every application
// message box at once with its first button (IDYES, as the box returns for "OK");
// KELVANE_MSGBOX=auto:IDOK|IDYES|IDNO|IDCANCEL|<number> chooses the answer. The box's caption
// and text are then written to the debug log as "MSGBOX\t<caption>\t<text>".
#include <optional>
#include <string_view>

namespace kv {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// The answer to give without showing the box, or nullopt to show it. `headlessPlatform` is true
// when the program draws nowhere (the offscreen platform): then boxes are answered with the
// first button even without the variable.
std::optional<int> MessageBoxAutoAnswer(bool headlessPlatform);

// Parses a KELVANE_MSGBOX value; nullopt when it does not ask for automatic answers.
std::optional<int> ParseMessageBoxPolicy(std::string_view value);

}  // namespace kv
