#pragma once
// A report list's columns wide enough for their texts: the widths the pages were laid out for
// are narrower than some titles and cells, and a cut text reads as another word ("nnel nun").
// A column is only ever widened.
#include <QStringList>

class QFont;
class QTreeWidget;

// Each column holds its header title drawn in `titleFont`.
void FitColumnsToTitles(QTreeWidget* list, const QFont& titleFont);
// `column` holds each of `texts` drawn in the list's own font.
void FitColumnToTexts(QTreeWidget* list, int column, const QStringList& texts);
