/*
 * Keeps the title cut to kMaxTitle when set and shortens it at paint time, then draws it and three
 * dots, each dot in its colour when its mark is non-zero and white otherwise.
 */
#include "uikit/CTipStatic.h"

#include <QFontMetrics>
#include <QPainter>

#include "skinlib/SkinSupport.h"

namespace uikit {

QString FitTitle(const QString& title, int titleWidth, int right) {
    // 55 pixels stay free for the dots: with right 200, a title 140 wide gives 5 and stays whole,
    // while one 150 wide gives -5 and loses everything up to its first ':'.
    if (right - titleWidth - 55 >= 0) return title;
    const int colon = title.indexOf(QLatin1Char(':'));
    return colon < 0 ? title : title.mid(colon + 1);
}

QString CutTitle(const QString& text) {
    return text.size() > CTipStatic::kMaxTitle ? text.left(CTipStatic::kMaxTitle) : text;
}

}  // namespace uikit

CTipStatic::CTipStatic(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTipStatic::SetTitle(const char* text) {
    if (!text) return;
    title_ = uikit::CutTitle(QString::fromUtf8(text));
}

void CTipStatic::SetRecordMark(int kind, int value) {
    if (kind == 0) manual_ = value;
    if (kind == 1) scheduled_ = value;
}

int CTipStatic::GetRecordMark(int kind) const {
    if (kind == 0) return manual_;
    if (kind == 1) return scheduled_;
    return 0;
}

void CTipStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, brisolt::FromColorRef(0x1A1A1B));
    p.setFont(brisolt::PixelFont(QStringLiteral("宋体"), 12));
    const QFontMetrics fm(p.font());
    // The shortened title is stored back, so it stays short after the strip widens again, and each
    // later paint that is still too narrow cuts at the next ':'.
    title_ = uikit::FitTitle(title_, fm.horizontalAdvance(title_), r.right() + 1);
    p.setPen(Qt::white);
    const int baseline = r.top() + 1 + fm.ascent();
    p.drawText(r.left() + 1, baseline, title_);
    const QString dot = QString(QChar(0x25CF));
    // marks and colours pair by index with DotX's dot order: alarm, scheduled, manual.
    const int marks[3] = {alarm_, scheduled_, manual_};
    const unsigned colours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int i = 0; i < 3; ++i) {
        p.setPen(marks[i] ? brisolt::FromColorRef(colours[i]) : QColor(Qt::white));
        p.drawText(DotX(r.width(), i), baseline, dot);
    }
}
