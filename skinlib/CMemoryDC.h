#pragma once
// An off-screen surface for one paint: the control draws into it and the whole picture is
// copied to the target in one piece when the object goes out of scope, so a control that
// paints in several passes never shows a half-drawn state.
#include <QImage>
#include <QPainter>
#include <QRect>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CMemoryDC {
public:
    // `area` is the target's rectangle that the surface covers; its top left is (0, 0) on the
    // surface. The surface starts transparent.
    CMemoryDC(QPainter& target, const QRect& area);
    ~CMemoryDC();
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    QPainter& Painter() { return painter_; }
    const QImage& Image() const { return image_; }

private:
    QPainter& target_;
    QRect area_;
    QImage image_;
    QPainter painter_;
};
