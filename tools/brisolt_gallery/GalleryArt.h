#pragma once
// The sample pictures the gallery shows on its controls (our own drawings): button looks, tab
// and tree icons, bitmap-button and slider pictures, a nine-part frame. Written under
// <folder>/res/ so that the controls find them as a program's own pictures.
#include <QString>

namespace gallery {

// Resource numbers of the pictures written under res/bmp/.
inline constexpr unsigned kXpNormal = 9101, kXpHover = 9102, kXpPressed = 9103;
inline constexpr unsigned kEditEmpty = 9111, kEditFilled = 9112;
inline constexpr unsigned kSliderChannel = 9121, kSliderActive = 9122, kSliderThumb = 9123,
                          kSliderThumbHot = 9124;
inline constexpr unsigned kTabPage = 9131;

bool DrawArt(const QString& folder);

}  // namespace gallery
