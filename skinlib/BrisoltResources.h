#pragma once
// The library's own pictures and the skin pictures its controls load, all drawn by
// tools/draw_skin and installed under the program folder. Paths are relative to the program
// folder; look them up with kv::FindAsset.
namespace brisolt {

// The library's own resource numbers, which the programs keep free. A program's picture
// "res/bmp/<number>.png" is found before the library's own (see ResourcePicturePath).
inline constexpr unsigned kIconResource = 4006;
inline constexpr unsigned kButtonHotResource = 4008;
inline constexpr unsigned kCloseResource = 4010;
inline constexpr unsigned kCloseBarResource = 4011;
inline constexpr unsigned kButtonNormalResource = 4012;

// Message boxes and tips.
inline constexpr const char* kIconImage = "skin/brisolt_icon.png";             // 32 x 32, shown at 18 x 18
inline constexpr const char* kButtonNormalImage = "skin/brisolt_button.png";   // 110 x 32, grey gradient
inline constexpr const char* kButtonHotImage = "skin/brisolt_button_hot.png";  // 110 x 32, yellow-green
inline constexpr const char* kCloseImage = "skin/brisolt_close.png";           // 19 x 19, orange cross
inline constexpr const char* kCloseBarImage = "skin/brisolt_close_bar.png";    // 19 x 19, cross with top bar

// Skinned bars and the list-bar tree.
inline constexpr const char* kFrameImage = "skin/frame.png";         // 2 cells: hover frame, selection frame
inline constexpr const char* kCloseDownImage = "skin/CLOSE_DN.png";  // 2 cells: close button, pressed
inline constexpr const char* kListBarImage = "skin/list_bar.png";    // 6 cells, see ListBarCell
// The main program's local-settings tree, on a light background.
inline constexpr const char* kAppListBarImage = "res/list_bar.png";

// Cell of list_bar.png for a group row: closed normal, hover, pressed, then open ones.
inline constexpr int ListBarCell(bool expanded, int state) {
    return 3 * (expanded ? 1 : 0) + state;
}

}  // namespace brisolt
