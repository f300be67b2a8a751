#pragma once
// Buttons drawn from three pictures (normal, hover, pressed), taken from resource numbers or
// from files of the program folder. CXPButton tells its owner of presses and releases like
// PngButton (WM_PNGBUTTON); CXPPNGButton takes the size of its normal picture, keeps its place
// and reports nothing beyond the ordinary click. A button given no picture is a plain push
// button.
#include <QAbstractButton>
#include <QImage>
#include <string>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CXPButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Look { kNormal, kHover, kPressed };

    explicit CXPButton(QWidget* parent = nullptr);
    ~CXPButton() override;

    // Pictures by resource number (0 for none).
    void SetOperationBitmap(unsigned normal, unsigned hover, unsigned pressed);
    // Pictures from files of the program folder (null for none).
    void SetOperationBitmap(const char* normal, const char* hover, const char* pressed);
    // Loads the three files named last; always true.
    bool LoadBmp();
    // Clears the hover look and shows the pressed (true) or the normal look.
    bool OnMyActive(bool active);

    Look CurrentLook() const { return look_; }
    bool IsPlain() const { return plain_; }
    QSize NormalSize() const { return normal_.size(); }
    QSize sizeHint() const override;

signals:
    // WM_PNGBUTTON (CXPButton only): kPngButtonDown on press, kPngButtonUp on release.
    void pressNotify(int phase, QWidget* button);

protected:
    enum class Variant { kNotifying, kShaped };
    CXPButton(Variant variant, QWidget* parent);

    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Loaded();
    void SetLook(Look look);

    Variant variant_;
    bool fromFiles_ = false;
    std::string files_[3];
    QImage normal_, hover_, pressed_;
    bool plain_ = true;
    Look look_ = kNormal;
};

class BRISOLT_EXPORT CXPPNGButton : public CXPButton {
    Q_OBJECT
public:
    explicit CXPPNGButton(QWidget* parent = nullptr);
    ~CXPPNGButton() override;
};
