#pragma once
// A static that paints itself: an optional picture or a solid background, a main text centred
// or indented, a second text aligned right and an optional engraved frame, in a large
// decorative font. The owner sets what it shows and repaints it.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>
#include <array>

class CStaticEx : public QWidget {
    Q_OBJECT
public:
    explicit CStaticEx(QWidget* parent = nullptr);

    // The display fields, set by the owner.
    QImage bitmap;  // drawn from its top-left corner when not null
    QString rightText;
    QString mainText;
    int rightMargin = 0;
    int indent = 0;  // 0 centres the main text
    QFont font;
    bool frame3d = false;
    bool transparent = true;        // false paints the background colour
    unsigned textColor = 0xFFFFFF;  // COLORREF
    unsigned backColor = 0;

    // The eight lines of the engraved frame for a rectangle (colours as COLORREF).
    struct FrameLine {
        QPoint from, to;  // `to` itself is not drawn
        unsigned colour;
    };
    static std::array<FrameLine, 8> FrameLines(const QRect& r);

protected:
    void paintEvent(QPaintEvent* e) override;
    void DrawStatic(QPainter& p);
};
