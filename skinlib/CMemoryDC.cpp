/*
 * Double-buffers one paint: an image covering the area in device pixels is painted through
 * painter_, then drawn onto the target at the area's top left when the object is destroyed.
 */
#include "skinlib/CMemoryDC.h"

#include <QPaintDevice>

namespace {

QImage Surface(const QPainter& target, const QRect& area) {
    // The buffer uses the target's device pixel ratio, so it matches the target's pixel density;
    // an empty area still gets a 1x1 image.
    const qreal ratio = target.device() ? target.device()->devicePixelRatioF() : 1.0;
    QImage image(qMax(1, qRound(area.width() * ratio)), qMax(1, qRound(area.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

CMemoryDC::CMemoryDC(QPainter& target, const QRect& area)
    : target_(target), area_(area), image_(Surface(target, area)), painter_(&image_) {
    painter_.setFont(target.font());
}

CMemoryDC::~CMemoryDC() {
    // The buffer's painter is ended before the image is copied; an empty area skips the copy.
    painter_.end();
    if (area_.width() > 0 && area_.height() > 0) target_.drawImage(area_.topLeft(), image_);
}
