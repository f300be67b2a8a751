#pragma once
// Push buttons drawn from PNG pictures. PngButton shows one of four pictures (normal, hover,
// pressed, disabled look) with an optional caption in black, and tells its owner when the
// left button goes down on it and when it comes up, before the button itself reacts (the PTZ
// panels start a movement on the press and stop it on the release). PngButtonEx takes its four
// looks from one strip of equal frames and only repaints on press and release.
#include <QAbstractButton>
#include <QImage>
#include <QString>

#include "skinlib/BrisoltExport.h"

// What both PNG buttons share: the hover state and the disabled look, which the owner switches
// (the window's own enabled state does not change the picture), and the double-click rule:
// the second press of a double click reaches the button as a plain press, without a
// notification.
class BRISOLT_EXPORT PngButtonBase : public QAbstractButton {
    Q_OBJECT
public:
    explicit PngButtonBase(QWidget* parent = nullptr);
    ~PngButtonBase() override;

    void SetDisabledFlag(bool disabled);
    bool DisabledFlag() const { return disabled_; }
    bool IsHover() const { return hover_; }
    // The size the one-path SetButtonImage gave the button, in the owner's coordinates.
    QRect Placement() const { return placement_; }

protected:
    // Resizes the button to `size` at its present place.
    void PlaceAt(const QSize& size);
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    bool disabled_ = false;
    bool hover_ = false;
    QRect placement_;
};

class BRISOLT_EXPORT PngButton : public PngButtonBase {
    Q_OBJECT
public:
    explicit PngButton(QWidget* parent = nullptr);
    ~PngButton() override;

    // The four looks, each a path relative to the program folder ("res\\LMin.png"); the
    // button keeps its size.
    void SetButtonImage(const char* normal, const char* hover, const char* pressed, const char* disabled);
    // One picture from a path taken as given; the button takes its size at its present place.
    // This picture is never drawn.
    void SetButtonImage(const char* path);
    // The caption drawn over the picture (its window text).
    void SetButtonText(const char* text);
    // The program folder with its trailing '/'.
    static QString getModulePath();

    QSize sizeHint() const override;

signals:
    // WM_PNGBUTTON: phase kPngButtonDown when the left button goes down on the button,
    // kPngButtonUp when it comes up; handled before the button goes on.
    void pressNotify(int phase, QWidget* button);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QImage normal_, hover_, pressed_, disabled_, single_;
};

class BRISOLT_EXPORT PngButtonEx : public PngButtonBase {
    Q_OBJECT
public:
    explicit PngButtonEx(QWidget* parent = nullptr);
    ~PngButtonEx() override;

    // The strip of four frames (normal, hover, pressed, disabled), from a path taken as given;
    // the button takes one frame's size at its present place.
    void SetButtonImage(const char* path);
    // Repaints only: the caption of this button is its window text.
    void SetButtonText(const char* text);
    int FrameWidth() const { return strip_.width() / 4; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QImage strip_;
};
