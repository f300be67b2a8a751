#pragma once
// Text placed the way the controls' drawing rules describe it, with the flags of the Windows
// text call they were written against: alignment, single line or broken into words, an
// ellipsis at the end or at a word, '&' marking an access key unless switched off.
#include <QRect>
#include <QString>
#include <QStringList>

class QFont;
class QFontMetrics;
class QPainter;

namespace brisolt {

namespace dt {
inline constexpr unsigned kLeft = 0x0;
inline constexpr unsigned kCenter = 0x1;
inline constexpr unsigned kRight = 0x2;
inline constexpr unsigned kVCenter = 0x4;  // single lines only
inline constexpr unsigned kBottom = 0x8;   // single lines only
inline constexpr unsigned kWordBreak = 0x10;
inline constexpr unsigned kSingleLine = 0x20;
inline constexpr unsigned kExpandTabs = 0x40;
inline constexpr unsigned kNoClip = 0x100;
inline constexpr unsigned kNoPrefix = 0x800;
inline constexpr unsigned kEndEllipsis = 0x8000;
inline constexpr unsigned kWordEllipsis = 0x40000;
// Ours, with kWordBreak: a word longer than the line breaks where the line ends instead of
// running past it, so a long path stays whole on the screen.
inline constexpr unsigned kBreakLongWords = 0x10000000;
}  // namespace dt

// Draws `text` in `r` with the painter's font and pen.
void GdiDrawText(QPainter& p, const QRect& r, const QString& text, unsigned flags);

// The size the text takes with these flags when it may grow beyond `bounds` (the measuring
// form of the call): lines split at line feeds, broken into words within the bounds' width
// when kWordBreak is set; the width of the widest line, the height of all lines.
QSize GdiMeasureText(const QFont& font, const QString& text, const QRect& bounds, unsigned flags);

// The lines a text block is drawn in within `width` (split at line feeds and, with kWordBreak,
// broken into words), as GdiDrawText draws them.
QStringList GdiTextLines(const QFont& font, const QString& text, int width, unsigned flags);

// `line` cut at the last word boundary (else the last character) so that it fits in `width`
// with "..." appended; the line itself when it fits.
QString WordEllipsis(const QFontMetrics& fm, const QString& line, int width);

// The text without its access-key marks ("&Open" gives "Open", "&&" gives "&").
QString StripAccessKeys(const QString& text);

}  // namespace brisolt
