#pragma once
// The first-user registration: a name (at most 16 characters) and a password (at most 8) typed
// twice. It only collects them; the login dialog makes the account.
#include "uikit/CDialog_Ex.h"

class PngButton;
class CVEdit;

class CRegUserDlg : public CDialog_Ex {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 477;
    enum : int { IDC_NAME = 1277, IDC_PASSWORD = 1138, IDC_CONFIRM = 1139, IDC_OK = 1367, IDC_CANCEL = 1368 };

    explicit CRegUserDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;

    QString Name() const;
    QString Password() const;
    void OnConfirm();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* surface_ = nullptr;
    CVEdit* name_ = nullptr;
    CVEdit* password_ = nullptr;
    CVEdit* confirmation_ = nullptr;
    PngButton* ok_ = nullptr;
    PngButton* cancel_ = nullptr;
};
