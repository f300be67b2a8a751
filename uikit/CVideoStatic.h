#pragma once
// A video cell of the live grid (and of Player's play grid): a black window whose surface id
// (Id()) is the window handle that a device's stream draws into. Frames are presented from the
// decoding threads and painted on the GUI thread; the cell never decodes. Mouse input and drops
// pass through to the grid, which finds the cell under the point itself.
//
// The cell can draw a green band between a press point and the current point; the owner that
// receives the mouse feeds it (OnLButtonDown, OnMouseMove, OnLButtonUp).
#include <QPoint>
#include <QRect>
#include <QString>

#include "media/widgets/VideoSurfaceWidget.h"

namespace uikit {

// The band spanned by the press point and the current point, corners ordered.
QRect BandRect(QPoint press, QPoint current);

}  // namespace uikit

class CVideoStatic : public kv::VideoSurfaceWidget {
    Q_OBJECT
public:
    explicit CVideoStatic(QWidget* parent = nullptr);
    CVideoStatic(kv::SurfaceRegistry& registry, QWidget* parent);

    void SetBandEnabled(bool on) { bandEnabled_ = on; }
    bool BandEnabled() const { return bandEnabled_; }
    void OnLButtonDown(QPoint point);
    void OnLButtonUp(QPoint point);
    void OnMouseMove(QPoint point);
    // The band being drawn (empty when none).
    QRect Band() const;

    // Drawing over the video (an OSD) after the band.
    void SetPaintHook(std::function<void(QPainter&, const QSize&)> hook);

    // A short text in the middle of the cell, over whatever picture it holds (why no live
    // video shows); empty removes it.
    void SetStatusText(const QString& text);
    const QString& StatusText() const { return statusText_; }

private:
    void Init();

    bool bandEnabled_ = true;
    QPoint press_;
    QPoint current_;
    bool buttonDown_ = false;
    std::function<void(QPainter&, const QSize&)> hook_;
    QString statusText_;
};
