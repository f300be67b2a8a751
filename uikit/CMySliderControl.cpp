#include "uikit/CMySliderControl.h"

CMySliderControl::CMySliderControl(QWidget* parent) : CMySliderControl(Qt::Horizontal, parent) {}

CMySliderControl::CMySliderControl(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {
    // The parent's pixels are what lies under the channel, wherever the slider is now.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
}
