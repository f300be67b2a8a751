/*
 * Builds the shared look of the login picture dialogs. LoginBackground loads the picture, and the
 * caller passes it to PaintLoginBackground on each paint. That call draws the picture, or a flat
 * colour when it failed to load, then leaves the painter's pen and heavy title font set for the
 * caller's own text. AddLoginPictures places two fixed labels that the parent owns.
 */
#include "shell/accounts/LoginLook.h"

#include <QLabel>
#include <QPainter>
#include <QWidget>

#include "platform/AppPaths.h"

namespace kv {

namespace {

// Fonts the Windows faces stand for on this system.
QString Family(const QString& face) {
    // Only "Tahoma" maps to the Latin family; every other face name, including the one given in
    // the header, gets the CJK family.
    return face == QStringLiteral("Tahoma") ? QStringLiteral("Liberation Sans")
                                            : QStringLiteral("Noto Sans CJK SC");
}

}  // namespace

QImage LoginBackground() {
    return QImage(QString::fromStdString(FindAsset("res/loginbg.png")));
}

void PaintLoginBackground(QPainter& p, const QWidget& window, const QImage& background, const QString& face,
                          int titlePixels) {
    if (!background.isNull())
        p.drawImage(window.rect(), background);
    else
        p.fillRect(window.rect(), QColor(60, 74, 92));
    // The pen and font are set after the fill, so they stay in force for whatever the caller draws
    // next with `p`.
    p.setPen(kLoginTextColour);
    p.setFont(LoginFont(face, titlePixels));
}

QFont LoginFont(const QString& face, int pixels) {
    QFont f(Family(face));
    f.setPixelSize(pixels);
    f.setWeight(QFont::Black);
    return f;
}

void AddLoginPictures(QWidget* parent, QPoint user, QPoint lock) {
    for (auto [id, at] : {std::pair{473, user}, std::pair{474, lock}}) {
        auto* picture = new QLabel(parent);
        picture->setPixmap(
            QPixmap(QString::fromStdString(FindAsset("res/bmp/" + std::to_string(id) + ".png"))));
        // The size is fixed at 29 x 29 whatever the picture's size, and the parent deletes the
        // labels with itself.
        picture->setGeometry(at.x(), at.y(), 29, 29);
    }
}

}  // namespace kv
