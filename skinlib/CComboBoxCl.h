#pragma once
// An editable combo box whose first item always mirrors what the operator types, with a
// two-line border that turns blue while the pointer is over it. In read-only mode its fields
// are grey and it takes typing only while the first item is selected; in digits-only mode the
// edit takes digits only.
#include <QComboBox>

#include "skinlib/BrisoltExport.h"

class BRISOLT_EXPORT CComboBoxCl : public QComboBox {
    Q_OBJECT
public:
    explicit CComboBoxCl(QWidget* parent = nullptr);
    ~CComboBoxCl() override;

    // Appends; the first item also goes into the edit field and is selected.
    int AddString(const QString& text);
    // Takes effect with the next selection change, pointer movement or press.
    void SetReadOnly(bool readOnly);
    void SetNumbersOnly();

    bool IsHovered() const { return hovered_; }
    bool IsReadOnlyMode() const { return readOnly_; }
    bool EditReadOnly() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnEditUpdate(const QString& typed);
    void OnSelChange(int index);
    void ApplyColours();
    void LockEdit();

    bool hovered_ = false;
    bool readOnly_ = false;
};
