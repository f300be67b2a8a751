#pragma once
// A drop-down list whose items each carry a check box. A click on the check column of the
// open list toggles the check and keeps the list open; a click elsewhere in a row selects and
// closes as usual. Item 0 checks or unchecks every item, and changing any other item unchecks
// it. The space bar toggles the selected item. The owner is told of every change by command
// codes (kCheckComboToggled after a toggle, kCheckComboSelChange for a press on a row of the
// open list and after item 0 changed all items).
#include <QComboBox>
#include <vector>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CCheckComboBoxCl : public QComboBox {
    Q_OBJECT
public:
    explicit CCheckComboBoxCl(QWidget* parent = nullptr);
    ~CCheckComboBoxCl() override;

    bool Create(const QRect& rect, QWidget* parent, unsigned id);
    // False for an index outside the items.
    bool GetCheck(int index) const;
    // The previous flag; an index outside the items changes nothing.
    bool SetCheck(int index, bool check);
    void CheckAll(bool check);
    // Rebuilds the summary "'a','b'," of the checked items when a check changed since.
    void RecalcText();
    QString SummaryText() const { return summary_; }
    // What the control's window text was last set to (the summary or item 0's text).
    QString WindowText() const { return windowText_; }
    unsigned GetDlgCtrlID() const { return id_; }

    // Width of the check column for `font`.
    static int CheckColumnWidth(const QFont& font);

signals:
    // WM_COMMAND with the control's identifier and a code (sent).
    void commandNotify(unsigned id, int code);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Toggle(int index);
    bool ListPress(const QPoint& point);
    bool ClosedPress(QMouseEvent* e);

    std::vector<uint8_t> checks_;
    bool summaryValid_ = false;
    QString summary_;
    QString windowText_;
    bool swallowRelease_ = false;
    unsigned id_ = 0;
};
