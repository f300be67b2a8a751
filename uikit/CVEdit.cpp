/*
 * Centres the text vertically with equal top and bottom text margins from CentreOffset, recomputed
 * whenever the font changes and on each resize. Colours reach the line edit through its palette,
 * brought up to date in paintEvent, after the whole control is filled with the background colour.
 */
#include "uikit/CVEdit.h"

#include <QFontMetrics>
#include <QPainter>

#include "skinlib/SkinSupport.h"

namespace uikit {

int CentreOffset(int height, int textHeight) {
    // 4 pixels are held back for the edit's own padding; height 30 with text 17 leaves 9, and (9 +
    // 1) / 2 gives 5, rounding up.
    const int room = height - textHeight - 4;
    if (room <= 0) return 0;
    return (room + 1) / 2;
}

}  // namespace uikit

CVEdit::CVEdit(QWidget* parent) : QLineEdit(parent), face_(QStringLiteral("微软雅黑")) {
    setFrame(false);
    RebuildFont();
}

void CVEdit::RebuildFont() {
    QFont f = brisolt::PointFont(face_, pointTenths_ / 10.0, bold_ ? QFont::Bold : QFont::Normal);
    f.setItalic(italic_);
    f.setUnderline(underline_);
    setFont(f);
    ApplyMargins();
    update();
}

void CVEdit::SetFontStyle(bool bold, bool italic, bool underline) {
    bold_ = bold;
    italic_ = italic;
    underline_ = underline;
    RebuildFont();
}

void CVEdit::SetTextColor(const QColor& colour) {
    text_ = colour;
}

void CVEdit::SetBkColor(const QColor& colour) {
    back_ = colour;
    update();
}

int CVEdit::TextOffset() const {
    // A fixed sample mixing CJK and Latin glyphs makes the offset depend on the font only, not on
    // what is typed.
    const int h = QFontMetrics(font()).boundingRect(QStringLiteral("编辑框VCenterAlign")).height();
    return uikit::CentreOffset(height(), h);
}

void CVEdit::ApplyMargins() {
    // The text area starts `offset` below the top; the same band stays free below it, so the
    // text sits in the middle.
    const int offset = TextOffset();
    setTextMargins(0, offset, 0, offset);
}

void CVEdit::resizeEvent(QResizeEvent* e) {
    QLineEdit::resizeEvent(e);
    ApplyMargins();
}

void CVEdit::paintEvent(QPaintEvent* e) {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, back_);
    pal.setColor(QPalette::Window, back_);
    pal.setColor(QPalette::Text, text_);
    // Comparing first keeps an unchanged palette from being set again on every paint.
    if (pal != palette()) setPalette(pal);
    {
        QPainter p(this);
        // The painter ends before the base class paints, so two painters are never open on the
        // widget at once.
        p.fillRect(rect(), back_);
    }
    QLineEdit::paintEvent(e);
}
