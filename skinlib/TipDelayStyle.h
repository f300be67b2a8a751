#pragma once
// A widget's own tool-tip wait: the time the pointer rests on the widget before its tip shows.
#include <QProxyStyle>

class TipDelayStyle : public QProxyStyle {
public:
    explicit TipDelayStyle(int delayMs);

    // Gives the widget this wait (the style belongs to the widget).
    static void Apply(QWidget* widget, int delayMs);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    int delayMs_;
};
