#pragma once
// The grid tip: a see-through grey popup listing rows of label and value (and headings)
// beside the pointer. It never takes the focus, and it hides itself as soon as the pointer
// moves over it. The main program's copy (CMsgTipDlg) is the same window with its own
// template size.
#include <QDialog>
#include <QFont>
#include <QSize>

#include "skinlib/BrisoltExport.h"
#include "skinlib/MsgTip.h"

class BRISOLT_EXPORT CMsgTipClDlg : public QDialog {
    Q_OBJECT
public:
    enum class Variant { kLibrary, kApplication };
    static constexpr qreal kOpacity = 200.0 / 255.0;

    explicit CMsgTipClDlg(QWidget* parent = nullptr, Variant variant = Variant::kLibrary);
    ~CMsgTipClDlg() override;

    // Keeps the rows and returns the size the popup needs for them ((0, 0) for none); the
    // popup takes that size.
    QSize ShowMsgTip(const MsgTipRows& rows);
    // Paints the rows at once.
    void DrawMsgTip();
    // Applies the transparency again and makes the font anew.
    void UpdateTrans();

    const MsgTipRows& Rows() const { return rows_; }
    int LabelColumnWidth() const { return labelWidth_; }
    int RowHeight() const { return rowHeight_; }

    // The size of the rows in `font`, and the label column and row height that go with it.
    struct Measure {
        QSize size;
        int labelWidth = 0;
        int rowHeight = 0;
    };
    static Measure MeasureRows(const QFont& font, const MsgTipRows& rows);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void DrawMsg(QPainter& p);

    MsgTipRows rows_;
    QFont font_;
    int labelWidth_ = 0;
    int rowHeight_ = 0;
};

// The main program's grid tip.
class BRISOLT_EXPORT CMsgTipDlg : public CMsgTipClDlg {
    Q_OBJECT
public:
    explicit CMsgTipDlg(QWidget* parent = nullptr);
    ~CMsgTipDlg() override;
};
