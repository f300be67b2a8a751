#pragma once
// "preset setting": the name of a preset being set. The name field holds at most 63 characters
// (the store keeps 63 bytes, cut on a character boundary).
#include <QDialog>
#include <string>

class QLineEdit;

class CPresetSetDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDC_NAME = 1047;
    static constexpr int kMaxName = 63;

    explicit CPresetSetDlg(QWidget* parent = nullptr);

    // The name the operator typed (empty at first); read after an accepted run.
    std::string Name() const { return name_; }
    QLineEdit* NameEdit() const { return edit_; }

    void accept() override;

private:
    QLineEdit* edit_;
    std::string name_;
};
