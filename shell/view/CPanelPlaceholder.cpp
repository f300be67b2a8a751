#include "shell/view/CPanelPlaceholder.h"

#include <QPainter>

#include "skinlib/WindowText.h"

CPanelPlaceholder::CPanelPlaceholder(const QString& name, const QColor& fill, QWidget* parent)
    : QWidget(parent), fill_(fill) {
    setObjectName(name);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPanelPlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fill_);
    // A frame one pixel inside, so that neighbouring panels stay apart on the screen.
    p.setPen(fill_.lighter(135));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // Fill lightness above 128 gets dark grey text, and any other fill gets light grey text.
    p.setPen(fill_.lightness() > 128 ? QColor(40, 40, 40) : QColor(200, 200, 200));
    p.drawText(rect().adjusted(6, 6, -6, -6), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               ConvertString(objectName()));
}
