/*
 * Holds one QImage and loads it from a file, device, buffer or resource through LoadBytes, which
 * clears the picture first and premultiplies PNG colours by hand. FileTypeOf sorts data by its
 * first bytes, and GetFileType applies it to a file's first 16 bytes. Draw2 draws the picture
 * stretched, or in the nine parts from NineParts when SetNinePart gave margins and the target size
 * differs. GrayScale replaces the colours in place.
 */
#include "skinlib/CImageEx.h"

#include <QFile>
#include <QIODevice>
#include <QPainter>

#include "skinlib/SkinSupport.h"

CImageEx::CImageEx() = default;
CImageEx::~CImageEx() = default;

int CImageEx::FileTypeOf(const QByteArray& head) {
    static const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
    // The checks run in order and each needs its full signature: a head shorter than 8 bytes can
    // never be PNG, and data shorter than 2 bytes is always unknown.
    if (head.startsWith(QByteArray(kPngSignature, 8))) return kPng;
    if (head.startsWith("GIF89a") || head.startsWith("GIF87a")) return kGif;
    if (head.size() >= 2 && static_cast<uint8_t>(head[0]) == 0xFF && static_cast<uint8_t>(head[1]) == 0xD8)
        return kJpeg;
    if (head.startsWith("BM")) return kBmp;
    return kUnknown;
}

int CImageEx::GetFileType(const char* path) {
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly)) return kUnknown;
    return FileTypeOf(f.read(16));
}

bool CImageEx::AlphaPremultiplication(QImage& image) {
    if (image.isNull() || !image.hasAlphaChannel()) return false;
    // Premultiplied by hand: the colours are rounded down, as the skins were made for.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            const int a = qAlpha(c);
            line[x] = qRgba(qRed(c) * a / 255, qGreen(c) * a / 255, qBlue(c) * a / 255, a);
        }
    }
    // Only the format label changes; the pixel bytes, already multiplied, are kept as they are.
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}

bool CImageEx::LoadBytes(const QByteArray& bytes) {
    // The picture is cleared first, so any failed load through here leaves it null.
    image_ = QImage();
    QImage loaded;
    if (bytes.isEmpty() || !loaded.loadFromData(bytes)) return false;
    // Only PNG pictures with alpha are premultiplied here; other kinds keep the format Qt loaded
    // them in.
    if (FileTypeOf(bytes.left(16)) == kPng && loaded.hasAlphaChannel()) {
        // Qt hands PNG pictures over unpremultiplied.
        loaded = loaded.convertToFormat(QImage::Format_ARGB32);
        AlphaPremultiplication(loaded);
    }
    image_ = loaded;
    return true;
}

bool CImageEx::LoadFromFile(const char* path) {
    QFile f(QString::fromUtf8(path));
    // A file that cannot be opened also clears the picture.
    if (!f.open(QIODevice::ReadOnly)) {
        image_ = QImage();
        return false;
    }
    return LoadBytes(f.readAll());
}

bool CImageEx::LoadFromStream(QIODevice* device) {
    // A null or unreadable device, or a null or empty buffer below, returns false without touching
    // the current picture.
    if (!device || !device->isReadable()) return false;
    return LoadBytes(device->readAll());
}

bool CImageEx::LoadFromBuffer(const uint8_t* data, uint32_t size) {
    if (!data || size == 0) return false;
    return LoadBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
}

bool CImageEx::LoadFromResource(unsigned id) {
    return LoadFromFile(brisolt::ResourcePicturePath(id).toUtf8().constData());
}

bool CImageEx::LoadFromResource(const char* name) {
    if (!name || !*name) return false;
    // An empty or null name fails here; any other name is taken below the program's "res" folder.
    return LoadFromFile(brisolt::AssetPath(std::string("res/") + name).toUtf8().constData());
}

void CImageEx::SetNinePart(const QMargins* margins) {
    // Margins are copied, so the caller's object need not outlive this call.
    if (!margins || margins->isNull()) {
        ninePart_ = false;
        margins_ = QMargins();
        return;
    }
    ninePart_ = true;
    margins_ = *margins;
}

std::vector<std::pair<QRect, QRect>> CImageEx::NineParts(QSize size, const QRect& target, const QMargins& m) {
    using brisolt::WinRect;
    const int W = size.width(), H = size.height();
    const int x = target.x(), y = target.y(), w = target.width(), h = target.height();
    const int L = m.left(), T = m.top(), R = m.right(), B = m.bottom();
    // Rows are top, middle and bottom, each split left, centre and right; corners keep their size
    // and the centre stretches both ways. Example: a 30x30 picture with margins of 10 drawn into
    // 100x50 at (0, 0) maps the source centre (10, 10)-(20, 20) to the target (10, 10)-(90, 40).
    const std::pair<QRect, QRect> all[] = {
        {WinRect(x, y, x + L, y + T), WinRect(0, 0, L, T)},
        {WinRect(x + L, y, x + w - R, y + T), WinRect(L, 0, W - R, T)},
        {WinRect(x + w - R, y, x + w, y + T), WinRect(W - R, 0, W, T)},
        {WinRect(x, y + T, x + L, y + h - B), WinRect(0, T, L, H - B)},
        {WinRect(x + L, y + T, x + w - R, y + h - B), WinRect(L, T, W - R, H - B)},
        {WinRect(x + w - R, y + T, x + w, y + h - B), WinRect(W - R, T, W, H - B)},
        {WinRect(x, y + h - B, x + L, y + h), WinRect(0, H - B, L, H)},
        {WinRect(x + L, y + h - B, x + w - R, y + h), WinRect(L, H - B, W - R, H)},
        {WinRect(x + w - R, y + h - B, x + w, y + h), WinRect(W - R, H - B, W, H)},
    };
    std::vector<std::pair<QRect, QRect>> parts;
    for (const auto& part : all)
        if (part.first.width() > 0 && part.first.height() > 0 && part.second.width() > 0 &&
            part.second.height() > 0)
            parts.push_back(part);
    return parts;
}

bool CImageEx::Draw2(QPainter& p, const QRect& target) const {
    if (image_.isNull()) return false;
    // A target of the picture's own size is drawn in one piece, even with nine-part drawing on.
    if (ninePart_ && target.size() != image_.size()) {
        for (const auto& [to, from] : NineParts(image_.size(), target, margins_))
            p.drawImage(to, image_, from);
    } else {
        p.drawImage(target, image_);
    }
    return true;
}

void CImageEx::GrayScale() {
    // Only 24- and 32-bit pictures are turned grey; 24-bit ones are converted to a 32-bit format
    // first.
    if (image_.isNull() || (image_.depth() != 24 && image_.depth() != 32)) return;
    const QImage::Format f = image_.format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        image_ =
            image_.convertToFormat(image_.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < image_.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = 0; x < image_.width(); ++x) {
            const QRgb c = line[x];
            // The weights add up to 1024 and the 512 rounds to the nearest value, so white stays
            // (1024 * 255 + 512) / 1024 = 255.
            const int grey = (306 * qRed(c) + 601 * qGreen(c) + 117 * qBlue(c) + 512) / 1024;
            line[x] = qRgba(grey, grey, grey, qAlpha(c));
        }
    }
}
