#pragma once
// A picture with the extras the skins need: loading from a file, memory, a device or a
// resource number; PNG pictures with their colours premultiplied by alpha so that they blend
// correctly; a grey conversion; and nine-part drawing, which stretches a picture to any size
// while its corners keep their size and its edges stretch one way only.
#include <QImage>
#include <QMargins>
#include <QRect>
#include <cstdint>
#include <utility>
#include <vector>

#include "skinlib/BrisoltExport.h"

class QIODevice;
class QPainter;

class BRISOLT_EXPORT CImageEx {
public:
    // Picture kinds by their first bytes.
    enum FileType { kUnknown = -1, kPng = 0, kGif = 1, kJpeg = 2, kBmp = 3 };

    CImageEx();
    ~CImageEx();

    bool LoadFromFile(const char* path);
    bool LoadFromStream(QIODevice* device);
    // False for no data or size 0.
    bool LoadFromBuffer(const uint8_t* data, uint32_t size);
    // A picture by resource number (the program's "res/bmp/<id>.png" first).
    bool LoadFromResource(unsigned id);
    // A named picture of the program's "res" folder.
    bool LoadFromResource(const char* name);

    // Null or four zero margins switch nine-part drawing off.
    void SetNinePart(const QMargins* margins);
    bool IsNinePart() const { return ninePart_; }
    // Draws the whole picture into `target`: in nine parts when that is on and the size
    // differs, else stretched.
    bool Draw2(QPainter& p, const QRect& target) const;
    // Grey = (306 R + 601 G + 117 B + 512) / 1024 for 24- and 32-bit pictures; alpha stays.
    void GrayScale();

    const QImage& Image() const { return image_; }
    bool IsNull() const { return image_.isNull(); }
    int GetWidth() const { return image_.width(); }
    int GetHeight() const { return image_.height(); }

    static int GetFileType(const char* path);
    static int FileTypeOf(const QByteArray& head);
    // Each colour becomes colour * alpha / 255, rounded down; false for a picture without alpha.
    static bool AlphaPremultiplication(QImage& image);
    // The nine (target, source) pairs for a picture of `size` drawn into `target`; only pairs
    // whose rectangles are both non-empty.
    static std::vector<std::pair<QRect, QRect>> NineParts(QSize size, const QRect& target,
                                                          const QMargins& margins);

private:
    bool LoadBytes(const QByteArray& bytes);

    QImage image_;
    bool ninePart_ = false;
    QMargins margins_;
};
