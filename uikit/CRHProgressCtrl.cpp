/*
 * Makes the bar paint opaquely and hides its percentage text.
 */
#include "uikit/CRHProgressCtrl.h"

CRHProgressCtrl::CRHProgressCtrl(QWidget* parent) : QProgressBar(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setTextVisible(false);
}
