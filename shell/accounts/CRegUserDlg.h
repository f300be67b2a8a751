#pragma once
// The first-user registration: a name (at most 16 characters) and a password (at most 8) typed
// twice. It only collects them; the login dialog makes the account.
#include <QDialog>

class PngButton;
class QLineEdit;

class CRegUserDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 477;
    enum : int { IDC_NAME = 1277, IDC_PASSWORD = 1138, IDC_CONFIRM = 1139, IDC_OK = 1367, IDC_CANCEL = 1368 };

    explicit CRegUserDlg(QWidget* parent = nullptr);

    QString Name() const;
    QString Password() const;
    void OnConfirm();

private:
    QLineEdit* name_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    PngButton* ok_ = nullptr;
    PngButton* cancel_ = nullptr;
};
