#pragma once
// A drop-down list whose items carry check boxes: the record-type filter of Player's search
// panel. Item 0 is the "all" item: ticking it sets every item, clearing any item clears it. The
// list stays open while the operator ticks; the closed box shows the ticked items' texts.
#include <QComboBox>

class CCheckComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CCheckComboBox(QWidget* parent = nullptr);

    bool GetCheck(int index) const;
    void SetCheck(int index, bool checked);
    void SetCheckAll(bool checked);
    // The ticked items' texts in item order, each followed by "; " but the last; empty when none.
    QString CheckedText() const;
    // What the closed box shows: the checked text, or item 0's text when it is shorter and
    // contained in it (everything ticked reads "All ...").
    QString DisplayText() const;
    // Every item of the list is as high as the font's height plus its leading plus 2 pixels.
    int ItemHeight() const;

signals:
    // After every change the operator made (a click or the space key in the list).
    void selectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The operator's toggle of item `row`, with the "all" item's rules.
    void Toggle(int row);
};
