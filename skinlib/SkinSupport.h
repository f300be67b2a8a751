#pragma once
// What the skinned controls share inside the library (not exported): Windows colour values,
// the fixed system colours, skin pictures from the program folder, fonts by their Windows face
// names, dialog units and the pictures that callers name by resource number.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string_view>

class QPainter;

namespace brisolt {

// A Windows COLORREF is 0x00BBGGRR.
constexpr QRgb RgbFromColorRef(uint32_t ref) {
    return qRgb(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF),
                static_cast<int>((ref >> 16) & 0xFF));
}
inline QColor FromColorRef(uint32_t ref) {
    return QColor(RgbFromColorRef(ref));
}
constexpr uint32_t ToColorRef(int r, int g, int b) {
    return static_cast<uint32_t>(r & 0xFF) | (static_cast<uint32_t>(g & 0xFF) << 8) |
           (static_cast<uint32_t>(b & 0xFF) << 16);
}
inline uint32_t ToColorRef(const QColor& c) {
    return ToColorRef(c.red(), c.green(), c.blue());
}

// The system colours the controls ask for, fixed so that every machine draws the same pixels.
namespace syscolor {
inline constexpr uint32_t kBtnFace = ToColorRef(240, 240, 240);
inline constexpr uint32_t kBtnHighlight = ToColorRef(255, 255, 255);
inline constexpr uint32_t kWindow = ToColorRef(255, 255, 255);
inline constexpr uint32_t kWindowText = ToColorRef(0, 0, 0);
inline constexpr uint32_t kWindowFrame = ToColorRef(100, 100, 100);
inline constexpr uint32_t kHighlight = ToColorRef(0, 120, 215);
inline constexpr uint32_t kHighlightText = ToColorRef(255, 255, 255);
inline constexpr uint32_t kGrayText = ToColorRef(109, 109, 109);
inline constexpr uint32_t kScrollBar = ToColorRef(200, 200, 200);
}  // namespace syscolor

// A read-only asset of the program folder ("skin/frame.png", "res\\LMin.png"): the home
// folder first, then next to the executable.
QString AssetPath(std::string_view relative);

// A picture file as 32-bit ARGB (premultiplied). Pictures are read again when the file
// changes, so an edited skin shows at the next paint without reading the disk at every paint.
// A file that cannot be read gives a null image and is logged once per path.
QImage LoadPicture(const QString& path);

// The plain look of a control whose picture is missing: a grey face with a dark frame.
void DrawMissingPicture(QPainter& p, const QRect& r);

// A picture that the programs name by resource number: "res/bmp/<id>.png" of the program
// folder first (the programs' own resources come first), then the library's own pictures.
QString ResourcePicturePath(unsigned id);
QImage LoadResourcePicture(unsigned id);
// Cell `index` of an image list's strip (cells `cellWidth` wide and as high as the strip), its
// mask colour made transparent; a null image when the strip has no such cell.
QImage ImageListCell(const QImage& strip, int index, int cellWidth, const QColor& mask);

// A font by its Windows face name; the faces map to the fonts the system has (Arial to
// Liberation Sans, SimSun and its Chinese name to Noto Serif CJK, ...).
QFont FaceFont(const QString& face);
QFont PixelFont(const QString& face, int pixelHeight, int weight = QFont::Normal);
QFont PointFont(const QString& face, qreal points, int weight = QFont::Normal);
// The dialogs' "MS Shell Dlg" 8 pt.
QFont DialogFont();

// Dialog units of the templates to pixels, with the base units of the 8-point dialog font
// (6 x 13), so that a template has the same size everywhere.
constexpr QSize DluToPixels(int cx, int cy) {
    return QSize(cx * 6 / 4, cy * 13 / 8);
}
constexpr QPoint DluToPoint(int x, int y) {
    return QPoint(x * 6 / 4, y * 13 / 8);
}

// Bytes the text would take in the double-byte code page the controls were measured in:
// one per ASCII character, two per other character.
int AnsiLength(const QString& text);

// A Windows rectangle (right and bottom edges outside) as a QRect.
constexpr QRect WinRect(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// `text` cut to at most `maxBytes` bytes of UTF-8 without splitting a character (the fixed
// text buffers of the controls).
QString CutUtf8(const QString& text, int maxBytes);

// Signed division that rounds toward zero, as the layouts of the controls compute it.
constexpr int DivTrunc(int a, int b) {
    return b == 0 ? 0 : a / b;
}

}  // namespace brisolt
