#pragma once
// The exit confirmation: closing the main window needs the logged-in account's password typed
// again (the name is shown and cannot be changed). OK lets the program end; Cancel keeps it.
#include <QDialog>
#include <QImage>

#include "hub/stores/CUserData.h"

class PngButton;
class CVEdit;

class CLogoutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 320;
    enum : int { IDC_USER = 1047, IDC_PASSWORD = 1048, IDC_OK = 1, IDC_CANCEL = 2 };

    explicit CLogoutDlg(QWidget* parent = nullptr);
    // The logged-in account: its name fills the name field; its password opens.
    void SetUser(const CUserData& current);

    void OnConfirm();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    CUserData current_;
    QImage background_;
    CVEdit* name_ = nullptr;
    CVEdit* password_ = nullptr;
    PngButton* ok_ = nullptr;
    PngButton* cancel_ = nullptr;
};
