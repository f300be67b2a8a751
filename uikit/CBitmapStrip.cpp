/*
 * Holds one picture and its cell layout. Init derives the axis and the cell count once.
 * GetCellRect turns an index into a source rectangle that DrawCell copies unscaled.
 */
#include "uikit/CBitmapStrip.h"

#include <QPainter>

#include "skinlib/SkinSupport.h"

CBitmapStrip::CBitmapStrip(unsigned bitmapId, int cellWidth, int cellHeight, int)
    : image_(brisolt::LoadResourcePicture(bitmapId)) {
    // The second copy of the picture served a second drawing context; one picture serves both.
    Init(cellWidth, cellHeight);
}

CBitmapStrip::CBitmapStrip(const QImage& image, int cellWidth, int cellHeight) : image_(image) {
    Init(cellWidth, cellHeight);
}

void CBitmapStrip::Init(int cellWidth, int cellHeight) {
    const int w = image_.width(), h = image_.height();
    vertical_ = w < h;
    cellWidth_ = cellWidth > 0 ? cellWidth : w;
    cellHeight_ = cellHeight > 0 ? cellHeight : h;
    if (image_.isNull() || cellWidth_ <= 0 || cellHeight_ <= 0) {
        count_ = 0;
        return;
    }
    // Only whole cells count. A 70x20 picture with 20-pixel cells is horizontal with 3 cells, and
    // a null picture has none.
    count_ = static_cast<unsigned>(vertical_ ? h / cellHeight_ : w / cellWidth_);
}

bool CBitmapStrip::Draw(QPainter* p, int x, int y, int w, int h, int srcX, int srcY, bool stretch,
                        bool centre) const {
    if (!p || image_.isNull()) return false;
    const int bw = image_.width(), bh = image_.height();
    if (w == 0) w = bw;
    if (h == 0) h = bh;
    if (centre) {
        // Centring ignores the given x and y. A picture larger than the area starts at 0.
        x = w >= bw ? (w - bw) / 2 : 0;
        y = h >= bh ? (h - bh) / 2 : 0;
    }
    if (stretch) {
        if (x >= 1) w = bw;
        if (y >= 1) h = bh;
        p->drawImage(QRect(x, y, w, h), image_, QRect(srcX, srcY, bw, bh));
    } else {
        // Unscaled: copies the w x h part starting at srcX, srcY.
        p->drawImage(QPoint(x, y), image_, QRect(srcX, srcY, w, h));
    }
    return true;
}

bool CBitmapStrip::GetCellRect(QRect* out, unsigned index, bool noOffset, const QPoint* offset) const {
    // Also false for every index when there are no cells.
    if (!out || index >= count_) return false;
    int left = vertical_ ? 0 : static_cast<int>(index) * cellWidth_;
    int top = vertical_ ? static_cast<int>(index) * cellHeight_ : 0;
    if (!noOffset) {
        const QPoint o = offset ? *offset : origin_;
        left += o.x();
        top += o.y();
    }
    *out = QRect(left, top, cellWidth_, cellHeight_);
    return true;
}

bool CBitmapStrip::DrawCell(QPainter* p, unsigned index, bool atCellPosition, const QPoint* at) const {
    QRect source;
    // The source rectangle ignores the origin so it stays inside the picture. With 20-pixel cells,
    // index 2 reads from x 40.
    if (!p || !GetCellRect(&source, index, true)) return false;
    QPoint dest = at ? *at : origin_;
    if (atCellPosition) dest += source.topLeft();
    p->drawImage(dest, image_, source);
    return true;
}
