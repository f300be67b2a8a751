#pragma once
// A standard slider whose channel lies over the parent's picture: nothing behind the groove and
// the thumb is painted, so the dialog's background shows through. The thumb keeps its standard
// look.
#include <QSlider>

class CMySliderControl : public QSlider {
    Q_OBJECT
public:
    explicit CMySliderControl(QWidget* parent = nullptr);
    explicit CMySliderControl(Qt::Orientation orientation, QWidget* parent = nullptr);
};
