#pragma once
// A plain one-line edit whose two-pixel frame turns blue while the pointer rests on it or it
// has the focus.
#include <QLineEdit>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CSkinEdit : public QLineEdit {
    Q_OBJECT
public:
    enum class Border { kPlain, kFocus, kHover };

    explicit CSkinEdit(QWidget* parent = nullptr);
    ~CSkinEdit() override;

    Border CurrentBorder() const;
    bool IsHover() const { return hover_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void DrawBorder(QPainter& p) const;

    bool hover_ = false;
    bool focus_ = false;
};
