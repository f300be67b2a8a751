/*
 * Shows a modal Qt prompt for name and password and turns an accepted entry into a CUserData.
 * Login type 0 logs in through the platform library and saves the platform data file; any other
 * type checks the user list and gives up after three refused tries. The OK handler keeps the
 * dialog open on a refusal, so exec() returns Accepted only once user holds a value.
 */
#include "shell/LoginPrompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "device/pltserver/CKlyPltLibrary.h"
#include "platform/MessageBoxPolicy.h"
#include "platform/Text.h"
#include "shell/AppMessageBox.h"
#include "shell/DebugLog.h"
#include "shell/stores/CUserList.h"
#include "shell/stores/PasswordHash.h"
#include "shell/stores/PlatformAccountFile.h"
#include "shell/stores/SecretBox.h"
#include "skinlib/WindowText.h"

namespace {

constexpr int kLocalAttempts = 3;

std::optional<CUserData> PlatformLogin(const std::string& name, const std::string& password,
                                       const LoginPromptSettings& s) {
    CPlatformData data;
    kv::CopyToField(data.Name.data(), data.Name.size(), name);
    kv::CopyToField(data.Psd.data(), data.Psd.size(), password);
    kv::CopyToField(data.PlatformIp.data(), data.PlatformIp.size(), s.centerIp);
    data.PlatformPort = s.centerPort;
    CKlyPltLibrary library;
    // Any return other than 1 counts as refused, and nothing is saved then.
    if (library.Login(&data) != 1) return std::nullopt;
    // The sign-on value is stored in the saved platform data and is also passed to the returned
    // CUserData.
    data.DwPower = static_cast<int>(library.GetSignOnValue());
    kv::SecretBox box;
    kv::SavePlatformData(s.platformIniPath, data, box);
    // The returned user carries the password's hash, not the typed text.
    return CUserData(name, kv::HashPassword(password), library.GetSignOnValue());
}

}  // namespace

std::optional<CUserData> RunLoginPrompt(QWidget* parent, CUserList& users, const LoginPromptSettings& s) {
    // Returning nullopt here ends start-up instead of waiting on a modal dialog that nobody can
    // answer.
    if (kv::MessageBoxAutoAnswer(kv::HeadlessPlatform())) {
        WriteLog("login prompt not shown in a headless run: start-up ends\n");
        return std::nullopt;
    }
    QDialog dialog(parent);
    dialog.setWindowTitle(ConvertString(QStringLiteral("Login")));
    auto* form = new QFormLayout(&dialog);
    auto* name = new QLineEdit(&dialog);
    auto* password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    auto* message = new QLabel(&dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(ConvertString(QStringLiteral("User name")), name);
    form->addRow(ConvertString(QStringLiteral("Password")), password);
    form->addRow(message);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    std::optional<CUserData> user;
    int attempts = 0;
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const std::string n = name->text().toStdString();
        const std::string p = password->text().toStdString();
        if (s.loginType == 0) {
            user = PlatformLogin(n, p, s);
        } else {
            CUserData found;
            if (users.Verify(n, p, &found)) user = found;
        }
        if (user) {
            dialog.accept();
            return;
        }
        WriteLog("login of \"%s\" refused\n", n.c_str());
        // Platform logins are not counted, so only local types close the dialog after
        // kLocalAttempts refusals; the third refused local try rejects it.
        if (s.loginType != 0 && ++attempts >= kLocalAttempts) {
            dialog.reject();
            return;
        }
        message->setText(ConvertString(QStringLiteral("user name or password error")));
        password->clear();
    });
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return user;
}
