#pragma once
// The widget side of the language table.
#include <QString>

#include "skinlib/BrisoltExport.h"
#include "skinlib/CLanguageCfg.h"

class QWidget;

// ConvertString for Qt texts (UTF-8 both ways).
BRISOLT_EXPORT QString ConvertString(const QString& text);

// The translation of a source text written in the code, as a Qt text.
inline QString Tr(const char* text) {
    return QString::fromStdString(ConvertString(text));
}

// Translates a window and its direct child controls, once their controls exist:
// 1. the window's own text (the title of a top-level window, else the text of a button, label
//    or group box) when it is not empty;
// 2. the text of every direct child control, whatever its length (so the empty key of the
//    table reaches empty children). Grandchildren and child windows (dialogs) are not visited.
// What an operator types is never touched: edits, text edits, spin boxes and combo boxes have
// no text here, and a label that shows a picture keeps it.
BRISOLT_EXPORT void SetWndStaticText(QWidget* window);
