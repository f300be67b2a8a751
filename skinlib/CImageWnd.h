#pragma once
// A picture file shown scaled to the control (one pixel in from each edge), or the background
// colour while there is none. A double click is reported (the slide-in tip reveals the file).
#include <QColor>
#include <QImage>
#include <QWidget>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CImageWnd : public QWidget {
    Q_OBJECT
public:
    explicit CImageWnd(QWidget* parent = nullptr);
    ~CImageWnd() override;

    // A picture that cannot be read clears a picture shown before; it is otherwise ignored.
    void SetImagePath(const char* path);
    void SetImage(const QImage& image);
    void SetBackgroundColor(const QColor& color);
    bool HasPicture() const { return !picture_.isNull(); }
    QColor BackgroundColor() const { return background_; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QColor background_{255, 255, 255};
    QImage picture_;
};
