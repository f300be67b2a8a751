/*
 * Overrides only the tool-tip wake-up delay and forwards every other hint to the base style. Apply
 * parents the style to the widget, so the style is deleted with it.
 */
#include "skinlib/TipDelayStyle.h"

#include <QWidget>

TipDelayStyle::TipDelayStyle(int delayMs) : delayMs_(delayMs) {}

void TipDelayStyle::Apply(QWidget* widget, int delayMs) {
    auto* style = new TipDelayStyle(delayMs);
    style->setParent(widget);
    widget->setStyle(style);
}

int TipDelayStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const {
    if (hint == SH_ToolTip_WakeUpDelay) return delayMs_;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
