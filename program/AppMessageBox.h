#pragma once
// The programs' message box: the application message box (CRHYesNoToAllDialog), answering IDYES
// for the first button, IDNO for the second and IDCANCEL when closed. Under the message-box
// policy (platform/MessageBoxPolicy.h) it is not shown at all.
#include <string>

class QWidget;

namespace kv {

// True when the program draws nowhere (the offscreen or minimal platform).
bool HeadlessPlatform();

// `text` and `caption` are already translated. `type` holds the MB_ type and icon flags: type 0
// one OK button, 1 OK/Cancel, 4 Yes/No; icon 0x10 stop, 0x30 exclamation, 0x40 information.
int ShowAppMessage(const std::string& text, const std::string& caption, unsigned type,
                   QWidget* owner = nullptr, bool topmost = false);

}  // namespace kv
