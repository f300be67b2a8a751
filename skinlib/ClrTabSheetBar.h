#pragma once
// A horizontal bar of icon tabs, 60 pixels wide each. A click selects one tab and posts its
// data word, and the data word of each tab that lost its selection. Tabs are laid out once,
// when inserted; they are only ever appended.
#include "skinlib/ClrBarBase.h"

class BRISOLT_EXPORT ClrTabSheetBar : public ClrBarBase {
    Q_OBJECT
public:
    static constexpr int kItemWidth = 60;

    explicit ClrTabSheetBar(QWidget* parent = nullptr);
    ~ClrTabSheetBar() override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
};
