/*
 * Holds an image and, on the first draw after each SetImage, builds a mask from the kTransparent
 * colour and a masked copy, then draws horizontal slices of that copy.
 */
#include "player/CMaskedBitmap.h"

#include <QPainter>

void CMaskedBitmap::SetImage(QPixmap image) {
    image_ = std::move(image);
    mask_ = QBitmap();
    masked_ = QPixmap();
}

void CMaskedBitmap::Draw(QPainter& painter, int x, int y, int width, int height, int sourceX) {
    if (image_.isNull()) return;
    if (mask_.isNull()) {
        mask_ = image_.createMaskFromColor(QColor::fromRgb(kTransparent), Qt::MaskInColor);
        masked_ = image_;
        masked_.setMask(mask_);
    }
    painter.drawPixmap(x, y, masked_, sourceX, 0, width, height);
}
