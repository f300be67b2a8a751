/*
 * Lays out, draws and measures text under the Windows-style dt flags using Qt. GdiDrawText and
 * GdiMeasureText build their lines the same way (LayoutLines for blocks, tab expansion and
 * line-break folding for single lines), so a measured size matches the drawn lines, and
 * GdiTextLines returns those same lines. Ellipses are added per line only when drawing. Access-key
 * marks are stripped before measuring or eliding, but Qt underlines the key itself when a single
 * line is drawn whole.
 */
#include "skinlib/GdiText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

namespace brisolt {

namespace {

// kCenter is tested first, so with both kCenter and kRight set the text is centred; kLeft is zero
// and is the fallback.
int HorizontalAlignment(unsigned flags) {
    if (flags & dt::kCenter) return Qt::AlignHCenter;
    if (flags & dt::kRight) return Qt::AlignRight;
    return Qt::AlignLeft;
}

QString OneLine(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString ExpandTabs(QString text, unsigned flags) {
    if (flags & dt::kExpandTabs) text.replace(QLatin1Char('\t'), QStringLiteral("        "));
    return text;
}

// A negative width counts as zero. A line that fits is returned as it is. Otherwise kWordEllipsis
// wins over kEndEllipsis, and with neither flag the line is left whole for the clip to cut.
QString Elide(const QFontMetrics& fm, const QString& line, int width, unsigned flags) {
    if (width < 0) width = 0;
    if (fm.horizontalAdvance(line) <= width) return line;
    if (flags & dt::kWordEllipsis) return WordEllipsis(fm, line, width);
    if (flags & dt::kEndEllipsis) return fm.elidedText(line, Qt::ElideRight, width);
    return line;
}

// The lines of a text block: split at line feeds and, with kWordBreak, broken into words
// (between CJK characters too) within `width`.
QStringList LayoutLines(const QFont& font, const QString& text, int width, unsigned flags) {
    QString plain = ExpandTabs(text, flags);
    if (!(flags & dt::kNoPrefix)) plain = StripAccessKeys(plain);
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines;
    for (const QString& paragraph : plain.split(QLatin1Char('\n'))) {
        if (!(flags & dt::kWordBreak) || paragraph.isEmpty()) {
            lines << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode((flags & dt::kBreakLongWords) ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                         : QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width is held at 1 or more so that a zero or negative box still yields lines;
            // trimming drops the spaces at which QTextLayout broke the line.
            line.setLineWidth(qMax(1, width));
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

}  // namespace

QStringList GdiTextLines(const QFont& font, const QString& text, int width, unsigned flags) {
    return LayoutLines(font, text, width, flags);
}

QString StripAccessKeys(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // An '&' is dropped and the character after it kept. "&Open" gives "Open". "&&" gives one
        // '&': the check adds it and the second '&' is then skipped. A trailing '&' gives nothing.
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) out += QLatin1Char('&');
            ++i;
            if (i < text.size() && text[i] != QLatin1Char('&')) out += text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

QString WordEllipsis(const QFontMetrics& fm, const QString& line, int width) {
    if (fm.horizontalAdvance(line) <= width) return line;
    const QString dots = QStringLiteral("...");
    // Cuts are tried at each space from the right, so the most words that still fit with "..." are
    // kept: for "open the file" the candidates are "open the..." and then "open...".
    for (int cut = line.lastIndexOf(QLatin1Char(' ')); cut > 0;
         cut = line.lastIndexOf(QLatin1Char(' '), cut - 1)) {
        const QString candidate = line.left(cut).trimmed() + dots;
        if (fm.horizontalAdvance(candidate) <= width) return candidate;
    }
    // When no word cut fits, characters are dropped from the end one at a time, skipping low
    // surrogates so a pair is never split; if not even one character fits, only the dots are
    // returned.
    for (int n = line.size() - 1; n > 0; --n) {
        if (line[n].isLowSurrogate()) continue;
        const QString candidate = line.left(n) + dots;
        if (fm.horizontalAdvance(candidate) <= width) return candidate;
    }
    return dots;
}

void GdiDrawText(QPainter& p, const QRect& r, const QString& text, unsigned flags) {
    if (text.isEmpty()) return;
    p.save();
    if (!(flags & dt::kNoClip)) p.setClipRect(r, Qt::IntersectClip);
    const QFontMetrics fm(p.font());
    const int halign = HorizontalAlignment(flags);
    if (flags & dt::kSingleLine) {
        const bool keys = !(flags & dt::kNoPrefix);
        const QString line = OneLine(ExpandTabs(text, flags));
        // Ellipses are worked out on the visible text; access-key marks take no room.
        QString shown = Elide(fm, keys ? StripAccessKeys(line) : line, r.width(), flags);
        // When an ellipsis shortened the line, Qt gets the stripped, shortened text with no
        // mnemonic handling. Otherwise it gets the original line and underlines the access key
        // itself.
        const bool cut = keys && shown != StripAccessKeys(line);
        int valign = Qt::AlignTop;
        if (flags & dt::kVCenter) valign = Qt::AlignVCenter;
        if (flags & dt::kBottom) valign = Qt::AlignBottom;
        const int qtFlags = halign | valign | Qt::TextSingleLine | Qt::TextDontClip |
                            (keys && !cut ? Qt::TextShowMnemonic : 0);
        p.drawText(r, qtFlags, keys && !cut ? line : shown);
    } else {
        // kVCenter and kBottom are ignored here: lines stack from the top, one font height apart,
        // and the test after each draw lets the last, partly visible line be drawn and clipped
        // before stopping.
        int y = r.top();
        for (const QString& line : LayoutLines(p.font(), text, r.width(), flags)) {
            const QRect lineRect(r.left(), y, r.width(), fm.height());
            p.drawText(lineRect, halign | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                       Elide(fm, line, r.width(), flags));
            y += fm.height();
            if (!(flags & dt::kNoClip) && y > r.bottom()) break;
        }
    }
    p.restore();
}

QSize GdiMeasureText(const QFont& font, const QString& text, const QRect& bounds, unsigned flags) {
    const QFontMetrics fm(font);
    // Empty text still measures one line high. The height is the line count times the font height,
    // so "a\nb" gives twice fm.height(). Single lines are measured without any ellipsis.
    if (text.isEmpty()) return QSize(0, fm.height());
    QStringList lines;
    if (flags & dt::kSingleLine) {
        const QString line = OneLine(ExpandTabs(text, flags));
        lines << ((flags & dt::kNoPrefix) ? line : StripAccessKeys(line));
    } else {
        lines = LayoutLines(font, text, bounds.width(), flags);
    }
    int width = 0;
    for (const QString& line : lines)
        width = qMax(width, fm.horizontalAdvance(line));
    return QSize(width, fm.height() * static_cast<int>(lines.size()));
}

}  // namespace brisolt
