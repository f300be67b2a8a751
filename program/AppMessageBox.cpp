/*
 * Shows application messages through the yes/no-to-all dialog and tells whether Qt runs on a
 * platform without a screen.
 */
#include "program/AppMessageBox.h"

#include <QGuiApplication>

#include "uikit/CRHYesNoToAllDialog.h"

namespace kv {

bool HeadlessPlatform() {
    const QString platform = QGuiApplication::platformName();
    // Only the offscreen and minimal platform names count as headless.
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

int ShowAppMessage(const std::string& text, const std::string& caption, unsigned type, QWidget* owner,
                   bool topmost) {
    CRHYesNoToAllDialog box(topmost, owner);
    return box.ShowMessage(text.c_str(), caption.c_str(), type);
}

}  // namespace kv
