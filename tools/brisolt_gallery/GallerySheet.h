#pragma once
// One sheet with every control of the Brisolt library in each of its states, at fixed places
// (tests check pixels of it). The sample pictures must be drawn first (GalleryArt.h) into the
// program folder the controls look in.
#include <QWidget>

namespace gallery {

inline constexpr int kSheetWidth = 1240;
inline constexpr int kSheetHeight = 900;

// Builds the sheet; states that need the pointer are set once it is shown (ShowStates).
QWidget* BuildSheet();
void ShowStates(QWidget* sheet);

}  // namespace gallery
