#pragma once
// Message numbers of the main program's controls. The controls report through Qt signals named
// after each message's meaning; the numbers stay here for logs and for code that keys on them.
namespace uikit::msg {

inline constexpr unsigned kTreeDragBegin = 0x52C;     // CXTreeCtrl: a drag has started
inline constexpr unsigned kTreeItemMoved = 0x52D;     // CXTreeCtrl: an item moved in tree and model
inline constexpr unsigned kHelpGlyph = 0x8B8;         // Player's main window: help glyph clicked
inline constexpr unsigned kTabChanged = 0x8D2;        // CBitmapTab: another tab chosen (posted)
inline constexpr unsigned kBitSliderReleased = 9998;  // CBitSlider: mouse released (posted)

}  // namespace uikit::msg
