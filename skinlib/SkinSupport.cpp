/*
 * Backs the shared skin helpers with a process-wide picture cache keyed by path, resource numbers
 * that resolve to program-folder files with a fallback to the library's pictures, and fonts built
 * after a one-time table of face substitutions is installed. The mutex guards both the cache and
 * the set of paths already logged, and it is never held while a file is decoded or a line is
 * logged. The other functions are pure helpers: colour-keyed image-list cells, UTF-8 truncation
 * and the double-byte length count.
 */
#include "skinlib/SkinSupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <mutex>

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "skinlib/BrisoltResources.h"

namespace brisolt {

namespace {

// The file's state when the image was read. LoadPicture reads the file again when the state on
// disk no longer matches. A null time and size -1 stand for a file that did not exist, so a
// missing file is cached too and is tried again once it appears.
struct CachedPicture {
    QDateTime modified;
    qint64 size = -1;
    QImage image;
};

// Guards both gPictures and gReported, since any thread that paints or loads touches them.
std::mutex gPictureMutex;
QHash<QString, CachedPicture> gPictures;
// Paths already logged as unreadable. Entries are never removed, so a path logs one line for the
// life of the process, however often it fails.
QSet<QString> gReported;

// The check and the insert share one lock, so two threads failing on the same path log only once.
// The lock is dropped before the line is written.
void ReportOnce(const QString& path) {
    {
        std::lock_guard<std::mutex> l(gPictureMutex);
        if (gReported.contains(path)) return;
        gReported.insert(path);
    }
    kv::LogLine("skin picture cannot be loaded: %s", path.toUtf8().constData());
}

// call_once runs the table a single time per process, even when several threads build their first
// fonts at the same moment.
void InstallSubstitutions() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each list gives the order in which Qt tries replacements for a face the system lacks.
        // The lists for the Chinese face names begin with a face that covers Chinese, so those
        // texts keep their glyphs.
        const QStringList sans = {"Liberation Sans", "DejaVu Sans", "Noto Sans CJK SC"};
        const QStringList serif = {"Liberation Serif", "DejaVu Serif", "Noto Serif CJK SC"};
        const QStringList song = {"Noto Serif CJK SC", "Liberation Serif", "DejaVu Serif"};
        const QStringList hei = {"Noto Sans CJK SC", "Liberation Sans", "DejaVu Sans"};
        const QStringList kai = {"AR PL UKai CN", "Noto Serif CJK SC", "DejaVu Serif"};
        for (const char* face : {"Arial", "MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "Tahoma"})
            QFont::insertSubstitutions(face, sans);
        QFont::insertSubstitutions("Times New Roman", serif);
        for (const QString& face :
             {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun")})
            QFont::insertSubstitutions(face, song);
        for (const QString& face : {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                                    QStringLiteral("SimHei"), QStringLiteral("黑体")})
            QFont::insertSubstitutions(face, hei);
        for (const QString& face : {QStringLiteral("华文行楷"), QStringLiteral("STXingkai")})
            QFont::insertSubstitutions(face, kai);
    });
}

}  // namespace

QString AssetPath(std::string_view relative) {
    return QString::fromStdString(kv::FindAsset(relative));
}

// The file is stat'ed outside the lock, and a cache hit needs both the time and the size to match.
// A file edited in place to the same size still reloads, because its time changes. On a miss,
// decoding runs unlocked, so two threads may decode one path at once; the later insert replaces
// the earlier.
QImage LoadPicture(const QString& path) {
    // An empty path gives a null image without logging or caching.
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    {
        std::lock_guard<std::mutex> l(gPictureMutex);
        auto it = gPictures.constFind(path);
        if (it != gPictures.constEnd() && it->modified == modified && it->size == size) return it->image;
    }
    QImage image;
    // Every cached image is converted here, so each one has the same premultiplied format.
    if (info.exists() && image.load(path)) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A failed read is cached as a null image, so the disk is not tried again until the file's
    // time or size changes.
    if (image.isNull()) ReportOnce(path);
    std::lock_guard<std::mutex> l(gPictureMutex);
    gPictures.insert(path, CachedPicture{modified, size, image});
    return image;
}

void DrawMissingPicture(QPainter& p, const QRect& r) {
    // An empty or inverted rectangle draws nothing.
    if (r.width() <= 0 || r.height() <= 0) return;
    // save and restore give the caller back its pen and brush.
    p.save();
    p.fillRect(r, QColor(200, 200, 200));
    p.setPen(QColor(96, 96, 96));
    p.setBrush(Qt::NoBrush);
    // The frame is shrunk by one pixel so that its right and bottom lines fall inside r.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
}

QImage ImageListCell(const QImage& strip, int index, int cellWidth, const QColor& mask) {
    // Example: with a strip 64 wide and cellWidth 16, index 3 covers x 48..63 and is cut. Index 4
    // would need 80 pixels, so it gives a null image.
    if (strip.isNull() || index < 0 || cellWidth <= 0 || strip.width() < (index + 1) * cellWidth) return {};
    // Non-premultiplied ARGB32 lets a pixel be compared by its raw colour and set to 0, which is
    // fully transparent.
    QImage cell = strip.copy(index * cellWidth, 0, cellWidth, strip.height()).convertToFormat(QImage::Format_ARGB32);
    // Only RGB is compared and alpha is ignored, so a magenta mask clears every magenta pixel
    // whatever its alpha.
    const QRgb masked = mask.rgb() & 0xFFFFFF;
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            if ((cell.pixel(x, y) & 0xFFFFFF) == masked) cell.setPixel(x, y, 0);
    return cell;
}

QString ResourcePicturePath(unsigned id) {
    const std::string own = "res/bmp/" + std::to_string(id) + ".png";
    const QString path = AssetPath(own);
    if (QFileInfo::exists(path)) return path;
    // Only these five numbers fall back to the library. For any other id the program-folder path
    // is returned even when it is missing, so LoadPicture logs it once and gives a null image.
    switch (id) {
        case kIconResource:
            return AssetPath(kIconImage);
        case kButtonHotResource:
            return AssetPath(kButtonHotImage);
        case kCloseResource:
            return AssetPath(kCloseImage);
        case kCloseBarResource:
            return AssetPath(kCloseBarImage);
        case kButtonNormalResource:
            return AssetPath(kButtonNormalImage);
        default:
            return path;
    }
}

QImage LoadResourcePicture(unsigned id) {
    // Id 0 means no picture: a null image, with no disk access and no log line.
    return id == 0 ? QImage() : LoadPicture(ResourcePicturePath(id));
}

QFont FaceFont(const QString& face) {
    InstallSubstitutions();
    QFont font(face);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont PixelFont(const QString& face, int pixelHeight, int weight) {
    QFont font = FaceFont(face);
    // A non-positive height falls back to 12 px, and a non-positive weight falls back to Normal.
    font.setPixelSize(pixelHeight > 0 ? pixelHeight : 12);
    font.setWeight(static_cast<QFont::Weight>(weight > 0 ? weight : QFont::Normal));
    return font;
}

QFont PointFont(const QString& face, qreal points, int weight) {
    QFont font = FaceFont(face);
    // A non-positive size falls back to 9 pt.
    font.setPointSizeF(points > 0 ? points : 9);
    font.setWeight(static_cast<QFont::Weight>(weight > 0 ? weight : QFont::Normal));
    return font;
}

QFont DialogFont() {
    return PointFont(QStringLiteral("MS Shell Dlg"), 8);
}

QString CutUtf8(const QString& text, int maxBytes) {
    const QByteArray utf8 = text.toUtf8();
    // A negative limit is treated as 0, which yields an empty string.
    if (maxBytes < 0) maxBytes = 0;
    const std::string_view cut =
        kv::Utf8Prefix(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                       static_cast<std::size_t>(maxBytes));
    return QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size()));
}

// Counts UTF-16 units. For a character outside the BMP, the high surrogate adds 2 and the low one
// is skipped, so the pair counts 2. Example: "ab" followed by one Chinese character gives 1 + 1 +
// 2 = 4.
int AnsiLength(const QString& text) {
    int n = 0;
    for (QChar c : text) {
        if (c.isLowSurrogate()) continue;
        n += c.unicode() < 0x80 ? 1 : 2;
    }
    return n;
}

}  // namespace brisolt
