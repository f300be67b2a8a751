#pragma once
// A picture cut into equal cells side by side (or one above the other when the picture is
// taller than wide), drawn whole, in part or one cell at a time.
#include <QImage>
#include <QPoint>
#include <QRect>

class QPainter;

class CBitmapStrip {
public:
    // The picture by resource number; a cell size of 0 takes the picture's width or height.
    CBitmapStrip(unsigned bitmapId, int cellWidth, int cellHeight, int secondCopy = 0);
    CBitmapStrip(const QImage& image, int cellWidth, int cellHeight);

    unsigned Count() const { return count_; }
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    bool Vertical() const { return vertical_; }
    QSize PictureSize() const { return image_.size(); }
    bool IsNull() const { return image_.isNull(); }
    void SetOrigin(QPoint origin) { origin_ = origin; }

    // A part of the picture at (x, y); a width or height of 0 takes the picture's. `centre`
    // centres the picture in w x h; `stretch` scales the whole picture into the rectangle.
    bool Draw(QPainter* p, int x, int y, int w, int h, int srcX, int srcY, bool stretch, bool centre) const;
    // A cell's rectangle: within the picture (noOffset) or moved by `offset` (the origin when
    // none is given). False for a null rectangle or an index past the cells.
    bool GetCellRect(QRect* out, unsigned index, bool noOffset, const QPoint* offset = nullptr) const;
    // Draws one cell at `at` (the origin when none), at the cell's own place when
    // `atCellPosition`.
    bool DrawCell(QPainter* p, unsigned index, bool atCellPosition, const QPoint* at = nullptr) const;

private:
    void Init(int cellWidth, int cellHeight);

    QImage image_;
    unsigned count_ = 0;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
    bool vertical_ = false;
    QPoint origin_;
};
