#pragma once
// A bitmap drawn with magenta (0xFF00FF) transparent: the time line's cursor and cut-mark heads.
// The mask is built from the image on the first draw.
#include <QBitmap>
#include <QPixmap>

class QPainter;

class CMaskedBitmap {
public:
    static constexpr QRgb kTransparent = 0xFF00FF;

    CMaskedBitmap() = default;
    explicit CMaskedBitmap(QPixmap image) : image_(std::move(image)) {}

    void SetImage(QPixmap image);
    const QPixmap& Image() const { return image_; }
    bool HasMask() const { return !mask_.isNull(); }
    // Draws the part of the image at (sourceX, 0), `width` x `height`, at (x, y).
    void Draw(QPainter& painter, int x, int y, int width, int height, int sourceX);

private:
    QPixmap image_;
    QBitmap mask_;
    QPixmap masked_;
};
