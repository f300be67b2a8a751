#pragma once
// A push button drawn from pictures: normal, pressed and hover looks (and optionally disabled,
// focused and a mask that cuts the button's shape), with its caption centred on top. A click
// is the ordinary clicked() of a button. The message box, the slide-in tip and the programs'
// tool bars use it.
#include <QAbstractButton>
#include <QColor>
#include <QImage>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CxSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    // How a picture covers the button.
    enum DrawMode : short { kStretch = 0, kNatural = 1, kTile = 2 };

    explicit CxSkinButton(QWidget* parent = nullptr);
    ~CxSkinButton() override;

    // Pictures by resource number (0 for none); missing looks fall back to the normal one.
    // `border` draws a one-pixel frame around the picture; `margin` keeps the caption off the
    // edges.
    void SetSkin(unsigned normal, unsigned down, unsigned over, unsigned disabled = 0, unsigned focus = 0,
                 unsigned mask = 0, short drawMode = kStretch, short border = 0, short margin = 0);
    // The same with pictures the caller already holds.
    void SetSkinImages(const QImage& normal, const QImage& down, const QImage& over,
                       const QImage& disabled = {}, const QImage& focus = {}, const QImage& mask = {},
                       short drawMode = kStretch, short border = 0, short margin = 0);

    void SetTextColor(const QColor& color);
    // The default button of a dialog carries a darker frame.
    void SetDefault(bool isDefault);
    bool IsDefault() const { return default_; }
    bool IsHover() const { return hover_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    const QImage& CurrentImage() const;
    void ApplyMask();

    QImage normal_, down_, over_, disabled_, focus_, mask_;
    bool skinned_ = false;
    short drawMode_ = kStretch;
    short border_ = 0;
    short margin_ = 0;
    bool hover_ = false;
    bool default_ = false;
    QColor text_ = Qt::black;
};
