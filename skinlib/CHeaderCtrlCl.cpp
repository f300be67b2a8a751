/*
 * Paints a horizontal list header in one of two variants chosen at construction. Each visible
 * section is filled row by row with a colour that falls by `step` per pixel row from the top
 * colour, and its title is drawn vertically centred. The library variant reads titles from the
 * model, cut to 255 bytes, centres them and paints through CMemoryDC. The application variant
 * takes titles and per-column alignment digits from the public fields and paints straight onto the
 * viewport. Font height, stretch and the height factor set sizeHint.
 */
#include "skinlib/CHeaderCtrlCl.h"

#include <QFontMetrics>
#include <QPainter>

#include "skinlib/CMemoryDC.h"
#include "skinlib/SkinSupport.h"

using brisolt::WinRect;

namespace {
constexpr int kTitleBytes = 255;
}  // namespace

CHeaderCtrlCl::CHeaderCtrlCl(QWidget* parent, Variant variant)
    : QHeaderView(Qt::Horizontal, parent),
      fontHeight(variant == Variant::kLibrary ? 15 : 14),
      variant_(variant) {
    // A plain painted header: no clicks, highlighting, stretching or moving of sections.
    setSectionsClickable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setSectionsMovable(false);
}

CHeaderCtrlCl::~CHeaderCtrlCl() = default;

QFont CHeaderCtrlCl::TitleFont() const {
    QFont f = brisolt::PixelFont(
        variant_ == Variant::kLibrary ? QStringLiteral("SimSun") : QStringLiteral("Arial"), fontHeight);
    // fontWidth sets the stretch as a percentage of the font's average character width, kept
    // within 50 to 200; for example, fontWidth 6 with an average of 8 gives 6 * 100 / 8 = 75.
    if (fontWidth > 0) {
        const int average = QFontMetrics(f).averageCharWidth();
        if (average > 0) f.setStretch(qBound(50, fontWidth * 100 / average, 200));
    }
    return f;
}

int CHeaderCtrlCl::StandardHeight() const {
    return qMax(20, QFontMetrics(TitleFont()).height() + 4);
}

QSize CHeaderCtrlCl::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    // The product is cut to an int: a standard height of 20 with factor 1.3 gives 26.
    s.setHeight(static_cast<int>(StandardHeight() * heightFactor));
    return s;
}

QColor CHeaderCtrlCl::GradientRow(int r, int g, int b, int step, int row) {
    // Each channel falls by step * row and stops at 0: with 171, 199, 235, step 8 and row 10 the
    // result is 91, 119, 155; at row 22 the fall is 176, giving 0, 23, 59.
    const int fall = step * row;
    return QColor(qMax(0, r - fall), qMax(0, g - fall), qMax(0, b - fall));
}

void CHeaderCtrlCl::FillGradient(QPainter& p, int left, int right, int top, int bottom) const {
    // One fill per pixel row, and row index 0 is `top`, so the top row always takes the unchanged
    // top colour.
    for (int y = top; y < bottom; ++y)
        p.fillRect(WinRect(left, y, right, y + 1), GradientRow(red, green, blue, step, y - top));
}

void CHeaderCtrlCl::DrawHeader(QPainter& p) {
    const int h = height();
    // Only the library variant fills the whole header with the top colour first; the application
    // variant leaves unfilled pixels, such as each column's first one, as they were.
    if (variant_ == Variant::kLibrary) p.fillRect(rect(), QColor(red, green, blue));
    p.setFont(TitleFont());
    const QFontMetrics fm(p.font());
    int lastRight = -1;
    for (int i = 0; i < count(); ++i) {
        if (isSectionHidden(i)) continue;
        // Viewport positions include the scroll offset, so the columns line up with a scrolled
        // list.
        const int left = sectionViewportPosition(i);
        const int right = left + sectionSize(i);
        // The column's leftmost pixel keeps the top colour: the separator.
        FillGradient(p, left + 1, right, 0, h);
        lastRight = qMax(lastRight, right);
        QRect textRect = WinRect(left, 0, right, h);
        // The text box is moved down by half the spare height and the text is drawn top-aligned: h
        // 24 and a font height of 16 move it by 4.
        textRect.translate(0, (h - fm.height()) / 2);
        p.setPen(textColor);
        if (variant_ == Variant::kLibrary) {
            const QString title = brisolt::CutUtf8(
                model() ? model()->headerData(i, Qt::Horizontal).toString() : QString(), kTitleBytes);
            p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, title);
        } else {
            const QString title = i < titles.size() ? titles[i] : QString();
            // A column without a digit, or with any digit other than '0' and '2', is centred; left
            // and right titles sit 3 pixels in from the column edge.
            const QChar digit = i < alignment.size() ? alignment[i] : QLatin1Char('1');
            int align = Qt::AlignHCenter;
            if (digit == QLatin1Char('0')) {
                align = Qt::AlignLeft;
                textRect.setLeft(textRect.left() + 3);
            } else if (digit == QLatin1Char('2')) {
                align = Qt::AlignRight;
                textRect.setRight(textRect.right() - 3);
            }
            p.drawText(textRect, align | Qt::AlignTop | Qt::TextSingleLine, title);
        }
    }
    // The band right of the last column carries the gradient too (the whole header when the
    // list has no column).
    FillGradient(p, lastRight < 0 ? 0 : lastRight + 1, width(), 0, h);
}

void CHeaderCtrlCl::paintEvent(QPaintEvent*) {
    // Both variants paint on the viewport, which is the surface QHeaderView shows.
    QPainter screen(viewport());
    if (variant_ == Variant::kLibrary) {
        CMemoryDC memory(screen, viewport()->rect());
        DrawHeader(memory.Painter());
    } else {
        DrawHeader(screen);
    }
}
