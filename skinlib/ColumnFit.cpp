/*
 * Widens report-list columns using font metrics and never narrows them. Each text's advance plus
 * kTextPadding is compared with the column's current width, and the larger of the two is kept.
 */
#include "skinlib/ColumnFit.h"

#include <QFontMetrics>
#include <QTreeWidget>
#include <algorithm>

namespace {

// Room beside the text for the cell's or the title's margins and the grid line.
constexpr int kTextPadding = 12;

void Widen(QTreeWidget* list, int column, const QFontMetrics& metrics, const QString& text) {
    // A title 80 pixels wide needs 92: a column of 100 stays as it is, and one of 70 becomes 92.
    const int needed = metrics.horizontalAdvance(text) + kTextPadding;
    list->setColumnWidth(column, std::max(list->columnWidth(column), needed));
}

}  // namespace

void FitColumnsToTitles(QTreeWidget* list, const QFont& titleFont) {
    const QFontMetrics metrics(titleFont);
    for (int c = 0; c < list->columnCount(); ++c)
        Widen(list, c, metrics, list->headerItem()->text(c));
}

void FitColumnToTexts(QTreeWidget* list, int column, const QStringList& texts) {
    const QFontMetrics metrics(list->font());
    for (const QString& text : texts)
        Widen(list, column, metrics, text);
}
