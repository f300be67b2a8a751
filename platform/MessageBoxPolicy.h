#pragma once
// Headless runs must never hang on a modal box. KELVANE_MSGBOX=auto answers every application
// message box at once with its first button (IDYES, as the box returns for "OK");
// KELVANE_MSGBOX=auto:IDOK|IDYES|IDNO|IDCANCEL|<number> chooses the answer. The box's caption
// and text are then written to the debug log as "MSGBOX\t<caption>\t<text>".
// KELVANE_MSGBOX=show shows the boxes even on the offscreen platform (tests that answer a box
// by its keys and buttons).
#include <optional>
#include <string_view>

namespace kv {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// The answer to give without showing the box, or nullopt to show it. `headlessPlatform` is true
// when the program draws nowhere (the offscreen platform): then boxes are answered with the
// first button even without the variable, unless it says "show". `firstButton` is what the
// box returns for its first button (the application box answers IDYES for "OK").
std::optional<int> MessageBoxAutoAnswer(bool headlessPlatform, int firstButton = kIdYes);

// Parses a KELVANE_MSGBOX value; nullopt when it does not ask for automatic answers.
std::optional<int> ParseMessageBoxPolicy(std::string_view value);

}  // namespace kv
