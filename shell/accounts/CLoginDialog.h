#pragma once
// The login dialog: the operator's way in at start-up (against the local user list or the
// platform server), and, as the view's unlock dialog, the only window that takes input while
// the screen is locked. A picture dialog without caption or border; its whole surface moves it.
#include <QDialog>
#include <QImage>
#include <memory>

#include "platform/WorkerThread.h"
#include "shell/accounts/LoginLogic.h"

class COrvikView;
class PngButton;
class QCheckBox;
class QLabel;
class CVEdit;

class CLoginDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 161;
    // Control ids (also the controls' object names, "ctl<id>").
    enum : int {
        IDC_USER = 1047,
        IDC_PASSWORD = 1048,
        IDC_LOGIN = 1,
        IDC_EXIT = 2,
        IDC_AUTO_LOGIN = 1254,
        IDC_AUTO_LABEL = 1256,
        IDC_REGISTRATION = 462,
    };

    // `users` is the start-up list; none for the unlock dialog.
    CLoginDialog(CUserList* users, kv::ILoginHost& host, kv::LoginOptions options, QWidget* parent = nullptr);
    ~CLoginDialog() override;

    // The unlock dialog's view: its current user is the account that unlocks.
    void SetView(COrvikView* view) { view_ = view; }
    // Prepares the unlock form (each time the locked screen shows the dialog).
    void SetUnlockMode();
    bool UnlockMode() const { return logic_.UnlockMode(); }

    // After OK: the logged-in account.
    const CUserData& Account() const { return logic_.Account(); }
    QString Title() const { return title_; }
    bool RegistrationShown() const;

    void OnLogin();
    void OnRegistration();
    // A platform login is on its way (the login button and the fields wait for its answer).
    bool LoggingIn() const { return worker_ != nullptr; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void OnInitDialog();
    void Handle(const kv::LoginLogic::Result& r);
    void SetFieldsEnabled(bool on);

    kv::LoginLogic logic_;
    COrvikView* view_ = nullptr;
    QString title_;
    QImage background_;
    CVEdit* name_ = nullptr;
    CVEdit* password_ = nullptr;
    QCheckBox* autoLogin_ = nullptr;
    QLabel* autoLabel_ = nullptr;
    PngButton* login_ = nullptr;
    PngButton* exit_ = nullptr;
    PngButton* registration_ = nullptr;
    // The platform login's worker: the server may take its whole wait to answer, the dialog
    // keeps drawing and moving meanwhile.
    std::unique_ptr<kv::WorkerThread> worker_;
};
